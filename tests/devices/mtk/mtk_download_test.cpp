// The MTK logger jobs end to end: the program's routines against the
// simulated logger on a pseudo-terminal, started as the menus start them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "devices/mtk/mtk_test_support.h"

namespace kx::mtk_test {
namespace {

// Counts exact matches of the whole command text, so an argument that differs makes a different
// command.
long Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<long>(std::count(v.begin(), v.end(), s));
}

// Reads one recording at both menu speeds and pins the whole conversation: points, source data,
// status texts, the order of commands and the trace. The speed given to the job and the speed the
// simulated wire expects have to change together.
TEST(MtkDownload, TheLogArrivesFixByFixAtEitherSpeedWithTheLoggersTexts) {
  for (const int value : {115200, 38400}) {
    SCOPED_TRACE(value);
    MtkRig rig(Instrument({"tri.igc"}), MtkWire(value == 38400 ? 38400 : 115200));
    ASSERT_TRUE(rig.Download(value));
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
    const TrackSource& source = rig.state.source;
    EXPECT_EQ(source.SourceKind, kSourceMtk);
    EXPECT_EQ(source.TimesAreUtc, 1);
    EXPECT_EQ(source.GRecordAllowed, 1);
    EXPECT_EQ(source.HasPressureAltitude, 0);
    EXPECT_EQ(source.DeviceModel, "Pentagram");
    EXPECT_EQ(source.DeviceDescription, "Pentagram");
    EXPECT_EQ(source.DeviceIdentity, "Pentagram: AXN_1.0-B_1.3_C01,0001");
    EXPECT_EQ(rig.ui.Product(), "Pentagram: AXN_1.0-B_1.3_C01,0001");
    for (const char* s : {"Get product information", "Product data read", "Get logging status", "Turn off logging",
                          "Get memory used", "Turn on logging"}) {
      EXPECT_TRUE(rig.StatusSeen(s)) << s;
    }
    EXPECT_TRUE(rig.StatusSeen(std::to_string(rig.state.track.points.size()) + " points received"));
    // Every chunk of the used memory once, in order, in 256-byte steps.
    const std::uint32_t used = rig.protocol.Used();
    // Before the chunks the job asks for the logging status, turns logging off and asks for the
    // memory used, in this order; PMTK182,4 after the last chunk turns logging on again.
    std::vector<std::string> expected = {"PMTK182,2,7", "PMTK182,5", "PMTK182,2,8"};
    // The used size is rounded up to whole chunks: 600 used bytes would give requests at 00000000,
    // 00000100 and 00000200, the last one also for the full 00000100 bytes.
    for (std::uint32_t a = 0; a < used; a += 256) {
      char r[40];
      std::snprintf(r, sizeof r, "PMTK182,7,%08X,00000100", a);
      expected.push_back(r);
    }
    expected.push_back("PMTK182,4");
    std::vector<std::string> requests = rig.Requests();
    // Product queries are taken out before the comparison, so the test does not fix how many of
    // them are sent or when.
    requests.erase(std::remove(requests.begin(), requests.end(), "PMTK605"), requests.end());
    EXPECT_EQ(requests, expected);
    EXPECT_TRUE(rig.protocol.LoggingOn());
    const auto errors = rig.ProtocolErrors();
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The trace names the steps instead of holding the commands (the
    // chunks' replies fill it long before the end).
    const std::string trace = rig.Trace();
    for (const char* line : {"Get product data\r\n", "Get logging status\r\n", "Turn off logging\r\n",
                             "Get memory used\r\n", "Request chunk 00000100\r\n"}) {
      EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(trace.find("$PMTK182,7"), std::string::npos);
  }
}

// Each case changes only how the simulator lays out the same two recordings. The comparison allows
// a segment start on the first point alone, so neither a sector border, a separator nor the change
// from one recording to the next may start a segment.
TEST(MtkDownload, LayoutsOfTheLogAllGiveTheFixes) {
  struct Case {
    const char* what;
    void (*set)(sim::MtkLayout&);
  };
  const Case cases[] = {
      {"holux", [](sim::MtkLayout& l) { l.holux = true; }},
      {"separator mid-way", [](sim::MtkLayout& l) { l.midwaySeparator = true; }},
      {"holux, separator mid-way", [](sim::MtkLayout& l) { l.holux = l.midwaySeparator = true; }},
      {"record without fix", [](sim::MtkLayout& l) { l.noFixRecord = true; }},
      // Closed sectors that are not full, then the open one.
      {"many sectors", [](sim::MtkLayout& l) { l.sectorRecords = 1000; }},
      {"many sectors, separator", [](sim::MtkLayout& l) { l.sectorRecords = 900, l.midwaySeparator = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MtkInstrument m = Instrument({"tri.igc", "flat-ffvl-26.37.igc"});
    // The layout has to be set before the rig is built, because the rig takes its own copy of the
    // instrument.
    c.set(m.layout);
    MtkRig rig(m);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    std::vector<FileFix> expected = FixesOf(ReadIgc("tri.igc"));
    const auto flat = FixesOf(ReadIgc("flat-ffvl-26.37.igc"));
    // The expected fixes are those of both files end to end, in the order in which the instrument
    // was given them.
    expected.insert(expected.end(), flat.begin(), flat.end());
    ExpectPointsMatchFixes(rig.state.track.points, expected, c.what);
  }
}

// The job restores the logging state it found: with logging off at the start, neither the command
// nor the status text for turning it on may appear.
TEST(MtkDownload, LoggingThatWasOffStaysOff) {
  sim::MtkInstrument m = Instrument({"tri.igc"});
  m.loggingOn = false;
  MtkRig rig(m);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_FALSE(rig.protocol.LoggingOn());
  EXPECT_EQ(Count(rig.Requests(), "PMTK182,4"), 0);
  EXPECT_FALSE(rig.StatusSeen("Turn on logging"));
}

TEST(MtkDownload, AChunkWithABadChecksumIsAskedForAgain) {
  // Sentences: two product replies (the reader takes lines only after a
  // first line feed, so the first is never seen), status and its ack, the
  // ack of logging off, used and its ack, then the first chunk.
  sim::WireConfig w = MtkWire();
  // Counted from one along the list above: product replies 1 and 2, status 3, its ack 4, the ack
  // of logging off 5, used 6, its ack 7, first chunk 8. A reply added or dropped before the chunks
  // moves this number.
  w.badChecksumSentences = {8};
  MtkRig rig(Instrument({"tri.igc"}), w);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  ExpectPointsMatchFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
  // One request is the original and one the repeat; the points above show that the spoilt reply
  // left nothing behind in the log.
  EXPECT_EQ(Count(rig.Requests(), "PMTK182,7,00000000,00000100"), 2);
  EXPECT_NE(rig.Trace().find("Bad checksum\r\n"), std::string::npos);
}

TEST(MtkDownload, FaultsOfTheLogEndWithTheirMessage) {
  struct Case {
    const char* what;
    sim::MtkInstrument instrument;
    const char* error;
  };
  sim::MtkInstrument badHeader = Instrument({"tri.igc"});
  badHeader.layout.badHeader = true;
  Case cases[] = {
      {"empty memory", Instrument(), "Get memory used: Zero used memory"},
      {"header without its mark", badHeader, "Parse log data: Bad header block"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MtkRig rig(c.instrument);
    // True means only that the job was started and came to its end. The failure itself shows in
    // the error text and in LastJobFailed.
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), c.error);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    EXPECT_TRUE(rig.state.track.points.empty());
  }
}

TEST(MtkDownload, ALineThatDiesMidwayLeavesLoggingOffAndTheReaderGone) {
  sim::WireConfig w = MtkWire();
  w.hangUpAfter = sim::OutputPosition{sim::OutputPosition::kTrack, 3000};
  // Real time: the simulator lets the bytes on their way drain for a fifth
  // of a second before it hangs up, longer than a fast clock's chunk waits.
  MtkRig rig(Instrument({"tri.igc"}), w, 1);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Read log data: COM port read error");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  // The line is gone before the job reaches the command that turns logging on, so the logger keeps
  // the state it had during the read.
  EXPECT_FALSE(rig.protocol.LoggingOn());
  // A log read in part yields no points at all, not the ones that had arrived.
  EXPECT_TRUE(rig.state.track.points.empty());
}

TEST(MtkDownload, AnAbortDuringTheChunksLeavesLoggingOff) {
  sim::WireConfig w = MtkWire();
  w.paceBaud = 38400;  // slow enough to be caught reading
  MtkRig rig(Instrument({"tri.igc"}), w, 1);
  // Started directly and not through Download(), which would return only after the job's end and
  // leave no moment for the abort.
  ASSERT_EQ(StartTrackDownload(rig.state, kProtocolMtk, 115200, "Read MTK/Pentagram (115200)"), 0);
  // The first chunk command is the signal to abort: logging has been turned off by then, which the
  // check at the end depends on.
  ASSERT_TRUE(device_test::WaitFor(
      [&] {
        const auto r = rig.Requests();
        return std::any_of(r.begin(), r.end(), [](const std::string& s) { return s.rfind("PMTK182,7,", 0) == 0; });
      },
      std::chrono::seconds(30)));
  ASSERT_EQ(AbortAccessJob(rig.state), 0);
  ASSERT_TRUE(rig.WaitForEnd(std::chrono::seconds(10)));
  // An abort is not reported as an error, unlike a line that breaks.
  EXPECT_EQ(rig.ErrorCount(), 0) << rig.Errors();
  EXPECT_FALSE(rig.protocol.LoggingOn());
  EXPECT_TRUE(rig.state.track.points.empty());
}

TEST(MtkErase, TheMemoryIsEmptyAfterwardsAndLoggingOnAgain) {
  MtkRig rig(Instrument({"tri.igc"}));
  // Without data at the start, the empty memory found at the end would prove nothing about the
  // erase.
  ASSERT_GT(rig.protocol.Used(), 0u);
  ASSERT_TRUE(rig.Erase());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.protocol.Erases(), 1);
  EXPECT_TRUE(rig.protocol.LoggingOn());
  for (const char* s : {"Get product information", "Turn off logging", "Erasing (30)", "Erase completed"}) {
    EXPECT_TRUE(rig.StatusSeen(s)) << s;
  }
  EXPECT_NE(rig.Trace().find("Erasing\r\n"), std::string::npos);
  // Read back: nothing is left.
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Get memory used: Zero used memory");
}

TEST(MtkErase, AnEraseNeverAcknowledgedCountsDownAndFails) {
  sim::MtkInstrument m = Instrument({"tri.igc"});
  m.eraseAnswered = false;
  // Job time runs a hundred times the wall clock to get through the countdown quickly. No chunk is
  // read here, so the chunk time limit that keeps the default factor low does not matter.
  MtkRig rig(m, MtkWire(38400), 100);
  ASSERT_TRUE(rig.Erase(38400));
  EXPECT_EQ(rig.Errors(), "Erase log: No response received");
  std::vector<std::string> counting;
  for (const std::string& s : rig.ui.StatusHistory()) {
    if (s.rfind("Erasing (", 0) == 0) counting.push_back(s);
  }
  std::vector<std::string> expected;
  for (int i = 30; i >= 1; --i) expected.push_back("Erasing (" + std::to_string(i) + ")");
  // Comparing the whole list demands each number from 30 down to 1 once and in order; a skipped,
  // repeated or zero count fails.
  EXPECT_EQ(counting, expected);
  // Logging stays off: the erase never completed.
  EXPECT_FALSE(rig.protocol.LoggingOn());
}

}  // namespace
}  // namespace kx::mtk_test
