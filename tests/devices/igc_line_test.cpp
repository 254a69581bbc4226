#include "devices/common/igc_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files.h"

namespace kx {
namespace {

// Track times of 00:00 UTC, from the Unix times of those dates.
constexpr TrackTime k20220326 = 1017187200;
constexpr TrackTime k20190615 = 929491200;

// A fix with pressure and GNSS altitudes that differ (404 m, 405 m), west.
constexpr const char* kFix = "B1126335354014N00236714WA0040400405005006009088348";

TEST(DecodeIgcLine, DecodesAFixAfterTheDate) {
  IgcTrackState s;
  ASSERT_EQ(DecodeIgcLine(s, "HFDTE260322\r"), kIgcOk);
  EXPECT_EQ(s.dateBase, k20220326);
  ASSERT_EQ(DecodeIgcLine(s, std::string(kFix) + "\r"), kIgcOk);
  ASSERT_EQ(s.points.size(), 1u);
  const TrackPoint& p = s.points[0];
  EXPECT_EQ(p.time, k20220326 + 11 * 3600 + 26 * 60 + 33);
  EXPECT_EQ(s.startTime, p.time);
  EXPECT_EQ(p.flags, kTrackPointStart);
  // 53 deg 54.014' N, 2 deg 36.714' W in semicircles (2^31 = 180 deg).
  EXPECT_NEAR(p.latitude, 643054832, 1);
  EXPECT_NEAR(p.longitude, -31161181, 1);
  EXPECT_EQ(p.pressureAltitude, 404);
  EXPECT_EQ(p.altitude, 4050);
}

TEST(DecodeIgcLine, SouthAndWestAndSignedAltitudes) {
  IgcTrackState s;
  ASSERT_EQ(DecodeIgcLine(s, "HFDTE150619"), kIgcOk);
  ASSERT_EQ(DecodeIgcLine(s, "B1157274518412S00553275WA-0012+0923"), kIgcOk);
  ASSERT_EQ(DecodeIgcLine(s, "B1157284518412N00553275EA  12  -92 "), kIgcOk);
  EXPECT_NEAR(s.points[0].latitude, -540531974, 1);
  EXPECT_NEAR(s.points[0].longitude, -70245582, 1);
  EXPECT_EQ(s.points[0].pressureAltitude, -12);
  EXPECT_EQ(s.points[0].altitude, 9230);
  EXPECT_NEAR(s.points[1].latitude, 540531974, 1);
  EXPECT_EQ(s.points[1].pressureAltitude, 12);
  EXPECT_EQ(s.points[1].altitude, -920);
  EXPECT_EQ(s.points[1].flags, 0u);
}

TEST(DecodeIgcLine, TimeOfDayRunningBackAnHourOrMoreIsTheNextDay) {
  struct Case {
    const char* second;
    TrackTime expected;
  };
  const Case cases[] = {
      {"B0010004518412N00553275EA0092300923", k20190615 + 86400 + 10 * 60},  // past midnight
      {"B2230004518412N00553275EA0092300923", k20190615 + 86400 + 22 * 3600 + 30 * 60},  // exactly 1 h back
      {"B2230014518412N00553275EA0092300923", k20190615 + 22 * 3600 + 30 * 60 + 1},  // less than 1 h back
  };
  for (const Case& c : cases) {
    IgcTrackState s;
    DecodeIgcLine(s, "HFDTE150619");
    ASSERT_EQ(DecodeIgcLine(s, "B2330004518412N00553275EA0092300923"), kIgcOk);
    ASSERT_EQ(DecodeIgcLine(s, c.second), kIgcOk) << c.second;
    EXPECT_EQ(s.points[1].time, c.expected) << c.second;
  }
  // The offset accumulates: a second midnight adds another day.
  IgcTrackState s;
  DecodeIgcLine(s, "HFDTE150619");
  for (const char* line : {"B2300004518412N00553275EA0092300923", "B0100004518412N00553275EA0092300923",
                           "B2300004518412N00553275EA0092300923", "B0100004518412N00553275EA0092300923"}) {
    ASSERT_EQ(DecodeIgcLine(s, line), kIgcOk);
  }
  EXPECT_EQ(s.points[3].time, k20190615 + 2 * 86400 + 3600);
}

TEST(DecodeIgcLine, DateRecords) {
  struct Case {
    const char* line;
    int code;
    TrackTime dateBase;
  };
  const Case cases[] = {
      {"HFDTE150619\r", kIgcOk, k20190615},
      {"HFDTE150619", kIgcOk, k20190615},
      {"HFDTE15 619", kIgcOk, k20190615},           // a blank before a number
      {"HFDTEDATE:150619,01", kIgcDateYear, 0},      // the long form's year places hold ":1"
      {"HFDTE1506", kIgcOk, 0},                      // too short: ignored
      {"HFDTM100GPSDATUM:WGS84", kIgcOk, 0},         // other H records: ignored
      {"HFDTE1513x9", kIgcDateYear, 0},
      {"HFDTE15x619", kIgcDateMonth, 0},
      {"HFDTE151319", kIgcDateMonthRange, 0},
      {"HFDTE150019", kIgcDateMonthRange, 0},
      {"HFDTE1x0619", kIgcDateDay, 0},
      {"HFDTE000619", kIgcDateDayRange, 0},
      {"HFDTE320619", kIgcDateDayRange, 0},
  };
  for (const Case& c : cases) {
    IgcTrackState s;
    EXPECT_EQ(DecodeIgcLine(s, c.line), c.code) << c.line;
    if (c.code == kIgcOk) {
      EXPECT_EQ(s.dateBase, c.dateBase) << c.line;
    }
  }
}

TEST(DecodeIgcLine, StrictDatesWantTwoDigitsAndGiveOneCode) {
  const IgcDecodeOptions strict{true};
  IgcTrackState s;
  EXPECT_EQ(DecodeIgcLine(s, "HFDTE150619\r", strict), kIgcOk);
  EXPECT_EQ(s.dateBase, k20190615);
  for (const char* bad : {"HFDTE15 619", "HFDTE151319", "HFDTE000619", "HFDTE320619", "HFDTEDATE:150619"}) {
    IgcTrackState t;
    EXPECT_EQ(DecodeIgcLine(t, bad, strict), kIgcDateYear) << bad;
  }
}

TEST(DecodeIgcLine, FixFieldErrorsGiveTheirCodes) {
  // Position 1 is the record letter; each case changes the columns named.
  const std::string good = "B1157274518412N00553275EA0092300923";
  struct Case {
    std::size_t column;
    const char* text;
    int code;
  };
  const Case cases[] = {
      {31, "00x23", kIgcAltitude},       {26, "0-923", kIgcAltitude},
      {21, "2x5", kIgcLonThousandths},   {19, "5x", kIgcLonMinutes},
      {16, "0x5", kIgcLonDegrees},       {16, "180", kIgcLonDegreesRange},
      {24, "X", kIgcLonHemisphere},      {12, "41x", kIgcLatThousandths},
      {10, "1x", kIgcLatMinutes},        {8, "4x", kIgcLatDegrees},
      {8, "90", kIgcLatDegreesRange},    {15, "s", kIgcLatHemisphere},
      {6, "2x", kIgcSeconds},            {6, "60", kIgcSecondsRange},
      {4, "5x", kIgcMinutes},            {4, "60", kIgcMinutesRange},
      {2, "1x", kIgcHours},              {2, "24", kIgcHoursRange},
  };
  for (const Case& c : cases) {
    std::string line = good;
    line.replace(c.column - 1, std::char_traits<char>::length(c.text), c.text);
    IgcTrackState s;
    DecodeIgcLine(s, "HFDTE150619");
    EXPECT_EQ(DecodeIgcLine(s, line), c.code) << line;
    EXPECT_TRUE(s.points.empty()) << line;
  }
  // Degrees 179 and 89 are the largest accepted; empty fields read as 0.
  IgcTrackState s;
  DecodeIgcLine(s, "HFDTE150619");
  EXPECT_EQ(DecodeIgcLine(s, "B1157278959999N17959999EA0092300923"), kIgcOk);
  EXPECT_EQ(DecodeIgcLine(s, "B1157284518412N00553275EA     00923"), kIgcOk);
  EXPECT_EQ(s.points[1].pressureAltitude, 0);
}

TEST(DecodeIgcLine, FixNeedsLengthAndADate) {
  IgcTrackState s;
  EXPECT_EQ(DecodeIgcLine(s, "B1157274518412N00553275EA0092300923"), kIgcFixBeforeDate);
  DecodeIgcLine(s, "HFDTE150619");
  EXPECT_EQ(DecodeIgcLine(s, "B1157274518412N00553275EA009230092"), kIgcFixTooShort);
  // The CR kept at the end counts toward the length but is no digit.
  EXPECT_EQ(DecodeIgcLine(s, "B1157274518412N00553275EA009230092\r"), kIgcAltitude);
  EXPECT_TRUE(s.points.empty());
}

// A byte lost inside a fix with extensions leaves it long enough to read,
// with every later field moved: the altitudes would read as other numbers.
// The I record says how long a fix is.
TEST(DecodeIgcLine, AFixShorterThanItsDeclaredExtensionsIsRefused) {
  const struct {
    const char* extensions;  // the I record, "" for none
    const char* fix;
    int expected;
  } cases[] = {
      {"I023638TAS3940SIU\r", "B1157274518412N00553275EA009230092300708\r", kIgcOk},
      // One digit of the pressure altitude lost: 0919 would read as 9190.
      {"I023638TAS3940SIU\r", "B1157274518412N00553275EA00923092300708\r", kIgcFixTooShort},
      {"I023638TAS3940SIU", "B1157274518412N00553275EA0092300923007", kIgcFixTooShort},
      // Without an I record, or with one that does not read, only the
      // fix's own 35 characters count.
      {"", "B1157274518412N00553275EA00923092300708\r", kIgcOk},
      {"I02", "B1157274518412N00553275EA0092300923", kIgcOk},
      {"I0136XXTAS", "B1157274518412N00553275EA0092300923", kIgcOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extensions) + " / " + c.fix);
    IgcTrackState s;
    DecodeIgcLine(s, "HFDTE150619");
    if (*c.extensions) EXPECT_EQ(DecodeIgcLine(s, c.extensions), kIgcOk);
    EXPECT_EQ(DecodeIgcLine(s, c.fix), c.expected);
  }
  // A new track forgets the extensions of the last one.
  IgcTrackState s;
  DecodeIgcLine(s, "I023638TAS3940SIU");
  s.Reset();
  DecodeIgcLine(s, "HFDTE150619");
  EXPECT_EQ(DecodeIgcLine(s, "B1157274518412N00553275EA0092300923"), kIgcOk);
}

TEST(DecodeIgcLine, ARecordsAndCountedRecords) {
  IgcTrackState s;
  EXPECT_EQ(DecodeIgcLine(s, "AXSR\r"), kIgcARecordTooShort);
  EXPECT_FALSE(s.HasARecord());
  EXPECT_EQ(DecodeIgcLine(s, "AFL#123\r"), kIgcARecordCharacter);
  EXPECT_EQ(DecodeIgcLine(s, "AXCTe2c623d2255674c5\r"), kIgcOk);
  EXPECT_EQ(s.manufacturer, "XCT");
  EXPECT_EQ(s.identifier, "e2c");
  EXPECT_EQ(DecodeIgcLine(s, "GD1ED467F13D801DE1AE2DAD6A\r"), kIgcOk);
  EXPECT_EQ(DecodeIgcLine(s, "G9BDC12FE4E6D41EADCD76752\r"), kIgcOk);
  EXPECT_EQ(s.gRecords, 2);
  for (const char* ignored : {"LXCTSENSOR anything\r", "I023638TAS3940SIU\r", "C0000000N00000000E\r", "Z"}) {
    EXPECT_EQ(DecodeIgcLine(s, ignored), kIgcOk) << ignored;
  }
  EXPECT_TRUE(s.points.empty());
}

std::string Feed(IgcReceiver& r, std::string_view text, IgcFeedResult* result) {
  std::string raw;
  r.raw = &raw;
  *result = FeedIgcBytes(r, text);
  return raw;
}

TEST(IgcLineAssembly, DropsFlowControlAndKeepsEverythingElseRaw) {
  const std::string text =
      "AFLY123\r\n\x11HFDTE150619\r\nB1157274518412N00553275EA00923\x13\x11"
      "00923\r\nB1157284518412N00553278EA0092200922\r\nG1234\r\n";
  std::string expected;
  for (char c : text) {
    if (c != 0x11 && c != 0x13) expected.push_back(c);
  }
  IgcReceiver r;
  r.StartTrack();
  int lines = 0, points = 0;
  std::string raw;
  r.raw = &raw;
  // Split into small chunks: a line may straddle reads.
  for (std::size_t i = 0; i < text.size(); i += 7) {
    const IgcFeedResult res = FeedIgcBytes(r, std::string_view(text).substr(i, 7),
                                           [&](const IgcTrackState&, bool added) {
                                             ++lines;
                                             points += added ? 1 : 0;
                                           });
    ASSERT_TRUE(res.ok());
  }
  EXPECT_EQ(raw, expected);
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(points, 2);
  EXPECT_EQ(r.track.points.size(), 2u);
  EXPECT_EQ(r.track.points[0].time, k20190615 + 11 * 3600 + 57 * 60 + 27);
  EXPECT_EQ(r.track.manufacturer, "FLY");
  EXPECT_EQ(r.track.gRecords, 1);
  EXPECT_EQ(r.lines.LineFeeds(), 5);
}

TEST(IgcLineAssembly, LineLengthLimit) {
  IgcFeedResult res;
  // The letter and 80 further characters, then CR LF: accepted.
  IgcReceiver r;
  Feed(r, "L" + std::string(80, 'x') + "\r\n", &res);
  EXPECT_TRUE(res.ok());
  // One more character fails when the CR arrives.
  IgcReceiver r2;
  Feed(r2, "L" + std::string(81, 'x') + "\r\n", &res);
  EXPECT_EQ(res.kind, IgcFeedResult::kLineTooLong);
  // A long L record of a real recorder, as sent unchanged.
  IgcReceiver r3;
  Feed(r3, "LXCTDEVICE eyJjYXBhYmlsaXRpZXMiOnsibWVtQ2xhc3MiOjEyOCwibWVtTGFyZ2VDbGFzcyI6MeyJjYXBhYmlsaXRpZXMi\r\n",
       &res);
  EXPECT_EQ(res.kind, IgcFeedResult::kLineTooLong);
}

TEST(IgcLineAssembly, LinesStartWithACapitalLetter) {
  struct Case {
    const char* text;
    int byte;
  };
  const Case cases[] = {{"b1157\r\n", 0x62}, {"1\r\n", 0x31}, {"\r\n \r\n", 0x20}, {"$PBR", 0x24}};
  for (const Case& c : cases) {
    IgcReceiver r;
    IgcFeedResult res;
    Feed(r, c.text, &res);
    EXPECT_EQ(res.kind, IgcFeedResult::kBadRecordType) << c.text;
    EXPECT_EQ(res.value, c.byte) << c.text;
  }
  // Blank lines and stray CRs between lines are skipped.
  IgcReceiver r;
  IgcFeedResult res;
  Feed(r, "\r\n\n\rHFDTE150619\r\n", &res);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(r.track.dateBase, k20190615);
}

TEST(IgcLineAssembly, DecoderFailuresStopTheFeedWithThePositiveCode) {
  IgcReceiver r;
  IgcFeedResult res;
  Feed(r, "B1157274518412N00553275EA0092300923\r\nHFDTE150619\r\n", &res);
  EXPECT_EQ(res.kind, IgcFeedResult::kFormatError);
  EXPECT_EQ(res.value, 25);
  EXPECT_EQ(r.track.dateBase, 0u);  // nothing after the failing line was read
}

TEST(IgcLineAssembly, StartTrackForgetsThePreviousTrackButNotTheRawText) {
  IgcReceiver r;
  std::string raw;
  r.raw = &raw;
  r.StartTrack();
  const std::string first = "AFLY123\r\nHFDTE150619\r\nB1157274518412N00553275EA0092300923\r\nG1\r\nB11";
  const std::string second = "HFDTE260322\r\n";
  ASSERT_TRUE(FeedIgcBytes(r, first).ok());
  r.StartTrack();
  // A half line of the old track must not glue onto the new one.
  ASSERT_TRUE(FeedIgcBytes(r, second).ok());
  EXPECT_EQ(r.track.dateBase, k20220326);
  EXPECT_TRUE(r.track.points.empty());
  EXPECT_FALSE(r.track.HasARecord());
  EXPECT_EQ(r.track.gRecords, 0);
  EXPECT_EQ(raw, first + second);
}

// Files of other recorders sent unchanged: what the decoder makes of them.
TEST(IgcLineAssembly, RealRecorderFiles) {
  struct Case {
    const char* file;
    IgcFeedResult::Kind kind;
    int value;
    std::size_t points;
  };
  const Case cases[] = {
      {"MurphyJ-2022-03-26.igc", IgcFeedResult::kOk, 0, 6692},  // short date header, 7-character A record
      {"tri.igc", IgcFeedResult::kFormatError, 28, 0},          // "AXSR": A record too short
      {"freeflight-xcontest-465.33.igc", IgcFeedResult::kFormatError, 1, 0},  // long date header
  };
  for (const Case& c : cases) {
    const auto text = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + c.file);
    ASSERT_TRUE(text) << c.file;
    IgcReceiver r;
    r.StartTrack();
    const IgcFeedResult res = FeedIgcBytes(r, *text);
    EXPECT_EQ(res.kind, c.kind) << c.file;
    EXPECT_EQ(res.value, c.value) << c.file;
    EXPECT_EQ(r.track.points.size(), c.points) << c.file;
  }
}

}  // namespace
}  // namespace kx
