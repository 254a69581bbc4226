// The device commands of the main window: each item starts the job its row
// names, through the job framework; their refusals before a job starts; the
// airspace download's install; and a real download from the simulated
// Flytec instrument.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"
#include "shell/command_table.h"
#include "shell/desktop_commands.h"
#include "shell/desktop_device_jobs.h"
#include "shell/desktop_test_support.h"
#include "state/app_state.h"
#include "track_files/kml_test_support.h"
#include "waypoints/waypoint_list.h"

namespace kx {
namespace {

using device_test::DeviceRig;
using shell_test::FakeWindow;

// What the test routine saw of each job.
struct SeenJob {
  // The -1 defaults cannot pass for a recorded job: table rows with a negative access type start
  // none, so a real job carries 0 or more.
  int accessType = -1;
  int protocolId = -1;
  int value = -1;
  std::string portName;
  std::vector<std::string> comments;      // of the waypoints it was given
  std::vector<std::string> selectedCtrs;  // names of the selected airspaces it was given
  std::size_t ctrCount = 0;
};

// Routines are plain functions, so what they see lives for the program.
struct Recorder {
  // Guards the job list, which the routine fills from inside a job while the test reads it from
  // its own side.
  std::mutex mutex;
  std::vector<SeenJob> jobs;
  std::atomic<int> result{0};
  AirspaceList deliver;  // what an airspace download brings

  // The recorder is shared by the tests of this file, so a test resets it before it starts a job.
  // Otherwise it would count another test's jobs or inherit its result of -1.
  void Reset() {
    std::lock_guard lock(mutex);
    jobs.clear();
    result = 0;
    deliver.clear();
  }
  // Hands out a copy, so the test can look through the jobs without holding the lock.
  std::vector<SeenJob> Jobs() {
    std::lock_guard lock(mutex);
    return jobs;
  }
};
Recorder& Rec() {
  static Recorder r;
  return r;
}

// Copies out what the job carries, then returns the result the test has set. The copy is needed
// because the test looks at it after the job has ended.
int RecordingRoutine(AccessJob& job) {
  Recorder& r = Rec();
  std::lock_guard lock(r.mutex);
  SeenJob s;
  s.accessType = job.accessType;
  s.protocolId = job.protocolId;
  s.value = job.value;
  s.portName = job.portName;
  for (const Waypoint& w : job.waypoints) s.comments.emplace_back(w.Comment());
  // The job brings the whole list with a flag on the chosen rows. With "Alpha" and "Beta" and row
  // 1 selected, this keeps {"Beta"} while the count below is 2.
  for (const CtrRecord& c : job.airspaces) {
    if (c.selected) s.selectedCtrs.push_back(c.name);
  }
  s.ctrCount = job.airspaces.size();
  r.jobs.push_back(std::move(s));
  // Comes after the count was taken, so ctrCount tells what the job was given and not what it
  // delivers. The list is replaced whatever the result is, which lets a test deliver airspaces and
  // still fail the job.
  if (job.accessType == kReadCtr) job.airspaces = r.deliver;
  return r.result;
}

// Every cell filled with the recording routine.
const JobTable& RecordingTable() {
  // The table is handed to the jobs by address, so it is a static that outlives each Bench using
  // it.
  static const JobTable table = [] {
    JobTable t{};
    for (auto& row : t) row.fill(RecordingRoutine);
    return t;
  }();
  return table;
}

// No family has a routine.
const JobTable& EmptyTable() {
  static const JobTable table{};
  return table;
}

Waypoint MakeWaypoint(const char* id, const char* comment) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  return w;
}

// Builds a one-circle airspace. Shape and place are the same for each, so a test can tell them
// apart by name alone.
CtrRecord Airspace(const std::string& name) {
  CtrRecord c;
  c.name = name;
  CtrSegment s;
  s.kind = CtrSegmentKind::Circle;
  s.centre = {46.5, 8.25};
  s.radius = 1000;
  c.segments.push_back(s);
  return c;
}

// A state whose jobs run the given table, with two waypoints and two
// airspaces to send.
struct Bench {
  explicit Bench(const JobTable& table) : rig("COM9", 1) {
    rig.state.jobs.SetJobTable(&table);
    rig.state.waypoints = {MakeWaypoint("WP1", "Hill"), MakeWaypoint("WP2", "Lake")};
    rig.state.airspaces = {Airspace("Alpha"), Airspace("Beta")};
  }
  // A job started here may still be running on return. Tests that expect one call WaitForEnd
  // before they look at the results.
  void Run(int id) { RunDesktopCommand(rig.state, window, id); }

