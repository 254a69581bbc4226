// The Top Navigator log file: the instrument's TNCM log read from disk, its
// times taken back by the UTC offset, and the messages of a broken file.
#include <gtest/gtest.h>

#include <string>

#include "formats/convert.h"
#include "sim/xctrainer_protocol.h"
#include "core/clock.h"
#include "track_files/track_files_test_support.h"
#include "track_files/tncm_log.h"

namespace kx {
namespace {

// 75 fixes one second apart, starting at 10:00 on day 2778 after 1 January 2000, which is 10
// August 2007. Both heights rise by 1 m per fix, so a height identifies its fix: fix 10 has 1510
// and 1520.
std::vector<sim::XctFix> ShortFlight() {
  std::vector<sim::XctFix> fixes;
  for (int i = 0; i < 75; ++i) fixes.push_back({86400LL * 2778 + 36000 + i, 46.5 + i * 0.001, 7.9, 1500 + i, 1510 + i});
  return fixes;
}

// Takes the log text from the simulated instrument. The change runs last, after the fixes are in
// place, so a test can override any setting made here.
std::string Log(std::int32_t offset, void (*change)(sim::XctInstrument&) = nullptr) {
  sim::XctInstrument x;
  x.topNav = true;
  x.utcOffset = offset;
  x.format = 2;
  x.fixes = ShortFlight();
  if (change) change(x);
  return sim::XctProtocol(x).TncmText();
}

// The simulator counts seconds from the start of 2000, TrackTime from 31 December 1989. The shift
// between them is 3653 days.
TrackTime Utc(std::int64_t simSeconds) {
  CalendarTime c;
  c.year = 2000;
  c.month = 1;
  c.day = 1;
  return static_cast<TrackTime>(CalendarToTrackTime(c) + simSeconds);
}

// The log is made with the same offset the reader is given, so the two must cancel out and yield
// the simulator's own times. The pressure height stays in metres (1510), while the other is in
// tenths of a metre (1520 m is 15200).
TEST(TopNavigatorLog, TheFileIsReadInTheInstrumentsLocalTimeLessTheOffset) {
  TrackReadContext context;
  context.utcOffsetForTN = 7200;
  const TrackFileRead read = ReadTopNavigatorLog(Log(7200), context);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.points.size(), 75u);
  EXPECT_EQ(read.points.front().time, Utc(ShortFlight().front().time));
  EXPECT_EQ(read.points.back().time, Utc(ShortFlight().back().time));
  EXPECT_EQ(read.points[10].pressureAltitude, 1510);
  EXPECT_EQ(read.points[10].altitude, 15200);
  EXPECT_TRUE(read.hasPressureAltitude);
  EXPECT_EQ(read.points.front().flags, kTrackPointStart);
  EXPECT_EQ(read.points[30].flags, 0u) << "only the log's first point starts a segment";
}

// The second text holds the whole flight and lacks just the end record, yet no points come back: a
// log is taken complete or not at all. Faults inside a block are numbered by block line, others by
// line of the file.
TEST(TopNavigatorLog, ABrokenFileSaysWhatAndWhere) {
  const std::string good = Log(0);
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"; nothing but a comment\r\n", "Missing start record"},
      {good.substr(0, good.find("@EOF")), "Missing end-of-file record"},
      {Log(0, [](sim::XctInstrument& x) { x.shortGap = 1; }), "Error 2 on block line 34"},
      {good.substr(0, good.find('\n') + 1) + std::string(120, 'A') + "\r\n", "Error 1 on line 2"},
  };
  for (const Case& c : cases) {
    const TrackFileRead read = ReadTopNavigatorLog(c.text, {});
    EXPECT_TRUE(read.points.empty());
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.caption, "Reading Top Navigator Log File");
  }
}

// Feeds the decoder line by line; 0 means the line was accepted. The block times carry no date, so
// 00:00:20 after 23:59:50 has to be taken as the next day. Without that step the unsigned
// difference would wrap instead of being 30.
TEST(TopNavigatorLog, LinesAreTrimmedAndBlockTimesPastMidnightRunIntoTheNextDay) {
  const std::string header = TrimTncmText(Log(0).substr(Log(0).find("@TN"), 78));
  ASSERT_TRUE(ParseTncmHeader(header).has_value()) << header;
  TncmDecoder d(0);
  EXPECT_EQ(d.Line("  " + header + "  "), 0);
  EXPECT_EQ(d.Line("2359500000" "0AC0"), 0);
  EXPECT_EQ(d.Line("00C35000C350" "05DC05DC" "00000000000000"), 0);
  EXPECT_EQ(d.Line("0000200000" "0AC0"), 0) << "30 s later, past midnight";
  EXPECT_EQ(d.Line("00C35000C350" "05DC05DC" "00000000000000"), 0);
  EXPECT_EQ(d.Line("@EOF"), 0);
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_EQ(d.points[1].time - d.points[0].time, 30u);
}

// Carries the offset through the whole conversion, from file to file. The count in the message is
// the 75 fixes of ShortFlight.
TEST(TopNavigatorLog, ConvertReadsTheFileIntoAnotherFormat) {
  testing::ScratchDir dir;
  testing::WriteText(dir.File("flight.tnc"), Log(3600));
  ConvertRequest request;
  request.input = dir.File("flight.tnc");
  request.output = dir.File("flight.gpx");
  request.utcOffsetForTN = 3600;
  FixedClock clock(1700000000);
  const ConvertOutcome r = ConvertFile(request, clock);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.message, "75 positions written");
}

}  // namespace
}  // namespace kx
