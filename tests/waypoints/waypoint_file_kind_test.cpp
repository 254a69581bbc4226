/*
 * Checks that the kind of a waypoint file is told from its text, and that the format rows agree
 * with their own readers and writers. The first test feeds short beginnings of files to
 * RecogniseWaypointFile. The second sends one sample list through each row's writer, shows the
 * text to the content checks of all rows and reads it back with the same row.
 */
#include "waypoints/waypoint_file_kind.h"

#include <gtest/gtest.h>

#include "formats/compegps_waypoint_format.h"
#include "formats/cup_waypoint_format.h"
#include "formats/geo_waypoint_format.h"
#include "formats/ozi_waypoint_format.h"
#include "formats/utm_waypoint_format.h"
#include "formats/winpilot_waypoint_format.h"
#include "waypoint_file_support.h"

namespace kx {
namespace {

TEST(WaypointFileKind, TheContentDecides) {
  using K = WaypointFileKind;
  struct Case {
    const char* text;
    K kind;
  };
  // A UTF-8 byte order mark is skipped, but a leading blank loses the Ozi match. G and U lines
  // alone are not enough for CompeGPS; the W line decides. Plain text that matches nothing, even
  // an empty file, falls to WinPilot.
  const Case cases[] = {
      {"MsRcd\0d", K::kMapSource},
      {"OziExplorer Waypoint File Version 1.1\r\n", K::kOzi},
      {"\xEF\xBB\xBFOziExplorer Waypoint File Version 1.1\r\n", K::kOzi},
      {"$FormatGEO\r\n", K::kGeo},
      {"$FormatUTM\r\n", K::kUtm},
      {"name,code,country,lat,lon\r\n", K::kCup},
      {"Title,Code,Country\r\n", K::kCup},
      {"\xEF\xBB\xBFname,code\r\n", K::kCup},
      {"<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">", K::kGpx},
      {"<?xml version=\"1.0\"?><!-- made here --><kml>", K::kKml},
      {"<?xml version=\"1.0\"?><html>", K::kNone},
      {"<gpx version=\"1.1\">", K::kDropped},
      {"<?xml version=\"1.0\"?>", K::kDropped},
      {"G  WGS 84\r\nU  1\r\nW  A A 46.5N 8.25E 1-JAN-2000 00:00:00 0\r\n", K::kCompeGps},
      {"G  WGS 84\r\nU  1\r\n", K::kWinPilot},
      {"1,46:30.000N,8:15.000W,1000,A,TOP,Summit\r\n", K::kWinPilot},
      {"WX 1\r\n", K::kWinPilot},
      {"", K::kWinPilot},
      {" OziExplorer Waypoint File\r\n", K::kWinPilot},
  };
  for (const Case& c : cases) {
    // length stops at the embedded null after the five letters of MsRcd, so two is added to take
    // in the null and the d, seven bytes in all.
    const std::string_view text(c.text, std::char_traits<char>::length(c.text) + (c.kind == K::kMapSource ? 2 : 0));
    EXPECT_EQ(RecogniseWaypointFile(text), c.kind) << c.text;
  }
}

// What a registry row promises: its names, and that its reader takes what
// its writer gives and its own content check recognises it.
TEST(WaypointFileKind, RowsReadWhatTheyWriteAndKnowIt) {
  // The three arrays run in parallel: index i is the same format in each.
  const FileFormat* rows[] = {&OziWaypointFormat(), &GeoWaypointFormat(),      &UtmWaypointFormat(),
                              &CupWaypointFormat(), &WinPilotWaypointFormat(), &CompeGpsWaypointFormat()};
  const char* names[] = {"ozi-wpt", "geo", "utm", "cup", "winpilot", "compegps"};
  const char* extensions[] = {".wpt", ".wpt", ".wpt", ".cup", ".dat", ".wpt"};
  for (int i = 0; i < 6; ++i) {
    const FileFormat& row = *rows[i];
    EXPECT_STREQ(row.name, names[i]);
    EXPECT_STREQ(row.extension, extensions[i]);
    EXPECT_EQ(row.readTrack, nullptr);
    EXPECT_EQ(row.writeTrack, nullptr);
    ASSERT_NE(row.readWaypoints, nullptr);
    ASSERT_NE(row.writeWaypoints, nullptr);
    ASSERT_NE(row.looksLike, nullptr);
    const std::string text = row.writeWaypoints(wpttest::SampleList(), wpttest::WriteContext());
    // Four of the rows share the extension .wpt, so exactly one content check, the row's own, may
    // accept the text.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(rows[k]->looksLike(text), k == i) << row.name << " by " << rows[k]->name;
    const WaypointFileRead r = row.readWaypoints(text, wpttest::ReadContext());
    EXPECT_EQ(r.error, "") << row.name;
    EXPECT_EQ(r.waypoints.size(), 4u) << row.name;
  }
}

}  // namespace
}  // namespace kx
