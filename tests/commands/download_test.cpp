/*
 * Runs track downloads with a plain function in place of the instrument routine and checks what
 * reaches the AppState afterwards. A test sets up the shared fake, starts the job, waits for it to
 * end and then runs the loop; the points, the source data and the finish report are looked at
 * after that. The job runs beside the test thread, so the fake has to be set before the start. The
 * cases cover success, a failing result, an abort, an unsaved track, a busy driver and filters
 * that remove nothing.
 */
#include "commands/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "access/job_control.h"
#include "automation/command_line.h"
#include "commands/access_jobs.h"
#include "support/recording_loop.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

// What the fake instrument delivers; routines are plain functions.
struct FakeDownload {
  int result = 0;
  int sourceKind = kSourceFlytec;
  std::string rawText = "AXFLsim\r\n";
  std::string model = "Compeo";
  // Atomic because the routine polls it on the job's thread: StartTrackDownload returns while a
  // held routine is still waiting.
  std::atomic<bool> hold{false};  // the routine waits while set

  // The object is shared by the tests here, so SetUp restores it before each one. The fields are
  // set one by one because the atomic member rules out assigning a fresh FakeDownload.
  void Reset() {
    result = 0;
    sourceKind = kSourceFlytec;
    rawText = "AXFLsim\r\n";
    model = "Compeo";
    hold = false;
  }
} fake;

// Fills the job in the same way whatever result it returns, and also after an abort, which just
// ends the wait. An empty track in a test therefore means that the job's points were not
// installed, not that there were none.
int FakeReadTrack(AccessJob& job) {
  while (fake.hold && !JobAborted(job)) JobSleep(job, 5);
  for (int i = 0; i < 30; ++i) {
    TrackPoint p;
    p.time = 1000 + static_cast<TrackTime>(i);
    p.latitude = 500000000 + i * 1000;
    p.altitude = 12000;
    if (i == 0) p.flags = kTrackPointStart;
    job.points.push_back(p);
  }
  job.SourceKind = fake.sourceKind;
  job.TimesAreUtc = 1;
  job.GRecordAllowed = 1;
  job.HasPressureAltitude = 1;
  job.DeviceModel = fake.model;
  job.rawIgc.text = fake.rawText;
  job.competitionIdFound = 17;
  return fake.result;
}

// The state is given a pointer to this table, so it is a function static that outlasts the
// fixtures. One slot is filled, so a test has to start its download with kProtocolFlytec.
const JobTable& Table() {
  static const JobTable table = [] {
    JobTable t{};
    t[kReadTrack][kProtocolFlytec] = &FakeReadTrack;
    return t;
  }();
  return table;
}

using test::RecordingLoop;

struct DownloadTest : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1186740000};
  RecordingLoop loop;
  AppState state{ui, clock, &loop};
  std::vector<std::pair<int, bool>> finished;

  void SetUp() override {
    fake.Reset();
    state.jobs.SetJobTable(&Table());
    // FakeReadTrack uses no link, so the factory can hand back an empty pointer.
    state.jobs.SetLinkFactory([](const AccessJob&) { return std::unique_ptr<ByteLink>(); });
    state.jobFinished = [this](int code, bool success) { finished.emplace_back(code, success); };
  }
  // A failed ASSERT in here ends just this helper, not the test that called it.
  void RunDownload() {
    ASSERT_EQ(StartTrackDownload(state, kProtocolFlytec, 0, "Download track log"), 0);
    ASSERT_TRUE(WaitForAccessJobEnd(state));
    loop.RunAll();
  }
};

