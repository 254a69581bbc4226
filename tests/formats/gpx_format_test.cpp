// The GPX row of the registry: what the dialogs, the dispatcher and the
// conversion read from it, and the content test that tells a GPX file from
// other XML.
#include <gtest/gtest.h>

#include "formats/gpx_format.h"
#include "track_files/gpx_test_support.h"

namespace kx {
namespace {

TEST(GpxFormatRow, NamesIndicesAndBothKinds) {
  const FileFormat& f = GpxFormat();
  EXPECT_STREQ(f.name, "gpx");
  EXPECT_STREQ(f.filterName, "GPX");
  EXPECT_STREQ(f.extension, ".gpx");
  EXPECT_EQ(f.importIndex, 8);
  EXPECT_EQ(f.exportIndex, 4);
  ASSERT_NE(f.readTrack, nullptr);
  ASSERT_NE(f.writeTrack, nullptr);
  ASSERT_NE(f.readWaypoints, nullptr);
  ASSERT_NE(f.writeWaypoints, nullptr);
  ASSERT_NE(f.looksLike, nullptr);
  EXPECT_EQ(f.notAvailable, nullptr);
  // Repeated calls must return the same object, since rows are compared by address elsewhere.
  EXPECT_EQ(&GpxFormat(), &f);
}

TEST(GpxFormatRow, WhatItsWritersGiveItsReadersTakeAndItRecognises) {
  const FileFormat& f = GpxFormat();
  TrackWriteContext w;
  w.now = gpxtest::FixedNow();
  w.header.pilot = "P";
  const std::vector<TrackPoint> points = testing::GridTrack(5, 555674400);
  const std::string track = f.writeTrack(points, w);
  EXPECT_TRUE(f.looksLike(track));
  // The extension cannot tell whether a GPX file carries a track or waypoints, so the two content
  // checks have to separate them. Each text written here must satisfy exactly one.
  EXPECT_TRUE(GpxHoldsTrack(track));
  EXPECT_FALSE(GpxHoldsWaypoints(track));
  const TrackFileRead r = f.readTrack(track, TrackReadContext{});
  EXPECT_EQ(r.points.size(), points.size());
  EXPECT_EQ(r.header.pilot, "P");

  Waypoint wp;
  wp.SetIdentifier("ABC");
  const std::string waypoints = f.writeWaypoints({wp}, WaypointWriteContext{});
  EXPECT_TRUE(f.looksLike(waypoints));
  EXPECT_TRUE(GpxHoldsWaypoints(waypoints));
  EXPECT_FALSE(GpxHoldsTrack(waypoints));
  EXPECT_EQ(f.readWaypoints(waypoints, WaypointReadContext{}).waypoints.size(), 1u);
}

TEST(GpxFormatRow, LooksLike) {
  // What counts is the name of the root element. A namespace prefix, a byte order mark, blanks, a
  // DOCTYPE and comments before it are passed over, even a comment that contains <gpx>. A gpx
  // element inside kml does not count, nor does a longer name such as gpxdata. Empty text and a
  // comment that never ends must give false.
  const struct {
    const char* text;
    bool gpx;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a <gpx> comment --><gpx>", true},
      {"  <?xml version=\"1.0\"?>\r\n<!DOCTYPE x>\r\n<gpx/>", true},
      {"<gpx:gpx xmlns:gpx=\"http://www.topografix.com/GPX/1/1\">", true},
      {"<?xml version=\"1.0\"?><kml><gpx/></kml>", false},
      {"<?xml version=\"1.0\"?><gpxdata>", false},
      {"Date/time,Latitude,Longitude", false},
      {"", false},
      {"<?xml version=\"1.0\"?><!-- never closed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeGpx(c.text), c.gpx) << c.text;
}

}  // namespace
}  // namespace kx
