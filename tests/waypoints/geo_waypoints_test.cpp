/*
 * Tests reading and writing waypoint text that begins with $FormatGEO: the exact layout of written
 * lines, and how the reader takes marks, comments, positions, heights, faulty lines and refused
 * identifiers. The table-driven tests send short lines through Read, which puts the format line in
 * front, and compare the waypoint or the error that comes back. No state passes between tests;
 * where a question is expected, the answer is queued in a ScriptedUi before the read starts.
 */
#include "waypoints/geo_waypoints.h"

#include <gtest/gtest.h>

#include "ui/scripted_ui.h"
#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

WaypointFileRead Read(const std::string& body) { return ReadGeoWaypoints("$FormatGEO\r\n" + body, ReadContext()); }

TEST(GeoWaypoints, GoldenFiles) { wpttest::ExpectGoldenCases("geo", ReadGeoWaypoints, WriteGeoWaypoints); }

TEST(GeoWaypoints, WriterLineLayout) {
  // 46.5 degrees and a hundredth of a second; halves of a hundredth round away.
  const WaypointList list = {wpttest::Wpt("TOP", "Summit", 46.5 + 0.01 / 3600, -8.25, 1000, kWaypointAirfield),
                             wpttest::Wpt("ABCDEF", "", -0.5, 179.5, -3)};
  // Degrees take two digits for latitude and three for longitude, and the sign moves into the
  // letter: -8.25 becomes W 008 15 00.00. The empty comment still leaves its two separating blanks
  // before the line end.
  EXPECT_EQ(WriteGeoWaypoints(list, WriteContext()),
            "$FormatGEO\r\n"
            "TOP       N 46 30 00.01    W 008 15 00.00  1000  Summit [A]\r\n"
            "ABCDEF    S 00 30 00.00    E 179 30 00.00    -3  \r\n");
}

TEST(GeoWaypoints, AirfieldMarkAndComment) {
  struct Case {
    const char* rest;
    int type;
    const char* comment;
  };
  // A bracketed letter at the end is a mark and leaves the comment, even when it is not an A. [1]
  // is no mark, so it stays as text and its brackets turn into '-'.
  const Case cases[] = {
      {"100  Field [a]", kWaypointAirfield, "Field"},
      {"100  Field [A]   ", kWaypointAirfield, "Field"},
      {"100  Field [X]", kWaypointPoint, "Field"},
      {"100  Field [1]", kWaypointPoint, "Field -1-"},
      {"100  [A]", kWaypointAirfield, ""},
      {"100", kWaypointPoint, ""},
      {"100    Caf\xe9 au lait", kWaypointPoint, "Caf- au lait"},
  };
  for (const Case& c : cases) {
    const WaypointFileRead r = Read(std::string("A N 46 30 00.00 E 008 00 00.00 ") + c.rest + "\r\n");
    ASSERT_EQ(r.waypoints.size(), 1u) << c.rest << r.error;
    EXPECT_EQ(r.waypoints[0].type, c.type) << c.rest;
    EXPECT_EQ(r.waypoints[0].Comment(), c.comment) << c.rest;
  }
}

TEST(GeoWaypoints, PositionsAndHeights) {
  struct Case {
    const char* line;
    double lat, lon;
    std::int32_t altitude;
  };
  // 8 degrees 15 minutes 30 seconds is 8 + 15/60 + 30/3600 = 8.2583333, and 15.5 minutes gives the
  // same. Heights round to whole metres, 12.5 to 13, and one below zero reads as 0.
  const Case cases[] = {
      {"A N 46 30 00.00 E 008 15 30.00 12.5", 46.5, 8.2583333, 13},
      {"A S 46 30 15 W 008 15.5 -12.5", -46.5041667, -8.2583333, 0},
      {"A N 46 30 00.00 E 008 15 30.00 -0.4", 46.5, 8.2583333, 0},
      {"A s 46.5 w 8.25 0", -46.5, -8.25, 0},
  };
  for (const Case& c : cases) {
    const WaypointFileRead r = Read(std::string(c.line) + "\r\n");
    ASSERT_EQ(r.waypoints.size(), 1u) << c.line << r.error;
    EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].latitude), c.lat, 1e-6) << c.line;
    EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].longitude), c.lon, 1e-6) << c.line;
    EXPECT_EQ(r.waypoints[0].altitude, c.altitude) << c.line;
  }
}

TEST(GeoWaypoints, BadLines) {
  const char* bad[] = {
      "A 46 30 00.00 E 008 15 30.00 100",       // no hemisphere
      "A N 46 30 00.00 N 008 15 30.00 100",     // the longitude's letter is E or W
      "A N 90 00 00.00 E 008 15 30.00 100",
      "A N 46 30 00.00 E 008 15 30.00",         // no altitude
      "A N 46 30 00.00 E 008 15 30.00 high",
      "A N 46 30 00.00E 008 15 30.00 100",      // no blank after the latitude
      "A N 46 60 00.00 E 008 15 30.00 100",
      "A N 46 30 E 008 15 30.00 100",           // a blank after the minutes needs seconds
  };
  for (const char* line : bad) {
    const WaypointFileRead r = Read(std::string("OK N 1 0 0 E 1 0 0 0\r\n\r\n\r\n") + line + "\r\n");
    EXPECT_EQ(r.error, "Bad line 3") << line;
    EXPECT_EQ(r.caption, "Decoding waypoint file") << line;
  }
}

TEST(GeoWaypoints, SkippedIdentifierLeavesTheWaypointOut) {
  ScriptedUi ui;
  // Choice 2 is "No (skip)", which drops this waypoint and lets the read go on to the next.
  ui.QueueChoice({2});
  const WaypointFileRead r =
      ReadGeoWaypoints("$FormatGEO\r\nbad.id N 1 0 0 E 1 0 0 0\r\nGOOD N 1 0 0 E 1 0 0 0\r\n", ReadContext(&ui));
  ASSERT_EQ(r.waypoints.size(), 1u);
  EXPECT_EQ(r.waypoints[0].Identifier(), "GOOD");
}

}  // namespace
}  // namespace kx
