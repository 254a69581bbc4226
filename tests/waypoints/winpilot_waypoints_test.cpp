/*
 * Tests reading and writing of comma-separated waypoint lines, through golden files and through
 * lines spelled out here. The two directions are not mirror images: the writer puts a running
 * number first and the identifier sixth, while the reader takes the first field as identifier and
 * the sixth as comment. Malformed lines must stop the reader with an error that names the line.
 */
#include "waypoints/winpilot_waypoints.h"

#include <gtest/gtest.h>

#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

TEST(WinPilotWaypoints, GoldenFiles) {
  wpttest::ExpectGoldenCases("winpilot", ReadWinPilotWaypoints, WriteWinPilotWaypoints);
}

TEST(WinPilotWaypoints, WriterCutsNamesWithoutSplittingCharacters) {
  // Eleven ASCII bytes and a two-byte letter make 12 characters; a
  // thirteenth is cut.
  const std::string comment = "Hohe Wand S\xC3\xBC" "d";
  const WaypointList list = {wpttest::Wpt("TOP", comment, 46.5, -8.25, 1000, kWaypointAirfield),
                             wpttest::Wpt("LZ", "", -0.5, 179.5, -3)};
  EXPECT_EQ(WriteWinPilotWaypoints(list, WriteContext()),
            "1,46:30.000N,8:15.000W,1000,A,TOP,Hohe Wand S\xC3\xBC\r\n"
            "2,0:30.000S,179:30.000E,-3,T,LZ,\r\n");
}

// The number becomes the identifier and the name the comment.
TEST(WinPilotWaypoints, ReadsTheFieldsAsTheFormatGivesThem) {
  struct Case {
    const char* line;
    const char* identifier;
    double lat, lon;
    std::int32_t altitude;
    int type;
    const char* comment;
  };
  // 1000 feet is 304.8 m and must give 305, yet -2.7 m gives -2; adding a half and dropping the
  // fraction yields both. The last case has a single-byte Latin-1 letter that must arrive as two
  // UTF-8 bytes.
  const Case cases[] = {
      {"1,46:30.000N,8:15.000W,1000,A,TOP,Summit", "1", 46.5, -8.25, 1000, kWaypointAirfield, "TOP"},
      {" ab cd ,46:30:30N,8:15:30E,1000F,T,Name,", "AB", 46.508333, 8.258333, 305, kWaypointPoint, "Name"},
      {"1234567,46:30.5S,8:15.000e,-2.7m,AT,  spaced ,x,y", "123456", -46.508333, 8.25, -2, kWaypointAirfield,
       "  spaced "},
      {"7,0:00.000N,0:00.000E,12.4,T,Z\xFCrich", "7", 0, 0, 12, kWaypointPoint, "Z\xC3\xBCrich"},
  };
  for (const Case& c : cases) {
    const WaypointFileRead r = ReadWinPilotWaypoints(std::string(c.line) + "\r\n", ReadContext());
    // An assertion rather than an expectation, because the next line indexes the first waypoint.
    ASSERT_EQ(r.waypoints.size(), 1u) << c.line << r.error;
    const Waypoint& w = r.waypoints[0];
    EXPECT_EQ(w.Identifier(), c.identifier) << c.line;
    EXPECT_NEAR(wpttest::SemiToDeg(w.latitude), c.lat, 1e-6) << c.line;
    EXPECT_NEAR(wpttest::SemiToDeg(w.longitude), c.lon, 1e-6) << c.line;
    EXPECT_EQ(w.altitude, c.altitude) << c.line;
    EXPECT_EQ(w.type, c.type) << c.line;
    EXPECT_EQ(w.Comment(), c.comment) << c.line;
  }
}

TEST(WinPilotWaypoints, BadLines) {
  const char* bad[] = {
      "1,46:30.000N,8:15.000W,1000,A",          // five fields
      " ,46:30.000N,8:15.000W,1000,A,X",        // no number
      "1,90:00.000N,8:15.000W,1000,A,X",
      "1,46:60.000N,8:15.000W,1000,A,X",
      "1,46:30:60N,8:15.000W,1000,A,X",
      "1,46.5N,8:15.000W,1000,A,X",
      "1,46:30.000E,8:15.000W,1000,A,X",
      "1,46:30.000N,8:15.000W,1000ft,A,X",
      "1,46:30.000N,8:15.000W,,A,X",
  };
  for (const char* line : bad) {
    // The bad line is the fourth physical line, after one good and two blank ones. The expected
    // number 2 shows that blank lines are not counted.
    const WaypointFileRead r =
        ReadWinPilotWaypoints(std::string("1,46:30.000N,8:15.000W,0,T,OK,\r\n\r\n\r\n") + line, ReadContext());
    EXPECT_EQ(r.error, "Bad line 2") << line;
    EXPECT_EQ(r.caption, "Decoding WinPilot file") << line;
  }
}

}  // namespace
}  // namespace kx
