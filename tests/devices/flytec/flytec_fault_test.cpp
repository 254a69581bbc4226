// A Flytec download over a faulty line: the faults the protocol rides out
// leave a whole download; an instrument that never answers and an abort
// end the job and leave no thread or open port behind. The fault table
// is in flytec_fault_long_test.cpp.
#include <gtest/gtest.h>

#include <chrono>

#include "access/access_test_support.h"
#include "devices/flytec/flytec_test_support.h"

namespace kx {
namespace {

using flytec_test::ExpectPointsAreFixes;
using flytec_test::FixesOf;
using flytec_test::FlytecRig;
using flytec_test::OpenFileCount;
using flytec_test::ReadIgc;
using flytec_test::Recording;
using flytec_test::ThreadCount;

sim::FlytecConfig Tri() {
  sim::FlytecConfig c;
  c.recordings = {Recording("tri.igc")};
  return c;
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
