// A Flytec download over a faulty line, one download per fault: each ends
// the job with its message, installs nothing and leaves no thread or open
// port behind.
#include <gtest/gtest.h>

#include <functional>

#include "devices/flytec/flytec_test_support.h"

namespace kx {
namespace {

using flytec_test::FlytecRig;
using flytec_test::OpenFileCount;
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
    // A hang-up ends the simulator's thread and closes its terminal too;
    // on a loaded machine that thread may take a moment to be gone.
    const int simGone = rig.sim.HungUp() ? 1 : 0;
    // Counted as at most what was there: a previous case's simulator may
    // still have been closing when the counts were taken.
    device_test::WaitFor([&] { return ThreadCount() <= threads - simGone; }, std::chrono::seconds(5));
    EXPECT_LE(ThreadCount(), threads - simGone);
    EXPECT_LE(OpenFileCount(), files - simGone);
  }
}

}  // namespace
}  // namespace kx