  DeviceRig rig;
  FakeWindow window;
};

// Walks the command table itself, so a device row added later is checked without a change here. A
// row whose access type needs some preparation must get a case in the switch.
TEST(DesktopDeviceJobs, EveryDeviceItemStartsTheJobItsRowNames) {
  // The comment an upload sends for "WP1"/"Hill" in each name mode.
  const char* sent[] = {"Hill", "Hill", "WP1 Hill", "WP1"};
  int rows = 0;
  for (const CommandRow& row : DesktopCommandTable()) {
    if (row.accessType < 0) continue;
    ++rows;
    SCOPED_TRACE(row.text);
    Rec().Reset();
    Bench b(RecordingTable());
    AppState& state = b.rig.state;
    // Sets up what a command demands before it starts its job: uploads need the matching view and
    // a selection, erasing needs a Yes. The answer is queued ahead because the question comes up
    // during Run.
    switch (row.accessType) {
      case kWriteWaypoints:
      case kWriteWaypointsAsTrack:
        state.viewMode = kViewWaypoints;
        b.window.selection = {0};
        break;
      case kUploadCtr:
        state.viewMode = kViewCtr;
        // Row 1 and not row 0, so that a command which ignored the selection and took the first
        // airspace would be noticed.
        b.window.selection = {1};
        break;
      case kEraseTracks:
        b.rig.ui.QueueAnswer(kIdYes);
        break;
      default:
        break;
    }
    b.Run(row.id);
    ASSERT_TRUE(b.rig.WaitForEnd());
    EXPECT_EQ(b.rig.Errors(), "");
    const auto jobs = Rec().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const SeenJob& job = jobs.front();
    EXPECT_EQ(job.accessType, row.accessType);
    EXPECT_EQ(job.protocolId, row.protocolId);
    EXPECT_EQ(job.value, row.value);
    // The USB protocol has no serial port, so its jobs must carry an empty name even though the
    // rig is set to COM9.
    EXPECT_EQ(job.portName, row.protocolId == kProtocolGarminUsb ? "" : "COM9");
    if (row.accessType == kWriteWaypoints) {
      // The row's name mode is the index into sent, so it must lie between 0 and 3. Mode 2 turns
      // "WP1" and "Hill" into "WP1 Hill", mode 3 sends "WP1" alone. One entry also shows that the
      // unselected "Lake" stayed out.
      EXPECT_EQ(job.comments, std::vector<std::string>{sent[row.nameMode]});
    } else if (row.accessType == kWriteWaypointsAsTrack) {
      EXPECT_EQ(job.comments, std::vector<std::string>{"Hill"});
    } else {
      EXPECT_TRUE(job.comments.empty());
    }
    if (row.accessType == kUploadCtr) {
      EXPECT_EQ(job.selectedCtrs, std::vector<std::string>{"Beta"});
      EXPECT_EQ(job.ctrCount, 2u) << "the routines pick the selected ones from the whole list";
    }
    EXPECT_EQ(state.BusyFlag.load(), 0);
  }
  // Without a lower bound the test would pass on a table with no device rows, as the loop would
  // check nothing.
  EXPECT_GT(rows, 60);
}

TEST(DesktopDeviceJobs, AFamilyWithoutItsRoutinesAnswersUnsupportedAccessFunction) {
  const struct {
    int id;
    int view;
    int answer;  // to a question before the job, 0: none
  } cases[] = {
      {cmd::kReadGarmin, kViewTracklog, 0},   {cmd::kReadAscent, kViewWaypoints, 0},
      {cmd::kReadWptsGarmin, kViewTracklog, 0}, {cmd::kSendWptsFlymasterId, kViewWaypoints, 0},
      {cmd::kSendCtrGarmin, kViewCtr, 0},     {cmd::kReadCtrFlytec, kViewCtr, 0},
      {cmd::kMtkErase115200, kViewTracklog, kIdYes}, {cmd::kLogItReadData, kViewTracklog, 0},
      {cmd::kGarminWptsAsLogUsb, kViewWaypoints, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FindCommand(c.id)->text);
    Bench b(EmptyTable());
    b.rig.state.viewMode = c.view;
    b.window.selection = {0};
    // An unanswered question counts as No and would end the erase before it reached the missing
    // routine.
    if (c.answer) b.rig.ui.QueueAnswer(c.answer);
    b.Run(c.id);
    // There is no wait here: the start fails inside the command, so the error is there as soon as
    // Run returns.
    EXPECT_EQ(b.rig.Errors(), "GPS access: Unsupported access function");
    EXPECT_EQ(b.rig.ErrorCount(), 1);
    EXPECT_EQ(b.rig.state.BusyFlag.load(), 0);
    EXPECT_FALSE(b.rig.state.jobs.HasCurrentJob());
    // A failed start must not switch lists. The Ascent read, for one, is run from the waypoint
    // view and has to stay there.
    EXPECT_EQ(b.rig.state.viewMode, c.view);
  }

  // The read cleared the track log before the start failed: the list is
  // reloaded so it does not show the old rows.
  Bench b(EmptyTable());
  b.rig.state.track.points = kmltest::LineFlight(10);
  // No answer is queued, so the track is marked as saved and the read has to clear it without a
  // question.
  b.rig.state.source.TrackSaved = 1;
  b.Run(cmd::kReadGarmin);
  EXPECT_EQ(b.rig.Errors(), "GPS access: Unsupported access function");
  EXPECT_TRUE(b.rig.state.track.empty());
  // Compares the whole call list, so a second reload or another window call would fail the test
  // too.
  EXPECT_EQ(b.window.calls, std::vector<std::string>{"LoadView"});
}

TEST(DesktopDeviceJobs, AReadFromTheQuickButtonsRowLandsTheInstrumentsFlightInTheTrackLog) {
  sim::FlytecConfig config;
  config.recordings.push_back(flytec_test::Recording("tri.igc"));
  flytec_test::FlytecRig rig(std::move(config));
  FakeWindow window;
  // Queued before the command runs: picks the first entry, the one recording, when the job offers
  // its choice.
  rig.ui.QueueChoice({0});
  RunDesktopCommand(rig.state, window, cmd::kReadCompeo);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  flytec_test::ExpectPointsAreFixes(rig.state.track.points, flytec_test::FixesOf(flytec_test::ReadIgc("tri.igc")),
                                    "tri.igc");
  // The item is the Compeo's, but the source is noted under the Flytec protocol and the model name
  // tells the instrument.
  EXPECT_EQ(rig.state.source.protocol, kProtocolFlytec);
  EXPECT_EQ(rig.state.source.DeviceModel, "Compeo+");
  EXPECT_EQ(rig.state.viewMode, kViewTracklog);
}

TEST(DesktopDeviceJobs, AirspaceUploadsNeedASelectionAndNamesTheFlytecCanTellApart) {
  // kCut is for names that differ in full but not once shortened, kEqual for names that are the
  // same as they stand.
  const char* kCut = "One or more of the selected CTRs have equal\r\nnames after limiting the length to fit the GPS";
  const char* kEqual = "One or more of the selected CTRs have equal names";
  const struct {
    std::vector<std::string> names;
    std::vector<int> selected;
    int id;
    const char* refusal;  // nullptr: the job starts
  } cases[] = {
      {{"Alpha", "Beta"}, {}, cmd::kSendCtrFlytec, "No CTR(s) selected"},
      {{"Alpha", "Beta"}, {}, cmd::kSendCtrGarmin, "No CTR(s) selected"},
      {{"Zone", "Zone"}, {0, 1}, cmd::kSendCtrCompeo, kEqual},
      {{"Lake Geneva TMA 1 east", "Lake Geneva TMA 1 west"}, {0, 1}, cmd::kSendCtrFlytec, kCut},
      {{"Lake Geneva TMA 1", "Lake Geneva TMA 1 west"}, {0, 1}, cmd::kSendCtrFlytec, kCut},
      {{"Lake Geneva TMA 1 east", "Lake Geneva TMA 2 west"}, {0, 1}, cmd::kSendCtrFlytec, nullptr},
      {{"Zone", "Zone", "Other"}, {0, 2}, cmd::kSendCtrFlytec, nullptr},
      {{"Zone", "Zone"}, {0, 1}, cmd::kSendCtrGarmin, nullptr},
  };
  // In the Lake Geneva cases the 17th character decides. "Lake Geneva TMA 1" is 17 long, so "east"
  // and "west" behind it are lost and the names collide, while "TMA 2" still differs. Equal names
  // matter just among the selected rows, and the Garmin upload accepts them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front() + " / " + c.names[1]);
    Rec().Reset();
    Bench b(RecordingTable());
    b.rig.state.airspaces.clear();
    for (const auto& n : c.names) b.rig.state.airspaces.push_back(Airspace(n));
    b.rig.state.viewMode = kViewCtr;
    b.window.selection = c.selected;
    b.Run(c.id);
    // Holds for the refused cases as well, where no job was started and there is nothing to wait
    // for.
    ASSERT_TRUE(b.rig.WaitForEnd());
    if (c.refusal) {
      EXPECT_EQ(b.rig.Errors(), std::string("Upload CTR: ") + c.refusal);
      EXPECT_TRUE(Rec().Jobs().empty());
    } else {
      EXPECT_EQ(b.rig.Errors(), "");
      EXPECT_EQ(Rec().Jobs().size(), 1u);
    }
  }
  Bench b(RecordingTable());
  // The view is still the track log, so row 0 is no airspace and must not be taken for "Alpha".
  b.window.selection = {0};
  b.Run(cmd::kSendCtrFlytec);
  EXPECT_EQ(b.rig.Errors(), "Upload CTR: Incorrect view mode") << "the selection is of another list";
}

