// Every filled cell of the program's JobTable, whatever its family, keeps
// the framework's promises on a line that fails it: an instrument that never
// answers gives one message and result -1; an abort ends the job within a
// bounded time; a hang-up gives a read error, on a bare line and halfway
// through a reply of the family's simulator; and no thread or descriptor is
// left behind. New families are walked as soon as their row names a routine,
// and must name their simulator below.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "access/access_test_support.h"
#include "devices/device_test_support.h"
#include "devices/register.h"
#include "sim/instruments.h"

namespace kx {
namespace {

using access_test::Pty;
using device_test::DeviceRig;
using device_test::OpenFilesOn;
using device_test::ThreadCount;
using device_test::WaitFor;

struct Cell {
  int accessType;
  int protocolId;
};

// The serial cells; Garmin USB talks through pipes, not a line, and has a
// walk of its own with its tests.
std::vector<Cell> FilledCells() {
  std::vector<Cell> cells;
  for (int type = 0; type < kAccessTypeCount; ++type) {
    for (int id = 0; id < kProtocolIdCount; ++id) {
      if (id == kProtocolGarminUsb) continue;
      // The LogIt erase and name write send one command and wait for no
      // answer (the logger gives none), so a silent line cannot fail them;
      // their tests are the family's own.
      if (id == kProtocolLogIt && (type == kEraseTracks || type == kWriteSettings)) continue;
      if (ProgramJobTable()[static_cast<std::size_t>(type)][static_cast<std::size_t>(id)] != nullptr) {
        cells.push_back({type, id});
      }
    }
  }
  return cells;
}

// The simulator (kestrix-sim's instrument name) of each protocol.
struct SimulatorOf {
  int protocolId;
  const char* instrument;
};
constexpr SimulatorOf kSimulators[] = {
    {kProtocolFlytec, "flytec"},
    {kProtocolFlytecAllTracks, "flytec"},
    {kProtocolGarminSerial, "garmin"},
    {kProtocolIqBasic, "iqbasic"},
    {kProtocolMagellan, "magellan"},
    {kProtocolDigiflyAir, "digifly"},
    {kProtocolFlymaster, "flymaster"},
    {kProtocolGraviter, "graviter"},
    {kProtocolMlr, "mlr"},
    {kProtocolMlrFast, "mlr"},
    {kProtocolMlrTrack, "mlr"},
    {kProtocolLogIt, "logit"},
    {kProtocolTopNavigator, "xctrainer"},
    {kProtocolXcTrainer, "xctrainer"},
    {kProtocolTopNavigatorMxp, "xctrainer"},
    {kProtocolXcTrainerMxp, "xctrainer"},
    {kProtocolAscent, "ascent"},
    {kProtocolDsx, "dsx"},
    {kProtocolMtk, "mtk"},
};

// The instruments that push their log wait for the pilot to start it, as
// long as a TIMEOUT allows: the silent line gets one.
bool WaitsForThePilot(const Cell& c) {
  const bool pushing = c.protocolId == kProtocolTopNavigator || c.protocolId == kProtocolXcTrainer ||
                       c.protocolId == kProtocolTopNavigatorMxp || c.protocolId == kProtocolXcTrainerMxp;
  return pushing && c.accessType != kWriteWaypoints;
}
// Their uploads read no answer: a silent line cannot be told from a
// listening one, nor does a line hung up before the first record fail a read.
bool SendsWithoutAnswer(const Cell& c) {
  return (c.protocolId == kProtocolTopNavigator || c.protocolId == kProtocolXcTrainer) &&
         c.accessType == kWriteWaypoints;
}
const char* SimulatorFor(int protocolId) {
  for (const SimulatorOf& s : kSimulators) {
    if (s.protocolId == protocolId) return s.instrument;
  }
  return nullptr;
}

std::string CellName(const testing::TestParamInfo<Cell>& info) {
  return "Type" + std::to_string(info.param.accessType) + "Protocol" + std::to_string(info.param.protocolId);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Job time 200 times the wall clock: a routine's 30 connection attempts of
// two seconds take a third of a second.
constexpr double kSpeedUp = 200;
// Families whose whole unanswered conversation is short in job time (the
// Ascent gives up after ten silences of 200 ms) run slower, so that an abort
// still finds them asking.
struct SpeedUpOf {
  int protocolId;
  double speedUp;
};
constexpr SpeedUpOf kSlowerClocks[] = {
    {kProtocolAscent, 20},
};

class JobCellConformance : public testing::TestWithParam<Cell> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    for (const SpeedUpOf& s : kSlowerClocks) {
      if (s.protocolId == GetParam().protocolId) rig.state.jobs.SetClock(std::make_shared<ScaledJobClock>(s.speedUp));
    }
    threadsBefore = ThreadCount();
  }

