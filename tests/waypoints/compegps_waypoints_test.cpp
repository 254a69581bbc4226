/*
 * Checks the CompeGPS waypoint reader and writer against golden cases, exact output and
 * hand-written input. The reader takes a whole file as one string and returns waypoints with an
 * error and a caption, so tests look at the error as well as the list. The last test feeds the
 * writer's output back to the reader.
 */
#include "waypoints/compegps_waypoints.h"

#include <gtest/gtest.h>

#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

TEST(CompeGpsWaypoints, GoldenFiles) {
  wpttest::ExpectGoldenCases("compegps", ReadCompeGpsWaypoints, WriteCompeGpsWaypoints);
}

TEST(CompeGpsWaypoints, WriterLinesCarryTheMomentOfWriting) {
  const WaypointList list = {wpttest::Wpt("TOP", "Summit", 46.5, -8.25, 1000, kWaypointAirfield),
                             wpttest::Wpt("LZ", "", -0.5, 179.5, -3)};
  // The sign turns into a hemisphere letter, so -8.25 is written as 8.2500000 W, and an empty
  // comment still leaves the space before it. The literal is split before "E" because E is a hex
  // digit and would otherwise become part of the \xBA escape.
  EXPECT_EQ(WriteCompeGpsWaypoints(list, WriteContext()),
            "G  WGS 84\r\nU  1\r\n"
            "W  TOP A 46.5000000\xBAN 8.2500000\xBAW 7-MAY-2024 08:09:10 1000.000000 Summit\r\n"
            "w Airport,,,,,,,,,\r\n"
            "W  LZ A 0.5000000\xBAS 179.5000000\xBA" "E 7-MAY-2024 08:09:10 -3.000000 \r\n"
            "w Waypoint,,,,,,,,,\r\n");
}

TEST(CompeGpsWaypoints, ReadsPositionsInDegreesAndUtm) {
  // The degree sign may be UTF-8, a single byte or absent. A "w" line sets the type only of the
  // "W" line right before it, so the "X" line cuts the first waypoint off from its Airport line,
  // while AIRFIELD reaches the UTM point in spite of its capitals.
  const WaypointFileRead r = ReadCompeGpsWaypoints(
      "G  WGS 84\r\nU  1\r\n"
      "W  top1234 A 46.5\xC2\xBAN 8.25W 1-JAN-2000 00:00:00 99.5 A   long  comment   \r\n"
      "X  something else\r\n"
      "w Airport,,,,,,,,,\r\n"
      "W  UTM 32V 276980 6658157 1-JAN-2000 00:00:00 -0.5\r\n"
      "w AIRFIELD,,,\r\n"
      "W  P A 0\xBAS 179\xB0" "E 1-JAN-2000 00:00:00 0\r\n",
      ReadContext());
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.waypoints.size(), 3u);
  // Identifiers are put in capitals and cut to six characters: top1234 becomes TOP123.
  EXPECT_EQ(r.waypoints[0].Identifier(), "TOP123");
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].latitude), 46.5, 1e-7);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].longitude), -8.25, 1e-7);
  // Halves round away from zero: 99.5 gives 100, and -0.5 further down gives -1.
  EXPECT_EQ(r.waypoints[0].altitude, 100);
  EXPECT_EQ(r.waypoints[0].Comment(), "A   long  comment   ");
  EXPECT_EQ(r.waypoints[0].type, kWaypointPoint);  // the "w" line does not follow directly
  // The UTM input is in whole metres, so this tolerance is wider than the one for degrees.
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[1].latitude), 60.0, 1e-4);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[1].longitude), 5.0, 1e-4);
  EXPECT_EQ(r.waypoints[1].altitude, -1);
  EXPECT_EQ(r.waypoints[1].type, kWaypointAirfield);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[2].longitude), 179.0, 1e-7);
}

TEST(CompeGpsWaypoints, BadLines) {
  const char* bad[] = {
      "W  A A 46.5N 8.25E 1-JAN-2000 00:00:00",        // seven tokens
      "W  A A 46.5E 8.25E 1-JAN-2000 00:00:00 0",
      "W  A A 46.5 8.25E 1-JAN-2000 00:00:00 0",       // no hemisphere
      "W  A A 91N 8.25E 1-JAN-2000 00:00:00 0",
      "W  A A 4.6.5N 8.25E 1-JAN-2000 00:00:00 0",
      "W  A 32 276980 6658157 1-JAN-2000 00:00:00 0",  // no band
      "W  A A 46.5N 8.25E 1-JAN-2000 00:00:00 high",
  };
  for (const char* line : bad) {
    const WaypointFileRead r = ReadCompeGpsWaypoints(std::string("G  WGS 84\r\n\r\nU  1\r\n") + line, ReadContext());
    EXPECT_EQ(r.error, "Bad line 3") << line;
    EXPECT_EQ(r.caption, "Decoding CompeGPS file") << line;
  }
}

TEST(CompeGpsWaypoints, CommentsKeepTheirBytesBesideTheDegreeSign) {
  // The degree sign makes the file single-byte text, the comment is UTF-8:
  // each field is judged on its own.
  const WaypointList list = {wpttest::Wpt("ZH", "Z\xC3\xBCrich", 47.4, 8.5, 400)};
  // The output holds a lone \xBA, which is not valid UTF-8. Decoding the whole file as single-byte
  // text would turn the two bytes of the u-umlaut into two characters.
  const std::string text = WriteCompeGpsWaypoints(list, WriteContext());
  const WaypointFileRead r = ReadCompeGpsWaypoints(text, ReadContext());
  ASSERT_EQ(r.waypoints.size(), 1u);
  EXPECT_EQ(r.waypoints[0].Comment(), "Z\xC3\xBCrich");
}

}  // namespace
}  // namespace kx
