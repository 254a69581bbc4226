// A Flytec download over a faulty line: each fault ends the job with its
// message, installs nothing and leaves no thread or open port behind; the
// faults the protocol itself rides out leave a whole download.
#include <gtest/gtest.h>

#include <chrono>

#include "access/access_test_support.h"
#include "devices/flytec_test_support.h"

namespace kx {
namespace {

using flytec_test::ExpectPointsAreFixes;
using flytec_test::FixesOf;
using flytec_test::FlytecRig;
using flytec_test::OpenFileCount;
using flytec_test::ReadIgc;
using flytec_test::Recording;
using flytec_test::ThreadCount;
using sim::OutputPosition;

constexpr char kTrackCaption[] = "Read GPS track log: ";

sim::FlytecConfig Tri() {
  sim::FlytecConfig c;
  c.recordings = {Recording("tri.igc")};
  return c;
}

// Track positions (from 1) of places in the first B record of the slot.
std::uint64_t FirstFixAt(const std::string& text, std::size_t column) {
  return text.find("\r\nB") + 2 + column;  // column counts from 1 at the "B"
}

OutputPosition Track(std::uint64_t n) { return {OutputPosition::kTrack, n}; }

TEST(FlytecFaults, EachFaultEndsTheJobWithItsMessage) {
  const std::string text = sim::FlytecSimulator(Tri()).SlotText(0);
  struct Case {
    const char* name;
    std::function<void(sim::FlytecConfig&)> fault;
    std::string message;
  };
  const Case cases[] = {
      {"corrupt seconds digit",
       [&](sim::FlytecConfig& c) { c.byteFaults = {{Track(FirstFixAt(text, 6)), '#'}}; },
       std::string(kTrackCaption) + "E206 Format error 18"},
      {"corrupt latitude hemisphere",
       [&](sim::FlytecConfig& c) { c.byteFaults = {{Track(FirstFixAt(text, 15)), 'X'}}; },
       std::string(kTrackCaption) + "E206 Format error 17"},
      // The CR stays in the line, so two characters short is too short.
      {"drop two digits",
       [&](sim::FlytecConfig& c) {
         c.byteFaults = {{Track(FirstFixAt(text, 10)), -1}, {Track(FirstFixAt(text, 11)), -1}};
       },
       std::string(kTrackCaption) + "E206 Format error 24"},
      {"drop one digit", [&](sim::FlytecConfig& c) { c.byteFaults = {{Track(FirstFixAt(text, 10)), -1}}; },
       std::string(kTrackCaption) + "E206 Format error 7"},
      // Two fixes joined into one line that would still decode as the first.
      {"drop a line feed", [&](sim::FlytecConfig& c) { c.byteFaults = {{Track(FirstFixAt(text, 37)), -1}}; },
       std::string(kTrackCaption) + "E208 Track log line end missing"},
      {"drop two line feeds",
       [&](sim::FlytecConfig& c) {
         c.byteFaults = {{Track(FirstFixAt(text, 37)), -1}, {Track(FirstFixAt(text, 37 + 37)), -1}};
       },
       std::string(kTrackCaption) + "E207 Too long sentence"},
      {"noise between lines", [&](sim::FlytecConfig& c) { c.byteFaults = {{Track(FirstFixAt(text, 38)), '7'}}; },
       std::string(kTrackCaption) + "E205 Bad record type (37)"},
      {"bad checksum in the track list", [](sim::FlytecConfig& c) { c.badChecksumSentences = {2}; },
       "Read GPS track list: NMEA line parse error"},
      {"stall before the track", [](sim::FlytecConfig& c) { c.stalls = {{Track(1), 1.5}}; },
       std::string(kTrackCaption) + "No points detected"},
      {"stall inside a line", [&](sim::FlytecConfig& c) { c.stalls = {{Track(FirstFixAt(text, 20)), 1.5}}; },
       std::string(kTrackCaption) + "E208 Track log line end missing"},
      {"hang-up in the track", [](sim::FlytecConfig& c) { c.hangUpAfter = Track(5000); },
       std::string(kTrackCaption) + "E203 COM port read error"},
      {"hang-up in the product reply", [](sim::FlytecConfig& c) { c.hangUpAfter = OutputPosition{OutputPosition::kAll, 10}; },
       "Reading product data: COM port read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::FlytecConfig config = Tri();
    c.fault(config);
    FlytecRig rig(config);
    rig.state.source.rawIgc.identifier = "000";
    const int threads = ThreadCount();
    const int files = OpenFileCount();
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), c.message);
    EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
    EXPECT_TRUE(rig.state.track.empty());
    EXPECT_TRUE(rig.state.source.rawIgc.text.empty());
    EXPECT_FALSE(rig.state.jobs.HasCurrentJob());
    EXPECT_EQ(flytec_test::OpenFilesOn(rig.sim.DevicePath()), 0);
    // A hang-up ends the simulator's thread and closes its terminal too.
    const int simGone = rig.sim.HungUp() ? 1 : 0;
    EXPECT_EQ(ThreadCount(), threads - simGone);
    EXPECT_EQ(OpenFileCount(), files - simGone);
  }
}

TEST(FlytecFaults, NoiseBeforeTheReplyAndABadProductChecksumAreRiddenOut) {
  const struct {
    const char* name;
    std::function<void(sim::FlytecConfig&)> fault;
    const char* retried;  // the status of a second attempt, or nullptr
  } cases[] = {
      {"garbage", [](sim::FlytecConfig& c) { c.garbageBytes = 300; }, nullptr},
      {"bad checksum", [](sim::FlytecConfig& c) { c.badChecksumSentences = {1}; }, "Requesting product info (14)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::FlytecConfig config = Tri();
    c.fault(config);
    FlytecRig rig(config);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
    ExpectPointsAreFixes(rig.state.track.points, FixesOf(ReadIgc("tri.igc")), "tri.igc");
    if (c.retried) {
      EXPECT_TRUE(rig.StatusSeen(c.retried));
    } else {
      EXPECT_FALSE(rig.StatusSeen("Requesting product info (14)"));
    }
  }
}

TEST(FlytecFaults, AnInstrumentThatNeverAnswersUsesUpTheAttempts) {
  access_test::Pty silent;  // takes every byte, says nothing
  ASSERT_TRUE(silent.ok());
  FlytecRig rig(Tri());
  rig.state.settings.PortName = silent.slavePath();
  rig.state.jobs.SetConnectAttempts(5);
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "Get GPS product data: No valid response from GPS");
  const auto history = rig.ui.StatusHistory();
  std::vector<std::string> counted;
  for (const auto& s : history) {
    if (s.rfind("Requesting product info", 0) == 0) counted.push_back(s);
  }
  EXPECT_EQ(counted, (std::vector<std::string>{"Requesting product info (2)", "Requesting product info (1)",
                                               "Requesting product info (0)"}));
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
}

TEST(FlytecFaults, AbortDuringTheDownloadEndsItWithinAReadTimeOut) {
  // Paced as the wire would: tri.igc takes half a minute at 57600 baud, so
  // the abort surely lands in the middle of the track.
  sim::FlytecConfig config = Tri();
  config.paceBaud = 57600;
  FlytecRig rig(config, 1);
  const int threads = ThreadCount();
  const int files = OpenFileCount();
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_TRUE(flytec_test::WaitFor([&] { return rig.StatusSeen("Receiving track log"); }));
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_EQ(AbortTransfer(rig.state), 0);
  ASSERT_TRUE(flytec_test::WaitFor([&] { return !rig.state.jobs.HasCurrentJob(); }));
  const auto took = std::chrono::steady_clock::now() - pressed;
  // One read time-out is 50 ms; the rest is room for a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.ui.Status(), "Transfer aborted");
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.state.track.empty());
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(OpenFileCount(), files);
}

}  // namespace
}  // namespace kx
