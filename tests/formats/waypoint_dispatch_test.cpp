/*
 * Checks that waypoint text in several formats reaches a reader that understands it, going by the
 * text alone. One test feeds the same summit in different notations to DecodeWaypointText and
 * compares the single waypoint that comes out. The other feeds text that yields nothing and
 * compares the returned count, the message boxes and the untouched list.
 */
#include "formats/waypoint_dispatch.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "ui/scripted_ui.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {
namespace {

const CalendarTime kNow = UnixTimeToCalendar(1186747200);  // 2007-08-10 12:00 UTC

constexpr char kGeo[] = "$FormatGEO\r\nTOP       N 46 30 00.00    E 008 15 00.00  1200  Summit [A]\r\n";
constexpr char kCup[] =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n\"Summit\",TOP,,4630.000N,00815.000E,1200.0m,2,,,,\r\n";
constexpr char kWinPilot[] = "1,46:30.000N,008:15.000E,1200,A,TOP,Summit\r\n";
// The literal is split after the second \xBA because E is a hex digit and would otherwise be taken
// into the escape.
constexpr char kCompeGps[] =
    "G  WGS 84\r\nU  1\r\nW  TOP A 46.5000000\xBAN 8.2500000\xBA" "E 10-AUG-2007 12:00:00 1200.000000 Summit\r\n"
    "w Airport,,,,,,,,,\r\n";
constexpr char kGpx[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><wpt lat=\"46.5\" lon=\"8.25\"><ele>1200</ele>"
    "<name>TOP</name><cmt>Summit</cmt></wpt></gpx>";

TEST(WaypointDispatch, TheContentPicksTheReader) {
  const struct {
    const char* what;
    std::string text;
    const char* identifier;
  } cases[] = {
      {"geo", kGeo, "TOP"},
      {"cup, whatever its name", kCup, "TOP"},
      {"winpilot: its number is the identifier", kWinPilot, "1"},
      {"compegps", kCompeGps, "TOP"},
      {"gpx", kGpx, "TOP"},
      {"geo after a byte order mark", std::string("\xEF\xBB\xBF") + kGeo, "TOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUi ui;
    WaypointList out;
    ASSERT_EQ(DecodeWaypointText(ui, c.text, false, kNow, out), 1);
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(out[0].Identifier(), c.identifier);
    // Latitude is an integer scaled so that 2^31 stands for 180 degrees: 46.5 is stored as about
    // 554766609.
    EXPECT_NEAR(out[0].latitude / 2147483648.0 * 180.0, 46.5, 1e-5);
    EXPECT_EQ(out[0].altitude, 1200);
  }
}

TEST(WaypointDispatch, NothingReadSaysSoAndLeavesTheList) {
  const struct {
    const char* what;
    const char* text;
    int count;
    const char* box;  // "" for none
  } cases[] = {
      {"markup of no known kind", "<?xml version=\"1.0\"?><other/>", 0, "Decoding waypoint file: No waypoints found"},
      {"gpx without waypoints", "<?xml version=\"1.0\"?><gpx></gpx>", 0, "Decoding waypoint file: No waypoints found"},
      {"markup without a declaration", "<gpx><wpt/></gpx>", 0, ""},
      {"a bad line", "$FormatGEO\r\nTOP x\r\n", -1, "Decoding waypoint file: Bad line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUi ui;
    // Two entries beforehand show that a failed read neither clears the list nor adds to it.
    WaypointList out(2);
    EXPECT_EQ(DecodeWaypointText(ui, c.text, false, kNow, out), c.count);
    EXPECT_EQ(out.size(), 2u);
    // Joining the boxes makes a second, unexpected one fail the comparison too.
    std::string boxes;
    for (const auto& b : ui.Boxes()) boxes += b.caption + ": " + b.text;
    EXPECT_EQ(boxes, c.box);
  }
}

}  // namespace
}  // namespace kx
