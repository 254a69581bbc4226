/*
 * Checks the UTM waypoint reader and writer against golden files and against short texts built in
 * memory. Read puts the $FormatUTM heading in front of each body, so body lines count from 2 in
 * error messages. The other tests pin the writer's exact columns, what the reader tolerates and
 * the error a malformed line gives.
 */
#include "waypoints/utm_waypoints.h"

#include <gtest/gtest.h>

#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

WaypointFileRead Read(const std::string& body) { return ReadUtmWaypoints("$FormatUTM\r\n" + body, ReadContext()); }

TEST(UtmWaypoints, GoldenFiles) { wpttest::ExpectGoldenCases("utm", ReadUtmWaypoints, WriteUtmWaypoints); }

TEST(UtmWaypoints, WriterLineLayout) {
  // 60 N 5 E lies in the widened zone 32; easting and northing are whole
  // metres, seven digits.
  const WaypointList list = {wpttest::Wpt("ABCDEF", "Fjord", 60.0, 5.0, 12, kWaypointAirfield),
                             wpttest::Wpt("S", "", -33.0, 151.0, -4)};
  // Identifiers are padded to six characters. An empty comment still leaves the two blanks after
  // the height, and only the airfield gets [A].
  EXPECT_EQ(WriteUtmWaypoints(list, WriteContext()),
            "$FormatUTM\r\n"
            "ABCDEF   32V   0276980   6658157     12  Fjord [A]\r\n"
            "S        56H   0313153   6346936     -4  \r\n");
}

TEST(UtmWaypoints, ReadsZonesAndRanges) {
  const WaypointFileRead r = Read("A 32v 276980 6658157.4 12 Fjord [a]\r\nB 56H 313153 6346936 -4\r\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.waypoints.size(), 2u);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].latitude), 60.0, 1e-4);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].longitude), 5.0, 1e-4);
  EXPECT_EQ(r.waypoints[0].type, kWaypointAirfield);
  EXPECT_EQ(r.waypoints[0].Comment(), "Fjord");
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[1].latitude), -33.0, 1e-4);
  // The file says -4, but this reader raises heights below sea level to 0.
  EXPECT_EQ(r.waypoints[1].altitude, 0);
}

TEST(UtmWaypoints, BadLines) {
  const char* bad[] = {
      "A 32 276980 6658157 12",          // no band
      "A 61V 276980 6658157 12",
      "A 32Y 276980 6658157 12",
      "A 32V 1000001 6661078 12",
      "A 32V -1 6661078 12",
      "A 32V 221650 20000001 12",
      "A 32V 276980 6658157 12.5",       // a whole number of metres
      "A 32V 276980 6658157",
  };
  for (const char* line : bad) {
    const WaypointFileRead r = Read(std::string("OK 32V 276980 6658157 0\r\n") + line + "\r\n");
    EXPECT_EQ(r.error, "Bad line 3") << line;
    EXPECT_EQ(r.caption, "Decoding waypoint file") << line;
  }
}

}  // namespace
}  // namespace kx
