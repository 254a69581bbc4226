// The IQ Basic texts read and written without a line: parameter values,
// track list lines, waypoint lines and the upload line.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/common/igc_line.h"
#include "devices/iqbasic/iqbasic_link.h"
#include "devices/iqbasic/iqbasic_tracks.h"
#include "devices/iqbasic/iqbasic_waypoints.h"

namespace kx {
namespace {

// Feeds fixed texts straight to the parsing and formatting routines, with no rig, wire or job.
// Valid lines are checked by their decoded values, and each group of refused lines differs from a
// valid one in a single point, so a failure shows which rule was lost. Together the tests pin the
// number format of the parameters, the fields of track and waypoint lines, the widths of the
// upload line and the strict reading of the date.
TEST(IqBasicParse, ParameterValuesAreHexBytePairsLeastSignificantFirst) {
  // The bytes 71 04 00 00 are read from the low end: 0x71 + 4 * 256 = 113 + 1024 = 1137. Likewise
  // 51 04 gives 81 + 1024 = 1105.
  EXPECT_EQ(ParseIqHexValue("71040000"), 1137u);
  EXPECT_EQ(ParseIqHexValue("5104"), 1105u);
  EXPECT_EQ(ParseIqHexValue("ab"), 0xABu);
  // An empty value counts as a valid 0, not as a refusal.
  EXPECT_EQ(ParseIqHexValue(""), 0u);
  // Refused are an odd digit count, a character that is not hex, a leading blank and five bytes,
  // which exceed 32 bits.
  for (const char* bad : {"710", "7G", " 71", "7104000000"}) EXPECT_FALSE(ParseIqHexValue(bad)) << bad;
  IqProduct p{1137, 0, 1105};
  // Software 1105 is shown as 1.1.05, and device type 0 as 6015.
  EXPECT_EQ(IqIdentityText(p), "6015, SW 1.1.05, S/N 1137");
  p.deviceType = 7;
  EXPECT_EQ(IqIdentityText(p), "IQ-BASIC, SW 1.1.05, S/N 1137");
}

TEST(IqBasicParse, TrackListLines) {
  // The five fields are number, date as year, month and day, start time, a field that may hold
  // anything or be empty, and duration. Blanks around the fields are accepted.
  const auto ok = ParseIqTrackListLine("12; 19.06.15; 11:57:27;x; 1:15:16");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->number, 12u);
  const CalendarTime c = TrackTimeToCalendar(ok->start);
  EXPECT_EQ(c.year, 2019);
  EXPECT_EQ(c.month, 6);
  EXPECT_EQ(c.day, 15);
  EXPECT_EQ(c.hour, 11);
  // 1 * 3600 + 15 * 60 + 16 = 4516 seconds.
  EXPECT_EQ(ok->duration, 4516u);
  // 2020 is a leap year, so 29 February passes here and fails below for 2019.
  EXPECT_TRUE(ParseIqTrackListLine("1;20.02.29;10:00:00;;0:10:00"));
  for (const char* bad : {"1;19.06.15;11:57:27;1:15:16",    // four fields
                          "x;19.06.15;11:57:27;;1:15:16",   // no number
                          "1;19.04.31;11:57:27;;1:15:16",   // 31 April
                          "1;19.02.29;11:57:27;;1:15:16",   // not a leap year
                          "1;19.13.01;11:57:27;;1:15:16", "1;19.06.15;24:00:00;;1:15:16",
                          "1;19.06.15;11:60:00;;1:15:16", "1;19.06.15;11:57:27;;1:15"}) {
    EXPECT_FALSE(ParseIqTrackListLine(bad)) << bad;
  }
  EXPECT_EQ(IqTrackRequest(300), "ACT_21_2C");
  EXPECT_EQ(IqTrackRequest(10), "ACT_21_0A");
}

TEST(IqBasicParse, WaypointLinesAndTheirCodes) {
  // Small hemisphere letters, name padding and extra blanks are accepted. West comes out negative,
  // and 1580.5 is rounded to 1581.
  const IqWaypointParse w = ParseIqWaypointLine("Launch west     ;n  46'33.463;w 007'54.151;  1580.5;   400");
  ASSERT_EQ(w.code, 0);
  EXPECT_EQ(w.line.name, "Launch west");
  EXPECT_NEAR(w.line.latitude, 46 + 33.463 / 60, 1e-9);
  EXPECT_NEAR(w.line.longitude, -(7 + 54.151 / 60), 1e-9);
  EXPECT_EQ(w.line.altitude, 1581);
  // The altitude may be missing and is then 0.
  EXPECT_EQ(ParseIqWaypointLine("A;S 1'2;E 3'4").line.altitude, 0);
  // Code 1 is an empty name, 2 too few fields, 3 a bad altitude, 4 a bad latitude and 5 a bad
  // longitude. Minutes stop below 60, and exactly 90 degrees of latitude or 180 of longitude is
  // refused too.
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"A;N 46'33.4", 2},           {"  ;N 46'33.4;E 7'5", 1},   {"A;N 90'00;E 7'5", 4},
      {"A;X 46'33;E 7'5", 4},       {"A;N 46'60;E 7'5", 4},      {"A;N 46'33.4 ;E 7'5", 4},
      {"A;N 46'33;E 180'00", 5},    {"A;N 46'33;N 7'5", 5},      {"A;N 46'33;E 7'5;12a", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIqWaypointLine(c.line).code, c.code) << c.line;
  // The end mark is compared without regard to case or outer blanks, and as a whole first field,
  // so a waypoint named Doner does not end the list.
  EXPECT_TRUE(IsIqWaypointListEnd(" done "));
  EXPECT_TRUE(IsIqWaypointListEnd("No Data;more"));
  EXPECT_FALSE(IsIqWaypointListEnd("Doner;N 1'0;E 1'0"));
}