TEST(DesktopDeviceJobs, AnAirspaceDownloadReplacesTheListOnlyWhenItSucceeded) {
  Rec().Reset();
  // Set after Reset, which empties the list to deliver.
  Rec().deliver = {Airspace("Delivered")};
  Bench b(RecordingTable());
  b.Run(cmd::kReadCtrFlytec);
  ASSERT_TRUE(b.rig.WaitForEnd());
  ASSERT_EQ(b.rig.state.airspaces.size(), 1u);
  EXPECT_EQ(b.rig.state.airspaces.front().name, "Delivered");
  EXPECT_EQ(b.rig.state.viewMode, kViewCtr);

  Rec().Reset();
  Rec().deliver = {Airspace("Half")};
  // The routine puts "Half" into its job and then fails, like a download that broke off. The two
  // airspaces of the bench must survive, and the view must not change.
  Rec().result = -1;
  Bench failed(RecordingTable());
  failed.Run(cmd::kReadCtrCompeo);
  ASSERT_TRUE(failed.rig.WaitForEnd());
  ASSERT_EQ(failed.rig.state.airspaces.size(), 2u);
  EXPECT_EQ(failed.rig.state.airspaces.front().name, "Alpha");
  EXPECT_EQ(failed.rig.state.viewMode, kViewTracklog);
  // Takes the -1 and the delivered list away again, so they do not reach the next test.
  Rec().Reset();
}

