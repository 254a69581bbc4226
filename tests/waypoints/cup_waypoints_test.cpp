/*
 * Checks the SeeYou CUP waypoint reader and writer: golden cases, exact output, field rules, where
 * reading stops, rejected lines, character sets and number formats. Most reader tests go through
 * Read, which puts the column header in front of the given lines, so their bodies hold data lines
 * alone. An empty error means the read succeeded, even when it stopped early.
 */
#include "waypoints/cup_waypoints.h"

#include <gtest/gtest.h>

#include "waypoint_file_support.h"

namespace kx {
namespace {

using wpttest::ReadContext;
using wpttest::WriteContext;

// Serves both directions: Read puts it before its input, and the layout test expects the writer to
// produce it byte for byte.
constexpr const char* kHeader = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n";

WaypointFileRead Read(const std::string& body) { return ReadCupWaypoints(kHeader + body, ReadContext()); }

TEST(CupWaypoints, GoldenFiles) { wpttest::ExpectGoldenCases("cup", ReadCupWaypoints, WriteCupWaypoints); }

TEST(CupWaypoints, WriterLineLayout) {
  const WaypointList list = {wpttest::Wpt("TOP", "Say \"hi\", then go", 46.5, -8.25, 1000, kWaypointAirfield),
                             wpttest::Wpt("LZ", "", -0.5, 179.5, -3)};
  // Positions are degrees and minutes run together: 46.5 becomes 4630.000N and -8.25 becomes
  // 00815.000W. Quotes inside a name are doubled, and a waypoint without a comment gets its
  // identifier as its name. The airfield is written with style 2, the other waypoint with style 1.
  EXPECT_EQ(WriteCupWaypoints(list, WriteContext()),
            std::string(kHeader) +
                "\"Say \"\"hi\"\", then go\",TOP,,4630.000N,00815.000W,1000.0m,2,,,,\r\n"
                "\"LZ\",LZ,,0030.000S,17930.000E,-3.0m,1,,,,\r\n");
}

TEST(CupWaypoints, FieldsAsTheFormatGivesThem) {
  // 1000 ft is 304.8 m and rounds to 305; 12.5 and -12.5 round away from zero to 13 and -13.
  // Styles 5 and 2 both read as airfields, and an empty style as a plain point. The identifier
  // stops at a space or after six characters, the 44-digit name is cut to 40, and the last line
  // shows that seven fields are enough.
  const WaypointFileRead r = Read(
      "\"Name, with comma\",\"top 1\",CH,4630.000N,00815.000W,1000ft,5,,,,\"a, b\"\r\n"
      "  \"Plain\" ,lowercase7,,4630.000n,00815.000e,12.5M,,,,,\r\n"
      "\"12345678901234567890123456789012345678901234\",X,,4630.000S,00815.000W,-12.5m,2\r\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.waypoints.size(), 3u);
  EXPECT_EQ(r.waypoints[0].Comment(), "Name, with comma");
  EXPECT_EQ(r.waypoints[0].Identifier(), "TOP");
  EXPECT_EQ(r.waypoints[0].altitude, 305);  // 304.8
  EXPECT_EQ(r.waypoints[0].type, kWaypointAirfield);
  EXPECT_NEAR(wpttest::SemiToDeg(r.waypoints[0].longitude), -8.25, 1e-7);
  EXPECT_EQ(r.waypoints[1].Comment(), "Plain");
  EXPECT_EQ(r.waypoints[1].Identifier(), "LOWERC");
  EXPECT_EQ(r.waypoints[1].altitude, 13);
  EXPECT_EQ(r.waypoints[1].type, kWaypointPoint);
  EXPECT_EQ(r.waypoints[2].Comment(), "1234567890123456789012345678901234567890");
  EXPECT_EQ(r.waypoints[2].altitude, -13);
  EXPECT_EQ(r.waypoints[2].type, kWaypointAirfield);
}

TEST(CupWaypoints, TaskSectionAndUnquotedFirstNameEndReading) {
  const WaypointFileRead tasks = Read("\"A\",A,,4630.000N,00815.000W,0m,1\r\n-----Related Tasks-----\r\n\"T\",\"A\"\r\n");
  EXPECT_EQ(tasks.error, "");
  EXPECT_EQ(tasks.waypoints.size(), 1u);
  // With no waypoint read yet, an unquoted name ends the reading quietly. The same line after a
  // good one is an error, as the first case in BadLines shows.
  const WaypointFileRead unquoted = Read("A,A,,4630.000N,00815.000W,0m,1\r\n");
  EXPECT_EQ(unquoted.error, "");
  EXPECT_TRUE(unquoted.waypoints.empty());
}

TEST(CupWaypoints, BadLines) {
  const char* bad[] = {
      "A,A,,4630.000N,00815.000W,0m,1",        // the name must be quoted after the first line
      "\"\",A,,4630.000N,00815.000W,0m,1",      // and not empty
      "\"A\",A,,4630.000N,00815.000W,0m",       // six fields
      "\"A\",A,,4630N,00815.000W,0m,1",
      "\"A\",A,,4630.000N,00815.000N,0m,1",
      "\"A\",A,,4630.000N,00815.000W,0,1",      // the unit is required
      "\"A\",A,,4630.000N,00815.000W,m,1",
      "\"A\",A,,4630.000N,00815.000W,12yd,1",
      "\"A\",A,,4630.000N,00815.000W,0m,x",
  };
  for (const char* line : bad) {
    const WaypointFileRead r = Read(std::string("\"OK\",OK,,4630.000N,00815.000W,0m,1\r\n\n\n") + line + "\r\n");
    EXPECT_EQ(r.error, "Bad line 3") << line;
    EXPECT_EQ(r.caption, "Decoding SeeYou file") << line;
  }
}

// Names keep their bytes: UTF-8 stays UTF-8, a single-byte file is read
// as Windows-1252, and the 40-byte cut never splits a character.
TEST(CupWaypoints, NamesKeepTheirCharacters) {
  const std::string utf8Name = "Z\xC3\xBCrich \xE2\x82\xAC";
  const WaypointFileRead utf8 = Read("\"" + utf8Name + "\",ZH,,4630.000N,00815.000W,0m,1\r\n");
  ASSERT_EQ(utf8.waypoints.size(), 1u);
  EXPECT_EQ(utf8.waypoints[0].Comment(), utf8Name);
  const std::string written = WriteCupWaypoints(utf8.waypoints, WriteContext());
  EXPECT_NE(written.find("\"" + utf8Name + "\",ZH,"), std::string::npos);

  // In Windows-1252 \xFC is the u-umlaut and \x80 the euro sign. Neither byte is valid UTF-8 here,
  // so the name must come out converted to the same UTF-8 string as above.
  const WaypointFileRead cp1252 = Read("\"Z\xFCrich \x80\",ZH,,4630.000N,00815.000W,0m,1\r\n");
  ASSERT_EQ(cp1252.waypoints.size(), 1u);
  EXPECT_EQ(cp1252.waypoints[0].Comment(), utf8Name);

  // 39 ASCII bytes and a two-byte letter: the letter does not fit.
  const std::string long39(39, 'a');
  const WaypointFileRead cut = Read("\"" + long39 + "\xC3\xBC\",ZH,,4630.000N,00815.000W,0m,1\r\n");
  ASSERT_EQ(cut.waypoints.size(), 1u);
  EXPECT_EQ(cut.waypoints[0].Comment(), long39);
}

TEST(CupWaypoints, NumbersIgnoreTheProcessLocale) {
  // Where the comma is the decimal sign, locale-aware parsing would stop at the point in 12.5 and
  // read 12, and locale-aware printing would give 13,0. Expecting 13 and "13.0m" covers both
  // directions, and 4630.500N must also survive the round trip.
  wpttest::InDecimalCommaLocale([] {
    const WaypointFileRead r = Read("\"A\",A,,4630.500N,00815.000W,12.5m,1\r\n");
    ASSERT_EQ(r.waypoints.size(), 1u);
    EXPECT_EQ(r.waypoints[0].altitude, 13);
    EXPECT_NE(WriteCupWaypoints(r.waypoints, WriteContext()).find(",4630.500N,00815.000W,13.0m,"),
              std::string::npos);
  });
}

}  // namespace
}  // namespace kx
