/*
 * Checks what happens to state when a waypoint download or upload job ends. The fake job functions
 * fill or record the job and return fake.result; the tests then look at the list, source, view
 * mode, failure flag and the calls to jobFinished. For a download, WaitForAccessJobEnd must be
 * followed by loop.RunAll before the outcome is checked.
 */
#include "commands/waypoint_install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "access/job_control.h"
#include "automation/command_line.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "support/recording_loop.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

struct FakeInstrument {
  int result = 0;
  // Atomic because the job function polls it while the test goes on to call AbortTransfer.
  std::atomic<bool> hold{false};
  WaypointList sent;  // what the last upload received
  int sentValue = -1;

  // The object outlives each test, so old values would leak into the next one. Fields are set one
  // by one because the atomic member rules out assigning a fresh object.
  void Reset() {
    result = 0;
    hold = false;
    sent.clear();
    sentValue = -1;
  }
} fake;

Waypoint Make(std::string_view id) {
  Waypoint w;
  w.SetIdentifier(id);
  return w;
}

int FakeReadWaypoints(AccessJob& job) {
  while (fake.hold && !JobAborted(job)) JobSleep(job, 5);
  // Reached after an abort as well: an abandoned job still ends with three waypoints and a result
  // of 0, so the list can stay unchanged only if the installing side drops them.
  for (const char* id : {"TOP", "LAKE", "HUT"}) job.waypoints.push_back(Make(id));
  job.DeviceModel = "Compeo";
  job.DeviceIdentity = "Compeo: 4711";
  return fake.result;
}

int FakeWriteWaypoints(AccessJob& job) {
  fake.sent = job.waypoints;
  fake.sentValue = job.value;
  job.DeviceIdentity = "Compeo: 4711";
  return fake.result;
}

const JobTable& Table() {
  static const JobTable table = [] {
    JobTable t{};
    t[kReadWaypoints][kProtocolFlytec] = &FakeReadWaypoints;
    t[kWriteWaypoints][kProtocolFlytec] = &FakeWriteWaypoints;
    return t;
  }();
  return table;
}

using test::RecordingLoop;

struct WaypointInstallTest : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1186749296};
  RecordingLoop loop;
  AppState state{ui, clock, &loop};
  std::vector<std::pair<int, bool>> finished;

  void SetUp() override {
    fake.Reset();
    state.jobs.SetJobTable(&Table());
    state.jobs.SetLinkFactory([](const AccessJob&) { return std::unique_ptr<ByteLink>(); });
    state.jobFinished = [this](int code, bool success) { finished.emplace_back(code, success); };
    state.waypoints = {Make("OLD")};
    // The fake read leaves this field unset, so the text must survive a download that replaces the
    // model and identity.
    state.source.DeviceDescription = "kept: the job has none";
  }
  // A failed ASSERT here leaves just this helper and the test goes on, so callers check the
  // outcome themselves.
  void Download() {
    ASSERT_EQ(StartWaypointDownload(state, kProtocolFlytec, 0, "Download waypoints"), 0);
    ASSERT_TRUE(WaitForAccessJobEnd(state));
    loop.RunAll();
  }
  // The exit flag decides whether a finished download may switch the view: with true the list is
  // installed but the view stays.
  void Unattended(bool exit) {
    state.commandLineJob = std::make_unique<CommandLineJob>();
    state.commandLineJob->exit = exit;
  }
};

TEST_F(WaypointInstallTest, DownloadReplacesTheListAndShowsIt) {
  state.viewMode = kViewTracklog;
  Download();
  ASSERT_EQ(state.waypoints.size(), 3u);
  EXPECT_EQ(state.waypoints[0].Identifier(), "TOP");
  // Appending one by one may leave spare room, so an exact capacity is part of what is checked.
  EXPECT_EQ(state.waypoints.capacity(), 3u);
  EXPECT_EQ(state.source.DeviceModel, "Compeo");
  EXPECT_EQ(state.source.DeviceIdentity, "Compeo: 4711");
  EXPECT_EQ(state.source.DeviceDescription, "kept: the job has none");
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_EQ(state.LastJobFailed, 0);
  EXPECT_TRUE(finished.empty()) << "an interactive download posts nothing";
}