TEST_F(DownloadTest, InstallsPointsSourceAndRawText) {
  state.source.DeviceDescription = "kept when the job has none";
  RunDownload();
  EXPECT_EQ(state.track.count(), 30u);
  EXPECT_EQ(state.source.SourceKind, kSourceFlytec);
  EXPECT_EQ(state.source.GRecordAllowed, 1);
  EXPECT_EQ(state.source.TimesAreUtc, 1);
  EXPECT_EQ(state.source.protocol, kProtocolFlytec);
  EXPECT_EQ(state.source.DeviceModel, "Compeo");
  EXPECT_EQ(state.source.DeviceDescription, "kept when the job has none");
  EXPECT_EQ(state.source.rawIgc.text, "AXFLsim\r\n");
  EXPECT_EQ(state.source.competitionId, 17);
  EXPECT_EQ(state.source.DownloadTime, clock.UtcCalendar());
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_EQ(state.LastJobFailed, 0);
  EXPECT_TRUE(finished.empty()) << "nothing is posted in an interactive run outside competition mode";
  EXPECT_TRUE(ui.Boxes().empty());
}

// The fake still delivers its raw text. The changed source kind alone makes the buffer end up
// empty instead of holding "older" or the new text.
TEST_F(DownloadTest, InstrumentsWithoutRawTextDropTheOldBuffer) {
  state.source.rawIgc.text = "older";
  fake.sourceKind = kSourceGarmin;
  RunDownload();
  EXPECT_EQ(state.track.count(), 30u);
  EXPECT_TRUE(state.source.rawIgc.empty());
}

// The 30 points are in the job, yet the result of -1 keeps them out of the track. The command line
// job makes the run unattended, so its end is reported with that code.
TEST_F(DownloadTest, FailedJobInstallsNothingAndSetsLastJobFailed) {
  fake.result = -1;
  state.commandLineJob = std::make_unique<CommandLineJob>();
  RunDownload();
  EXPECT_TRUE(state.track.empty());
  EXPECT_EQ(state.LastJobFailed, 1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], std::make_pair(kJobFinishedUnattended, false));
}

TEST_F(DownloadTest, AbandonedJobInstallsNothingAndKeepsTheBuffer) {
  state.settings.CompMode = 1;
  // Set before the start so that the job cannot finish ahead of the abort. The result stays 0, so
  // it is the abort and not a failure code that keeps the points out.
  fake.hold = true;
  ASSERT_EQ(StartTrackDownload(state, kProtocolFlytec, 0, "Download track log"), 0);
  state.source.rawIgc.text = "the user interface's buffer";
  EXPECT_EQ(AbortTransfer(state), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  loop.RunAll();
  EXPECT_TRUE(state.track.empty());
  EXPECT_EQ(state.source.rawIgc.text, "the user interface's buffer");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], std::make_pair(kJobFinishedCompetition, false));
  EXPECT_EQ(AbortTransfer(state), -1) << "nothing left to abort";
}

TEST_F(DownloadTest, UnsavedTrackIsAskedAboutAndCancelKeepsIt) {
  state.track.points.resize(3);
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(StartTrackDownload(state, kProtocolFlytec, 0, "Download track log"), -1);
  EXPECT_TRUE(ui.Saw("Continue without saving current track log ?"));
  EXPECT_EQ(state.track.count(), 3u);

  // The refused start left the three points in place, so the question comes again and needs an OK
  // this time.
  ui.QueueAnswer(kIdOk);
  RunDownload();
  EXPECT_EQ(state.track.count(), 30u);
}

TEST_F(DownloadTest, BusyRefusesWithTheCommandsCaption) {
  state.BusyFlag = 1;
  EXPECT_EQ(StartTrackDownload(state, kProtocolFlytec, 0, "Download track log"), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Busy GPS driver");
  EXPECT_EQ(ui.Boxes()[0].caption, "Download track log");
  state.BusyFlag = 0;
}

TEST_F(DownloadTest, DownloadFilterWithNothingRemovedShowsNoMessage) {
  state.settings.DownloadFilter = 1;
  state.settings.LogFilter = 1;
  RunDownload();
  EXPECT_EQ(state.track.count(), 30u);
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
}  // namespace kx
