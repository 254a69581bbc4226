/*
 * Runs access jobs from start to release with fake routines in place of instruments. A test calls
 * StartAccessJob, the routine runs on a thread of its own, and the completion callback settles
 * BusyFlag and LastJobFailed before the job is gone. Test and routine talk through one
 * process-wide FakeDevice: the routine raises running, the test then finishes or aborts it, and
 * reads the results only once the host has no current job. Device().Reset() has to come before a
 * start, because those flags outlive the test that set them. The last parts cover the program's
 * exit under a cooperative, a stubborn and a question-bound job, and a session job completed on
 * the test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "access/job_control.h"
#include "access_test_support.h"
#include "commands/access_jobs.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using access_test::FakeLink;
using access_test::WaitUntil;

// The fake instrument behind the test routines. Routines are plain
// functions, so it lives for the whole program: a thread left running by
// an exit test may still read it after its test has ended.
struct FakeDevice {
  // Raised once a waiting or asking routine is under way, so that a finish or abort from the test
  // meets a running job. QuickRoutine never raises it.
  std::atomic<bool> running{false};
  std::atomic<bool> finish{false};    // the waiting routine returns when set
  std::atomic<bool> stubborn{false};  // the waiting routine ignores aborts
  // Last thing the waiting and asking routines set; while it is false the routine is still inside.
  std::atomic<bool> returned{false};
  // The waiting routine reads this once, before its loop, so it has to be set before the start.
  std::atomic<int> result{0};
  std::atomic<int> runs{0};

  // Guards the saw fields below, which the job's thread writes and the test reads.
  std::mutex mutex;
  int sawAccessType = -1;
  int sawProtocolId = -1;
  int sawValue = -1;
  std::string sawPortName;
  std::size_t sawPoints = 0;
  // 99 also stands for a job without a trace, so an expected 0 proves both that a trace was there
  // and that it was empty.
  std::size_t sawTracePosition = 99;
  int sawCompMode = -1;
  int sawConnectAttempts = -1;
  bool sawUnattended = false;
  bool sawNotify = false;

  // Clears the flags but leaves the saw fields, which therefore hold the previous record until a
  // routine runs again. Call it only between jobs: putting finish back to false would keep a
  // routine that is still waiting in its loop.
  void Reset() {
    running = false;
    finish = false;
    stubborn = false;
    returned = false;
    result = 0;
    runs = 0;
  }
  // The routines call this before they replace job.points, so sawPoints counts the points that
  // came with the request.
  void Record(const AccessJob& job) {
    std::lock_guard lock(mutex);
    sawAccessType = job.accessType;
    sawProtocolId = job.protocolId;
    sawValue = job.value;
    sawPortName = job.portName;
    sawPoints = job.points.size();
    sawTracePosition = job.trace ? job.trace->Position() : 99;
    sawCompMode = job.settings.CompMode;
    sawConnectAttempts = job.connectAttempts;
    sawUnattended = job.unattended.has_value();
    sawNotify = job.notify != nullptr;
  }
};

// Built on first use; the language runs the initialisation once even if the test and a job thread
// arrive together.
FakeDevice& Device() {
  static FakeDevice device;
  return device;
}

// Opens its port, then runs until told to finish or aborted.
int WaitingRoutine(AccessJob& job) {
  FakeDevice& d = Device();
  d.Record(job);
  ++d.runs;
  if (job.port) job.port->Open(job.portName);
  // Raised after the record and the port's opening, so a test that has seen running can count on
  // both.
  d.running = true;
  int result = d.result;
  while (!d.finish) {
    // Abort is polled about once a millisecond. A stubborn routine skips the check and leaves only
    // through finish.
    if (!d.stubborn && JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      result = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Three points make an install visible. After a failure the job keeps the points of the request.
  if (result >= 0) job.points.assign(3, TrackPoint{});
  // Reported on every way out of the loop, so a job that outlived its user interface still tries
  // to reach it here.
  ReportStatus(job, "Routine done");
  d.returned = true;
  return result;
}

// Returns at once, so its completion can race the code that started it. The single point is what
// an installed track is recognised by.
int QuickRoutine(AccessJob& job) {
  FakeDevice& d = Device();
  d.Record(job);
  ++d.runs;
  job.points.assign(1, TrackPoint{});
  return d.result;
}

// Stands for a routine that runs out of memory; the exception has to be caught on the job's
// thread, since one that leaves a std::thread ends the program.
int ThrowingRoutine(AccessJob&) { throw std::bad_alloc(); }

// Stays inside WithJobUi until the question is answered and never looks at the abort flag, so an
// abort alone can't end it.
int AskingRoutine(AccessJob& job) {
  Device().running = true;
  WithJobUi(job, [](Ui& ui) { ui.AskYesNo("Continue ?", "Test question"); });
  Device().returned = true;
  return 0;
}

// The braces leave each cell not named here empty, and an empty cell is what "Unsupported access
// function" is tested with. The table is static because the host is given its address, and a
// detached job may outlast the test.
const JobTable& TestTable() {
  static const JobTable table = [] {
    JobTable t{};
    t[kReadTrack][kProtocolFlytec] = WaitingRoutine;
    t[kReadTrack][kProtocolGarminUsb] = QuickRoutine;
    t[kFlightList][kProtocolFlytec] = QuickRoutine;
    t[kReadWaypoints][kProtocolGarminSerial] = ThrowingRoutine;
    t[kEraseTracks][kProtocolMtk] = AskingRoutine;
    return t;
  }();
  return table;
}

// Drops what it is sent. The test only checks that the job carries a sink at all.
class RecordingSink final : public NotifySink {
 public:
  void Send(std::string_view) override {}
};

// A stand-in for the track install: the track arrives only when the job
// was not abandoned.
CompletionCallback InstallInto(AppState& state, std::atomic<int>* sawBusy = nullptr) {
  // Holds the state by reference, so it may run only while the state lives. Result 0 with the flag
  // at 1 installs the points; result 0 with the flag at 0 installs nothing and isn't counted as a
  // failure; result -1 sets LastJobFailed whatever the flag was.
  return [&state, sawBusy](AccessJob& job) {
    const int busy = TakeBusyFlag(job);
    if (sawBusy) *sawBusy = busy;
    if (job.result >= 0 && busy) state.track.points = std::move(job.points);
    if (job.result < 0) SetLastJobFailed(job);
  };
}

class JobControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, as a finish left over from the test before would let the waiting routine return
    // straight away.
    Device().Reset();
    link = std::make_shared<FakeLink::Log>();
    state.jobs.SetJobTable(&TestTable());
    // Waits inside the host are counted in job time, which this clock runs faster than real time,
    // so timeouts pass quickly.
    state.jobs.SetClock(std::make_shared<ScaledJobClock>(50));
    // The log is captured by value, so a link still in use keeps it alive.
    state.jobs.SetLinkFactory([log = link](const AccessJob&) { return std::make_unique<FakeLink>(log); });
    state.settings.PortName = "COM7";
  }
  // Also runs after a failed ASSERT, when the routine may still be waiting. The job has to be gone
  // before the fixture's state, user interface and clock are destroyed.
  void TearDown() override {
    Device().finish = true;
    EXPECT_TRUE(WaitUntil([&] { return !state.jobs.HasCurrentJob(); }));
  }

  // Asks for the cell that holds WaitingRoutine, so the test decides when the job ends.
  JobRequest Track(CompletionCallback callback = {}) {
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = kProtocolFlytec;
    r.callback = std::move(callback);
    return r;
  }
  bool Idle() { return WaitUntil([&] { return !state.jobs.HasCurrentJob(); }); }

  ScriptedUi ui;
  FixedClock clock;
  // Declared after ui and clock because it refers to them; members are destroyed in reverse order,
  // so it goes first.
  AppState state{ui, clock};
  std::shared_ptr<FakeLink::Log> link;
};

TEST_F(JobControlTest, RefusedStartsShowTheirTextAndLeaveNoJob) {
  struct Case {
    int accessType;
    int protocolId;
    const char* text;
  } cases[] = {
      {10, 0, "Bad access type"},
      {-1, 0, "Bad access type"},
      {kReadTrack, 20, "Bad protocol type"},
      {kReadTrack, -1, "Bad protocol type"},
      {kReadWaypoints, kProtocolLogIt, "Unsupported access function"},
      {kFlightList, kProtocolGarminSerial, "Unsupported access function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Drops the box of the previous case, so the count of one and index 0 below belong to this
    // case.
    ui.ClearRecords();
    JobRequest r;
    r.accessType = c.accessType;
    r.protocolId = c.protocolId;
    EXPECT_EQ(StartAccessJob(state, std::move(r)), -1);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, c.text);
    EXPECT_EQ(ui.Boxes()[0].caption, "GPS access");
    EXPECT_FALSE(state.jobs.HasCurrentJob());
    EXPECT_EQ(state.BusyFlag, 0);
  }
  // A refusal comes before any routine is entered.
  EXPECT_EQ(Device().runs, 0);
}

TEST_F(JobControlTest, ProgramTableAnswersUnsupportedUntilFamiliesArrive) {
  // Takes the test's table away; an empty cell must still give the refusal text and not a call
  // through a null pointer.
  state.jobs.SetJobTable(nullptr);
  JobRequest r;
  r.accessType = kReadWaypoints;
  r.protocolId = kProtocolLogIt;
  EXPECT_EQ(StartAccessJob(state, std::move(r)), -1);
  EXPECT_TRUE(ui.Saw("Unsupported access function"));
}

TEST_F(JobControlTest, FilledCellRunsItsRoutineWithWhatWasAsked) {
  auto sink = std::make_shared<RecordingSink>();
  state.jobs.SetNotifySink(sink);
  state.jobs.SetConnectAttempts(5);
  state.settings.CompMode = 1;
  // Planted, so that the 0 checked after the start shows that the start cleared it; the callback
  // below doesn't touch it.
  state.LastJobFailed = 1;
  // Moves the shared trace off position 0; the job must see it back at 0.
  state.jobs.trace().TraceText("left over from the last job");

  JobRequest r;
  r.accessType = kFlightList;
  r.protocolId = kProtocolFlytec;
  r.value = 57600;
  r.points.assign(2, TrackPoint{});
  // 99 means that the callback never ran. The routine's 7 has to come through unchanged, as a
  // result needn't be 0 to count as success.
  std::atomic<int> result{99};
  r.callback = [&](AccessJob& job) {
    result = job.result;
    ClearBusyFlag(job);
  };
  Device().result = 7;
  ASSERT_EQ(StartAccessJob(state, std::move(r)), 0);
  EXPECT_EQ(state.LastJobFailed, 0);
  ASSERT_TRUE(Idle());

  std::lock_guard lock(Device().mutex);
  EXPECT_EQ(Device().runs, 1);
  EXPECT_EQ(Device().sawAccessType, kFlightList);
  EXPECT_EQ(Device().sawProtocolId, kProtocolFlytec);
  EXPECT_EQ(Device().sawValue, 57600);
  EXPECT_EQ(Device().sawPortName, "COM7");
  EXPECT_EQ(Device().sawPoints, 2u);
  EXPECT_EQ(Device().sawTracePosition, 0u);
  EXPECT_EQ(Device().sawCompMode, 1);
  EXPECT_EQ(Device().sawConnectAttempts, 5);
  EXPECT_FALSE(Device().sawUnattended);
  EXPECT_TRUE(Device().sawNotify);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(JobControlTest, GarminUsbGetsNoPortNameAndAnUnattendedRunItsJob) {
  // Its mere presence makes the job unattended. The settings still say "COM7", so the empty port
  // name recorded below shows that the setting wasn't passed on.
  state.commandLineJob = std::make_unique<CommandLineJob>();
  JobRequest r;
  r.accessType = kReadTrack;
  r.protocolId = kProtocolGarminUsb;
  ASSERT_EQ(StartAccessJob(state, std::move(r)), 0);
  ASSERT_TRUE(Idle());
  std::lock_guard lock(Device().mutex);
  EXPECT_EQ(Device().sawPortName, "");
  EXPECT_TRUE(Device().sawUnattended);
}

TEST_F(JobControlTest, SecondStartIsRefusedAndTheRunningJobGoesOn) {
  std::atomic<int> callbacks{0};
  ASSERT_EQ(StartAccessJob(state, Track([&](AccessJob& job) {
              ++callbacks;
              ClearBusyFlag(job);
            })),
            0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));

  // This cell is filled, so the refusal can only be due to the job already running.
  JobRequest other;
  other.accessType = kFlightList;
  other.protocolId = kProtocolFlytec;
  EXPECT_EQ(StartAccessJob(state, std::move(other)), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Port/USB is being used");
  EXPECT_EQ(ui.Boxes()[0].caption, "GPS access");
  EXPECT_TRUE(state.jobs.HasCurrentJob());
  // A refused start must leave the flag alone: clearing it here would make the running job look
  // abandoned to its completion.
  EXPECT_EQ(state.BusyFlag, 1);
  EXPECT_EQ(Device().runs, 1);

  Device().finish = true;
  ASSERT_TRUE(Idle());
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(state.BusyFlag, 0);
}

TEST_F(JobControlTest, AbortWithoutJobSaysPortNotInUse) {
  EXPECT_EQ(AbortAccessJob(state), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Port not in use");
  EXPECT_EQ(ui.Boxes()[0].caption, "Abort GPS access");
}

TEST_F(JobControlTest, AbortEndsTheJobWithAFailure) {
  // -1 means nothing was posted, which keeps it apart from a posted failure, 0.
  std::atomic<int> posted{-1};
  ASSERT_EQ(StartAccessJob(state, Track(FlightListCompletion([&](bool s) { posted = s ? 1 : 0; }))), 0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
  EXPECT_EQ(AbortAccessJob(state), 0);
  ASSERT_TRUE(Idle());

  const auto history = ui.StatusHistory();
  // At least two, because the routine's own "Routine done" may follow. The first line comes from
  // the abort call, the second from the routine once it has noticed the abort.
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0], "Aborting transfer");
  EXPECT_EQ(history[1], "Transfer aborted");
  EXPECT_EQ(state.LastJobFailed, 1);
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_EQ(posted, 0);
  EXPECT_TRUE(ui.Boxes().empty());  // an abort is a status, not an error
  // The port the routine opened was closed with the job.
  std::lock_guard lock(link->mutex);
  EXPECT_FALSE(link->open);
  EXPECT_EQ(link->closes, 1);
}

TEST_F(JobControlTest, AbandonedJobInstallsNothing) {
  std::atomic<int> sawBusy{-1};
  // The routine succeeds with three points, so the cleared flag is the only thing that can keep
  // them out of the track.
  ASSERT_EQ(StartAccessJob(state, Track(InstallInto(state, &sawBusy))), 0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
  state.BusyFlag = 0;  // the Abort button clears it before it aborts
  Device().finish = true;
  ASSERT_TRUE(Idle());
  EXPECT_EQ(sawBusy, 0);
  EXPECT_TRUE(state.track.points.empty());
  EXPECT_EQ(state.LastJobFailed, 0);
}

// Success needs both a result of at least 0 and a flag still set. The result alone decides
// LastJobFailed: 0 abandoned posts failure but leaves it at 0, while -3 abandoned sets it to 1.
TEST_F(JobControlTest, FlightListCompletionOutcomes) {
  struct Case {
    int result;
    bool abandoned;
    int lastJobFailed;
    int success;
  } cases[] = {
      {0, false, 0, 1},
      {-1, false, 1, 0},  // a failed list is not reported as a completed transfer
      {0, true, 0, 0},
      {-3, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.result) + (c.abandoned ? " abandoned" : ""));
    // Without this, finish would still be set from the previous case, and the routine could
    // complete before an abandoned case clears BusyFlag.
    Device().Reset();
    Device().result = c.result;
    std::atomic<int> posted{-1};
    ASSERT_EQ(StartAccessJob(state, Track(FlightListCompletion([&](bool s) { posted = s ? 1 : 0; }))), 0);
    ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
    if (c.abandoned) state.BusyFlag = 0;
    Device().finish = true;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(state.LastJobFailed, c.lastJobFailed);
    EXPECT_EQ(posted, c.success);
    EXPECT_EQ(state.BusyFlag, 0);
  }
}

TEST_F(JobControlTest, QuickJobFindsBusyFlagSetInItsCompletion) {
  // BusyFlag is set before the thread exists; a starter that set it after
  // the start would lose this race now and then and either install nothing
  // or stay busy for ever.
  JobRequest base;
  base.accessType = kFlightList;
  base.protocolId = kProtocolFlytec;
  // Repeated because the wrong order would show only in some runs. From the second run on the
  // track already holds one point, so sawBusy is the real evidence for each run.
  for (int i = 0; i < 100; ++i) {
    std::atomic<int> sawBusy{-1};
    JobRequest r = base;
    r.callback = InstallInto(state, &sawBusy);
    ASSERT_EQ(StartAccessJob(state, std::move(r)), 0);
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sawBusy, 1) << "run " << i;
    ASSERT_EQ(state.BusyFlag, 0);
    ASSERT_EQ(state.track.points.size(), 1u);
  }
}

TEST_F(JobControlTest, JobWithoutCallbackIsGoneOnceBusyFlagClears) {
  JobRequest base;
  base.accessType = kFlightList;
  base.protocolId = kProtocolFlytec;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(StartAccessJob(state, base), 0) << "run " << i;
    // Waits for the flag and not for Idle(): the next start follows as soon as the flag drops, so
    // the host must have let go of the job by then.
    ASSERT_TRUE(WaitUntil([&] { return state.BusyFlag == 0; }));
  }
  EXPECT_TRUE(ui.Boxes().empty());  // never "Port/USB is being used"
}

TEST_F(JobControlTest, RoutineExceptionBecomesAFailedJob) {
  // Starts at 0, so -1 can only have come from the completion.
  std::atomic<int> result{0};
  JobRequest r;
  r.accessType = kReadWaypoints;
  r.protocolId = kProtocolGarminSerial;
  r.callback = [&](AccessJob& job) {
    result = job.result;
    ClearBusyFlag(job);
  };
  ASSERT_EQ(StartAccessJob(state, std::move(r)), 0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_TRUE(ui.Saw("Memory allocation error"));
}

TEST_F(JobControlTest, CompletionThatThrowsDoesNotLeaveTheProgramBusy) {
  // Throws before touching either flag, so both have to be settled by whoever called the
  // completion.
  ASSERT_EQ(StartAccessJob(state, Track([](AccessJob&) { throw std::bad_alloc(); })), 0);
  Device().finish = true;
  ASSERT_TRUE(Idle());
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_EQ(state.LastJobFailed, 1);
}

TEST_F(JobControlTest, WaitForJobEndJoinsAFinishedJob) {
  // With no job there is nothing to wait for, and the answer is true at once.
  EXPECT_TRUE(WaitForAccessJobEnd(state));
  ASSERT_EQ(StartAccessJob(state, Track(BusyClearCompletion)), 0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
  EXPECT_FALSE(WaitForAccessJobEnd(state));  // still running after 2000 ms of job time
  Device().finish = true;
  EXPECT_TRUE(WaitForAccessJobEnd(state));
  EXPECT_FALSE(state.jobs.HasCurrentJob());
  EXPECT_EQ(state.BusyFlag, 0);
}

// --- the program's end ---

// An unattended step ends the program from its completion; the job is
// then only being released, and nothing reports an abort.
TEST_F(JobControlTest, ExitAfterTheCompletionRanAbortsNothing) {
  // Real time, so the wait for the job's end outlasts its completion.
  state.jobs.SetClock(std::make_shared<SteadyJobClock>());
  std::atomic<bool> completed{false};
  // Clears the flag and then lingers for 100 ms, so the exit below meets a job that is still
  // current although its completion has done its work.
  ASSERT_EQ(StartAccessJob(state, Track([&](AccessJob& job) {
              ClearBusyFlag(job);
              completed = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            })),
            0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
  Device().finish = true;
  ASSERT_TRUE(WaitUntil([&] { return completed.load(); }));
  ASSERT_TRUE(state.jobs.HasCurrentJob());
  EXPECT_TRUE(EndAccessJobsAtExit(state));
  for (const std::string& s : ui.StatusHistory()) EXPECT_NE(s, "Aborting transfer");
}

TEST_F(JobControlTest, ExitAbortsAndJoinsACooperativeJob) {
  std::atomic<int> sawBusy{-1};
  ASSERT_EQ(StartAccessJob(state, Track(InstallInto(state, &sawBusy))), 0);
  ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
  // Clears BusyFlag, aborts and waits for the end. The routine polls for aborts, so it returns
  // within the wait, and the completion still runs but finds the flag at 0.
  EXPECT_TRUE(EndAccessJobsAtExit(state));
  EXPECT_TRUE(Device().returned);
  EXPECT_FALSE(state.jobs.HasCurrentJob());
  EXPECT_EQ(sawBusy, 0);  // cleared before the abort: nothing installed into a closing program
  EXPECT_TRUE(state.track.points.empty());
  EXPECT_EQ(state.BusyFlag, 0);
  EXPECT_EQ(ui.StatusHistory().front(), "Aborting transfer");
}

// A job that ignores the abort outlives the state it was started from.
TEST(JobControlExit, StubbornJobIsDetachedAndTouchesNothingFreed) {
  Device().Reset();
  Device().stubborn = true;
  auto link = std::make_shared<FakeLink::Log>();
  std::atomic<bool> callbackRan{false};
  // Watches the host without keeping it alive, so its expiry marks the moment the detached job has
  // let go of everything.
  std::weak_ptr<JobHost> host;
  {
    // On the heap, so the test can free both while the job still runs; the state goes first
    // because it refers to the user interface.
    auto ui = std::make_unique<ScriptedUi>();
    FixedClock clock;
    auto state = std::make_unique<AppState>(*ui, clock);
    state->jobs.SetJobTable(&TestTable());
    state->jobs.SetClock(std::make_shared<ScaledJobClock>(50));
    state->jobs.SetLinkFactory([link](const AccessJob&) { return std::make_unique<FakeLink>(link); });
    JobRequest r;
    r.accessType = kReadTrack;
    r.protocolId = kProtocolFlytec;
    // Refers to a local of the test and must not be called once the job has been detached.
    r.callback = [&callbackRan](AccessJob&) { callbackRan = true; };
    ASSERT_EQ(StartAccessJob(*state, std::move(r)), 0);
    ASSERT_TRUE(WaitUntil([] { return Device().running.load(); }));
    host = state->jobs.host();

    // True although the routine is still running: the caller may now destroy the state, since the
    // job no longer reaches it.
    EXPECT_TRUE(EndAccessJobsAtExit(*state));
    EXPECT_FALSE(Device().returned);
    state.reset();
    ui.reset();
  }
  // The user interface and the state are gone; the job now reports, ends
  // and releases (under the address sanitizer any touch of them fails).
  Device().finish = true;
  ASSERT_TRUE(WaitUntil([&] { return host.expired(); }));
  EXPECT_TRUE(Device().returned);
  EXPECT_FALSE(callbackRan);
  // The port is closed even when a detached job ends by itself.
  std::lock_guard lock(link->mutex);
  EXPECT_FALSE(link->open);
}

// A user interface whose question does not return until the test says so.
class BlockingUi final : public Ui {
 public:
  // Set on the job's thread once it is inside the question, which is when the exit has to be
  // tried.
  std::atomic<bool> asked{false};
  std::atomic<bool> answer{false};

  void SetStatusLine(std::string_view) override {}
  void SetProductLine(std::string_view) override {}

 protected:
  void PresentBox(BoxKind, const std::string&, const std::string&) override {}
  // Holds the calling job thread here until answer is set, then hands back keep unchanged.
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keep) override {
    asked = true;
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return keep;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest&) override { return {}; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }
};

TEST(JobControlExit, JobInsideAQuestionKeepsTheStateAlive) {
  Device().Reset();
  // Outside the inner block, so that they outlive the state that refers to them.
  BlockingUi ui;
  FixedClock clock;
  std::weak_ptr<JobHost> host;
  {
    AppState state(ui, clock);
    state.jobs.SetJobTable(&TestTable());
    state.jobs.SetClock(std::make_shared<ScaledJobClock>(50));
    JobRequest r;
    r.accessType = kEraseTracks;
    r.protocolId = kProtocolMtk;
    ASSERT_EQ(StartAccessJob(state, std::move(r)), 0);
    ASSERT_TRUE(WaitUntil([&] { return ui.asked.load(); }));
    host = state.jobs.host();
    // The question still holds the user interface: the caller learns that
    // the state must not be torn down under it.
    EXPECT_FALSE(EndAccessJobsAtExit(state));
    // Lets the routine leave the question; the state may go out of scope only after the wait below
    // has seen the job release the host.
    ui.answer = true;
    // Only the framework itself still holds the host once the job is gone.
    ASSERT_TRUE(WaitUntil([&] { return host.use_count() == 1; }));
  }
  EXPECT_TRUE(Device().returned);
}

// --- a network session's job ---

class FakeSession final : public JobSession {
 public:
  void Send(std::string_view message) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(message);
  }
  void JobEnded() override { ended = true; }
  std::mutex mutex;
  std::vector<std::string> messages;
  bool ended = false;
};

TEST_F(JobControlTest, SessionJobReportsToItsClientAndLeavesTheProgramAlone) {
  JobRequest r;
  r.accessType = kReadTrack;
  r.protocolId = kProtocolFlytec;
  // Only makes the job. No thread is started, so the calls below run in a fixed order on this
  // thread.
  auto job = state.jobs.NewJob(state.settings, nullptr, std::move(r));
  auto session = std::make_shared<FakeSession>();
  // Attached before the first report, so that all of them go to the client and none to the
  // program's window.
  job->session = session;
  state.BusyFlag = 1;  // an interactive job's flag, not the session's

  ReportProduct(*job, "");
  ReportStatus(*job, "Product data read");
  ReportError(*job, "COM port read error", "Reading product data");
  CompleteAccessJob(*job, 0);

  // An empty product line is still sent, leaving the blank after its keyword. In an error the
  // caption comes first and the text follows on a new line, the reverse of the argument order.
  EXPECT_EQ(session->messages, (std::vector<std::string>{"$Kestrix Product ", "$Kestrix Status Product data read",
                                                         "$Kestrix Error Reading product data\nCOM port read error"}));
  EXPECT_TRUE(session->ended);
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_TRUE(ui.StatusHistory().empty());
  EXPECT_EQ(state.BusyFlag, 1);
  state.BusyFlag = 0;
}

}  // namespace
}  // namespace kx