  // Starts the cell's job as a command would, recording its result.
  void Start() {
    JobRequest r;
    r.accessType = GetParam().accessType;
    r.protocolId = GetParam().protocolId;
    r.callback = [this](AccessJob& job) {
      result.store(job.result);
      finished.store(true);
      ClearBusyFlag(job);
    };
    ASSERT_EQ(StartAccessJob(rig.state, std::move(r)), 0) << rig.Errors();
  }

  // The job is gone, its port closed, its thread joined.
  void ExpectNothingLeft() {
    EXPECT_TRUE(rig.WaitForEnd(std::chrono::seconds(30)));
    EXPECT_EQ(OpenFilesOn(pty.slavePath()), 0) << "the port is still open";
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; }, std::chrono::seconds(5)))
        << ThreadCount() << " threads, " << threadsBefore << " before";
  }

  Pty pty;
  DeviceRig rig{pty.slavePath(), kSpeedUp};
  std::atomic<int> result{0};
  std::atomic<bool> finished{false};
  int threadsBefore = 0;
};

TEST_P(JobCellConformance, SilentInstrumentGivesOneMessageAndFails) {
  if (SendsWithoutAnswer(GetParam())) GTEST_SKIP() << "sends without reading an answer";
  if (WaitsForThePilot(GetParam())) rig.state.jobs.SetConnectAttempts(5);
  Start();
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }, std::chrono::seconds(60))) << "the job never ended";
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(rig.ErrorCount(), 1) << rig.Errors();
  ExpectNothingLeft();
}

TEST_P(JobCellConformance, AbortEndsTheJobWithinABoundedTime) {
  if (SendsWithoutAnswer(GetParam())) GTEST_SKIP() << "sends without reading an answer";
  Start();
  // Let it open the port and start asking.
  ASSERT_TRUE(WaitFor([&] { return OpenFilesOn(pty.slavePath()) > 0; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(AbortAccessJob(rig.state), 0);
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }, std::chrono::seconds(10))) << "the abort was not honoured";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_LT(result.load(), 0);
  EXPECT_LE(rig.ErrorCount(), 1) << rig.Errors();
  ExpectNothingLeft();
}

TEST_P(JobCellConformance, HangUpGivesTheReadError) {
  if (SendsWithoutAnswer(GetParam())) GTEST_SKIP() << "sends without reading an answer";
  Start();
  ASSERT_TRUE(WaitFor([&] { return OpenFilesOn(pty.slavePath()) > 0; }, std::chrono::seconds(10)));
  // The request is out; then the line goes dead under the routine.
  pty.Receive(1);
  pty.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }, std::chrono::seconds(60))) << "the job never ended";
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(rig.ErrorCount(), 1) << rig.Errors();
  // On a fast clock a routine may be sending its next request when the
  // line dies; that is the port's write error, as honest as the read one.
  const std::string errors = Lower(rig.Errors());
  EXPECT_TRUE(errors.find("read error") != std::string::npos || errors.find("write error") != std::string::npos)
      << rig.Errors();
  ExpectNothingLeft();
}

TEST_P(JobCellConformance, HangUpHalfwayThroughItsSimulatorsReplyGivesTheReadError) {
  if (SendsWithoutAnswer(GetParam())) GTEST_SKIP() << "sends without reading an answer";
  const char* name = SimulatorFor(GetParam().protocolId);
  ASSERT_NE(name, nullptr) << "protocol " << GetParam().protocolId << " names no simulator";
  const sim::InstrumentRow* row = sim::FindInstrument(name);
  ASSERT_NE(row, nullptr) << name;
  auto setup = row->make();
  sim::WireConfig wire;
  setup->LineDefaults(wire);
  // The line dies after the fifth byte of the instrument's first answer.
  wire.hangUpAfter = sim::OutputPosition{sim::OutputPosition::kAll, 5};
  auto protocol = setup->Build();
  sim::Wire simulator(wire, *protocol);
  simulator.Start();
  rig.state.settings.PortName = simulator.DevicePath();
  // Real time: the simulator lets the bytes on their way drain (a fifth of
  // a second) before it hangs up, longer than a fast job clock waits.
  rig.state.jobs.SetClock(std::make_shared<ScaledJobClock>(1));
  Start();
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }, std::chrono::seconds(60))) << "the job never ended";
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(rig.ErrorCount(), 1) << rig.Errors();
  EXPECT_NE(Lower(rig.Errors()).find("read error"), std::string::npos) << rig.Errors();
  EXPECT_TRUE(rig.WaitForEnd(std::chrono::seconds(30)));
  EXPECT_EQ(OpenFilesOn(simulator.DevicePath()), 0) << "the port is still open";
  simulator.Stop();
}

INSTANTIATE_TEST_SUITE_P(EveryFilledCell, JobCellConformance, testing::ValuesIn(FilledCells()), CellName);

TEST(JobCellConformanceWalk, WalksEveryFilledCell) {
  // Two cells are filled today; a family whose row names routines adds its
  // cells to the walk without a new line here.
  EXPECT_GE(FilledCells().size(), 2u);
}

}  // namespace
}  // namespace kx