TEST(DesktopDeviceJobs, ErasingAsksFirstAndSendingWaypointsAsALogNeedsASelection) {
  Rec().Reset();
  Bench b(RecordingTable());
  b.Run(cmd::kAscentErase);  // the question is answered No
  ASSERT_TRUE(b.rig.WaitForEnd());
  EXPECT_TRUE(Rec().Jobs().empty());
  const auto asked = b.rig.ui.Records();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().kind, "yesno");
  EXPECT_EQ(asked.front().text, "Are you sure ?");
  EXPECT_EQ(asked.front().caption, "Erase Track Log(s)");

  b.rig.state.viewMode = kViewWaypoints;
  b.Run(cmd::kGarminWptsAsLog);
  EXPECT_EQ(b.rig.Errors(), "Upload wpts. as a track log: No waypoints selected");
  // A selection left over from a longer list: row 0 is selected but no longer exists, and the
  // command must refuse it too.
  b.rig.state.waypoints.clear();
  b.window.selection = {0};
  b.Run(cmd::kGarminWptsAsLog);
  // Counts both refusals of this bench. The erase answered with No added no error.
  EXPECT_EQ(b.rig.ErrorCount(), 2);
  EXPECT_TRUE(Rec().Jobs().empty());
}

}  // namespace
}  // namespace kx