TEST(IqBasicParse, TheUploadLineHasItsFixedWidths) {
  Waypoint w;
  w.SetComment("Summit of the long ridge");
  // Positions are stored with 2147483648 units for 180 degrees. -1.5 degrees must come out as S
  // 01'30.000.
  w.latitude = static_cast<std::int32_t>(std::llround(-1.5 * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(10.2583333 * 2147483648.0 / 180.0));
  // Beyond the limits of the line: 12000 is sent as 10000, and -2500 further down as -2000.
  w.altitude = 12000;
  EXPECT_EQ(IqWaypointUploadLine(w), "Summit of the lo;S  01'30.000;E 010'15.500; 10000;   400\r\n");
  w.altitude = -2500;
  // A semicolon separates fields, so it is sent as a blank. The name field stays 16 wide, cut or
  // padded.
  w.SetComment("a;b");
  EXPECT_EQ(IqWaypointUploadLine(w), "a b             ;S  01'30.000;E 010'15.500; -2000;   400\r\n");
}

TEST(IqBasicParse, TheDateRecordIsReadStrictly) {
  IgcDecodeOptions strict;
  strict.strictDate = true;
  IgcTrackState s;
  EXPECT_EQ(DecodeIgcLine(s, "HFDTE150619\r", strict), kIgcOk);
  EXPECT_NE(s.dateBase, 0u);
  // A letter in the month and a day of 32 give the same code.
  EXPECT_EQ(DecodeIgcLine(s, "HFDTE15A619\r", strict), kIgcDateYear);
  EXPECT_EQ(DecodeIgcLine(s, "HFDTE321219\r", strict), kIgcDateYear);
  // A fresh state is needed, since s already holds a date base from the first line and could not
  // show that the short line sets none.
  IgcTrackState none;
  EXPECT_EQ(DecodeIgcLine(none, "HFDTE1506\r", strict), kIgcOk);  // shorter than 11: passed over
  EXPECT_EQ(none.dateBase, 0u);
}

}  // namespace
}  // namespace kx