TEST_F(WaypointInstallTest, UnattendedRunIsToldAndAnExitingOneKeepsTheView) {
  Unattended(true);
  state.viewMode = kViewTracklog;
  Download();
  EXPECT_EQ(state.waypoints.size(), 3u);
  EXPECT_EQ(state.viewMode, kViewTracklog);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], std::make_pair(kJobFinishedUnattended, true));
}

TEST_F(WaypointInstallTest, AnyResultButZeroFailsAndKeepsTheList) {
  // A positive result counts as a failure just like a negative one.
  for (int result : {-1, 1}) {
    finished.clear();
    fake.result = result;
    // Cleared in each round, so the flag checked below must come from this download.
    state.LastJobFailed = 0;
    Unattended(false);
    Download();
    ASSERT_EQ(state.waypoints.size(), 1u) << result;
    EXPECT_EQ(state.waypoints[0].Identifier(), "OLD");
    EXPECT_EQ(state.LastJobFailed, 1) << result;
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], std::make_pair(kJobFinishedUnattended, false));
  }
}

TEST_F(WaypointInstallTest, AbandonedDownloadLeavesTheListToTheUserInterface) {
  Unattended(false);
  // Keeps the job running until AbortTransfer ends its wait loop; without it the download could
  // finish first.
  fake.hold = true;
  ASSERT_EQ(StartWaypointDownload(state, kProtocolFlytec, 0, "Download waypoints"), 0);
  EXPECT_EQ(AbortTransfer(state), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  loop.RunAll();
  ASSERT_EQ(state.waypoints.size(), 1u);
  EXPECT_EQ(state.waypoints[0].Identifier(), "OLD");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], std::make_pair(kJobFinishedUnattended, false));
}

TEST_F(WaypointInstallTest, BusyRefusesTheDownload) {
  state.BusyFlag = 1;
  EXPECT_EQ(StartWaypointDownload(state, kProtocolFlytec, 0, "Download waypoints"), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Busy GPS driver");
  EXPECT_EQ(ui.Boxes()[0].caption, "Download waypoints");
  state.BusyFlag = 0;
}

TEST_F(WaypointInstallTest, UploadEndNotesTheInstrumentOnlyAfterACompetitionSuccess) {
  PilotEntry anna;
  anna.name = "Anna Berg";
  // Registration needs both competition mode and result 0. The other two rows drop one condition
  // each, and the failed one, -3, also sets LastJobFailed to 1.
  struct Case {
    int compMode;
    int result;
    bool registered;
    int lastFailed;
  } cases[] = {{1, 0, true, 0}, {0, 0, false, 0}, {1, -3, false, 1}};
  for (const auto& c : cases) {
    fake.Reset();
    // Must follow Reset, which puts the result back to 0.
    fake.result = c.result;
    state.LastJobFailed = 0;
    state.settings.CompMode = c.compMode;
    // A fresh entry per case, so a device noted in the first case cannot show up in the later
    // ones.
    state.pilots.entries = {anna};
    UploadPilotChoice choice;
    // The name links the choice to the pilot entry that receives the device identity.
    choice.name = "Anna Berg";
    ASSERT_EQ(StartWaypointUpload(state, {Make("COMPID")}, kProtocolFlytec, 2, choice), 0);
    ASSERT_TRUE(WaitForAccessJobEnd(state));
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sentValue, 2);
    EXPECT_EQ(state.pilots.entries[0].devices[0], c.registered ? "Compeo: 4711" : "") << c.compMode << c.result;
    EXPECT_EQ(state.LastJobFailed, c.lastFailed);
    EXPECT_EQ(state.BusyFlag, 0);
  }
}

}  // namespace
}  // namespace kx
