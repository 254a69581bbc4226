// The main window's commands run on the state object with a fake window:
// their refusals, the view switching, the options and their check marks,
// the title, the commands not built yet, and the saves that run off the
// user interface thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "access/debug_trace.h"
#include "commands/track_file_commands.h"
#include "core/clock.h"
#include "shell/command_table.h"
#include "shell/desktop_commands.h"
#include "shell/desktop_test_support.h"
#include "shell/flight_statistics.h"
#include "state/app_state.h"
#include "track_files/kml_test_support.h"
#include "ui/guards.h"
#include "ui/scripted_ui.h"

namespace kx {

namespace {

using shell_test::FakeWindow;

// 2007-08-10 12:34:56 UTC, in seconds since 1970.
constexpr std::int64_t kMoment = 1186749296;

// GoogleTest builds a new fixture for each test, so settings, loaded data, recorded boxes and the
// temporary folder start fresh every time. Within one test the records in ui and the calls in
// window pile up until the test clears them, so an expectation on a whole list also covers the
// steps before it.
class DesktopCommands : public ::testing::Test {
 protected:
  void Run(int id) { RunDesktopCommand(state, window, id); }

  // Every box and question, as "kind caption: text".
  std::vector<std::string> Shown() const {
    // The list keeps the order in which things were shown. Comparing it with a one-element vector
    // therefore proves both the text and that nothing else was shown.
    std::vector<std::string> all;
    for (const auto& r : ui.Records()) all.push_back(r.kind + " " + r.caption + ": " + r.text);
    return all;
  }

  // A downloaded flight in the track log, saved already.
  void Flight(int points = 300) {
    // Tests that need an unsaved flight set TrackSaved back to 0 after this call. The download
    // time comes from the fixed clock and is not the time of the points, which start at 10:00:00.
    state.track.points = kmltest::LineFlight(points);
    state.source.TrackSaved = 1;
    state.source.GRecordAllowed = 1;
    state.source.TimesAreUtc = 1;
    state.source.HasPressureAltitude = 1;
    state.source.DeviceDescription = "COMPEO+ 1234567 1.25";
    state.source.DownloadTime = clock.UtcCalendar();
  }
  // The selection holds row indexes from 0 up to the number of points less one. Load the flight
  // first: with an empty track log this selects nothing.
  void SelectAllPoints() {
    window.selection.clear();
    for (int i = 0; i < static_cast<int>(state.track.points.size()); ++i) window.selection.push_back(i);
  }
  // The mode is kept twice, as a stored setting and as a working value in state.competition, and
  // both are set here so that they agree. The folder points into the temporary directory, so
  // competition saves land where FilesEndingIn looks.
  void CompetitionMode() {
    state.settings.CompMode = 1;
    state.competition.mode = true;
    state.competition.folder = folder.Path();
    state.competition.timeStart = 0;
  }
  std::vector<std::string> FilesEndingIn(const std::string& extension) const {
    std::vector<std::string> out;
    for (const auto& n : folder.Names()) {
      // The length test must come first. The sizes are unsigned, so for a name shorter than the
      // extension the subtraction would wrap round and compare would throw. A name that is nothing
      // but the extension is not counted.
      if (n.size() > extension.size() && n.compare(n.size() - extension.size(), extension.size(), extension) == 0) {
        out.push_back(n);
      }
    }
    return out;
  }

  kmltest::TempDir folder;
  ScriptedUi ui;
  FixedClock clock{kMoment};
  // The state is built from ui and clock, so both have to be declared above it. Members are
  // constructed in declaration order and destroyed in reverse.
  AppState state{ui, clock};
  FakeWindow window;
};

// The busy check has to win over every other reason to refuse. Each row gives the view to start
// from and the caption expected on the box. Asking for the track log view while it is already
// shown is refused too.
TEST_F(DesktopCommands, WhileAJobRunsEveryDataCommandIsRefusedOnceWithItsCaption) {
  const struct {
    int id;
    int view;
    const char* caption;
  } cases[] = {
      {cmd::kReadGarmin, kViewTracklog, "Download track log"},
      {cmd::kReadFlymaster, kViewWaypoints, "Download track log"},
      {cmd::kReadWptsFlytec, kViewTracklog, "Download waypoints"},
      {cmd::kSendWptsFlytecName, kViewWaypoints, "Upload waypoints"},
      {cmd::kSendCtrFlytec, kViewCtr, "Upload CTR"},
      {cmd::kReadCtrFlytec, kViewCtr, "Download CTR"},
      {cmd::kAscentErase, kViewTracklog, "Erase track log"},
      {cmd::kMtkErase38400, kViewTracklog, "Erase track log"},
      {cmd::kLogItReadData, kViewTracklog, "Read product data"},
      {cmd::kGarminWptsAsLog, kViewWaypoints, "Upload wpts. as a track log"},
      {cmd::kViewWaypoints, kViewTracklog, "Change view mode"},
      {cmd::kViewTracklog, kViewTracklog, "Change view mode"},
      {cmd::kSelectAll, kViewTracklog, "Select all items"},
      {cmd::kListLarge, kViewTracklog, "Set list size"},
      {cmd::kSaveLog, kViewTracklog, "Get flight statistics"},
      {cmd::kSaveIgc, kViewTracklog, "Write IGC track log file"},
      {cmd::kSaveAnimation, kViewTracklog, "Save track animation file"},
      {cmd::kCopyTrack, kViewTracklog, "Copy track to clip board"},
      {cmd::kOpenLog, kViewTracklog, "Read track log file"},
      {cmd::kSavePilotListCsv, kViewPilotList, "Save pilot list"},
      {cmd::kDeleteWaypoints, kViewWaypoints, "Delete waypoint(s)"},
      {cmd::kDeleteCtrs, kViewCtr, "Edit CTR"},
  };
  // Data and a selection are loaded so that being busy is the only reason left to refuse. With an
  // empty track log, for example, the statistics command would stay silent and its row would fail.
  Flight(20);
  state.waypoints.resize(2);
  state.airspaces.resize(2);
  window.selection = {0, 1};
  // The flag is set by hand without starting a job, so a current job found in the loop could only
  // be one that a refused command had started.
  state.BusyFlag = 1;
  for (const auto& c : cases) {
    ui.ClearRecords();
    window.calls.clear();
    state.viewMode = c.view;
    Run(c.id);
    EXPECT_EQ(Shown(), std::vector<std::string>{std::string("error ") + c.caption + ": Busy GPS driver"})
        << FindCommand(c.id)->text;
    EXPECT_TRUE(window.calls.empty()) << FindCommand(c.id)->text;
    EXPECT_EQ(state.viewMode, c.view);
    EXPECT_EQ(state.track.points.size(), 20u);
    EXPECT_EQ(state.waypoints.size(), 2u);
    EXPECT_EQ(state.airspaces.size(), 2u);
    EXPECT_FALSE(state.jobs.HasCurrentJob());
  }
  // The competition save has its own caption.
  CompetitionMode();
  // The view is still the CTR view from the last row, in which a competition save is otherwise
  // refused with "Incorrect view mode". Expecting only the busy text shows that the busy check
  // comes before the view check.
  ui.ClearRecords();
  Run(cmd::kSaveLog);
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Save log for competition: Busy GPS driver"});
  EXPECT_TRUE(window.calls.empty());
  state.BusyFlag = 0;
}

TEST_F(DesktopCommands, ViewsSwitchOnlyWhenAskedAndTheMenuForcesAReload) {
  ASSERT_EQ(state.viewMode, kViewTracklog);
  // ShowView returns 0 both when it switches and when there is nothing to do, and -1 when it is
  // refused. The last argument forces a reload of the view that is already shown.
  EXPECT_EQ(ShowView(state, window, kViewTracklog, false), 0);
  EXPECT_TRUE(window.calls.empty()) << "the view shown already is left alone";
  EXPECT_EQ(ShowView(state, window, kViewTracklog, true), 0);
  EXPECT_EQ(window.calls, std::vector<std::string>{"LoadView"});

  // The CTR view is listed twice in a row on purpose: the second time it is already shown, and the
  // menu command must still reload it. The last row returns to the track log, which the busy part
  // below relies on.
  const struct {
    int id;
    int mode;
  } menu[] = {{cmd::kViewWaypoints, kViewWaypoints},
              {cmd::kViewPilotList, kViewPilotList},
              {cmd::kViewCtr, kViewCtr},
              {cmd::kViewCtr, kViewCtr},
              {cmd::kViewTracklog, kViewTracklog}};
  for (const auto& m : menu) {
    window.calls.clear();
    Run(m.id);
    EXPECT_EQ(state.viewMode, m.mode);
    EXPECT_EQ(window.calls, std::vector<std::string>{"LoadView"}) << m.id;
  }

  state.BusyFlag = 1;
  window.calls.clear();
  EXPECT_EQ(ShowView(state, window, kViewCtr, false), -1);
  // The busy check runs before the shortcut for the view already shown, so this returns -1 where
  // the same call returned 0 at the start of the test.
  EXPECT_EQ(ShowView(state, window, kViewTracklog, false), -1) << "refused even for the view shown";
  EXPECT_EQ(state.viewMode, kViewTracklog);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"error Change view mode: Busy GPS driver",
                                               "error Change view mode: Busy GPS driver"}));
  state.BusyFlag = 0;
}

TEST_F(DesktopCommands, OptionsFlipTheirSettingsAndTheirCheckMarksFollow) {
  const struct {
    int id;
    std::int32_t Settings::*setting;
  } toggles[] = {
      {cmd::kLogFilter, &Settings::LogFilter},
      {cmd::kTimestampFilter, &Settings::TimestampFilter},
      {cmd::kDownloadFilter, &Settings::DownloadFilter},
      {cmd::kFlymasterPwrOff, &Settings::FlymasterPwrOff},
      {cmd::kAddIgcToCompOut, &Settings::AddIgcToCompOut},
  };
  // Each option is run twice, so it is seen going both ways and ends where it began. The start
  // value is read and not assumed, which keeps the loop valid if a default changes. Settings are
  // integers, so they are compared as zero or not zero.
  for (const auto& t : toggles) {
    SCOPED_TRACE(FindCommand(t.id)->text);
    EXPECT_TRUE(FindCommand(t.id)->checkable);
    const std::int32_t start = state.settings.*t.setting;
    EXPECT_EQ(CommandChecked(state, t.id), start != 0);
    Run(t.id);
    EXPECT_EQ(state.settings.*t.setting != 0, start == 0);
    EXPECT_EQ(CommandChecked(state, t.id), start == 0);
    Run(t.id);
    EXPECT_EQ(state.settings.*t.setting != 0, start != 0);
    EXPECT_EQ(CommandChecked(state, t.id), start != 0);
  }
  // The competition save reads its working value, which moves along.
  Run(cmd::kAddIgcToCompOut);
  EXPECT_TRUE(state.competition.addIgcToOutput);

  // The Garmin options are not kept between runs: check on, power off off.
  EXPECT_TRUE(CommandChecked(state, cmd::kGarminUsbCheckWpts));
  EXPECT_FALSE(CommandChecked(state, cmd::kGarminPowerOff));
  Run(cmd::kGarminUsbCheckWpts);
  Run(cmd::kGarminPowerOff);
  EXPECT_FALSE(state.garminUsbCheckWaypoints);
  EXPECT_TRUE(state.garminPowerOff);
  EXPECT_FALSE(CommandChecked(state, cmd::kGarminUsbCheckWpts));
  EXPECT_TRUE(CommandChecked(state, cmd::kGarminPowerOff));

  // The vario filter is set in its dialog; the mark shows it is not 0.
  ui.QueueText("5");
  Run(cmd::kVarioFilter);
  EXPECT_EQ(state.settings.VarioFilter, 5);
  EXPECT_TRUE(CommandChecked(state, cmd::kVarioFilter));
  // An empty text is accepted as 0, which turns the filter off and removes the check mark.
  ui.QueueText("");
  Run(cmd::kVarioFilter);
  EXPECT_EQ(state.settings.VarioFilter, 0);
  EXPECT_FALSE(CommandChecked(state, cmd::kVarioFilter));

  // The dialog takes minutes and the setting holds seconds, so 7 becomes 420.
  ui.QueueText("7");
  Run(cmd::kSetTrackGapTime);
  EXPECT_EQ(state.settings.TrackGapTime, 7 * 60);

  EXPECT_FALSE(CommandChecked(state, cmd::kSaveLog)) << "not an option";
  // The calls were never cleared in this test, so this covers every option above: none of them
  // reloads the view or refreshes the title.
  EXPECT_TRUE(window.calls.empty());
}

// CompSpecial shortens the mode text only while CompMode is on; alone it changes nothing, as the
// second row shows. An empty port name still leaves the comma and the space after the version.
TEST_F(DesktopCommands, TheTitleNamesVersionPortAndCompetitionMode) {
  const struct {
    const char* port;
    int compMode;
    int compSpecial;
    const char* title;
  } cases[] = {
      {"/dev/ttyUSB0", 0, 0, "Kestrix 4.84, /dev/ttyUSB0"},
      {"/dev/ttyUSB0", 0, 1, "Kestrix 4.84, /dev/ttyUSB0"},
      {"COM3", 1, 0, "Kestrix 4.84, COM3, Competition mode"},
      {"COM3", 1, 1, "Kestrix 4.84, COM3, Comp. mode"},
      {"", 0, 0, "Kestrix 4.84, "},
  };
  for (const auto& c : cases) {
    state.settings.PortName = c.port;
    state.settings.CompMode = c.compMode;
    state.settings.CompSpecial = c.compSpecial;
    EXPECT_EQ(WindowTitle(state), c.title);
  }
}

// The two commands are one toggle under two ids, so the second run undoes the first. Competition
// mode is switched on beforehand because the title does not show the option without it.
TEST_F(DesktopCommands, BothExtraIgcAcceleratorsToggleItAndRefreshTheTitle) {
  state.settings.PortName = "COM3";
  CompetitionMode();
  EXPECT_EQ(WindowTitle(state), "Kestrix 4.84, COM3, Competition mode");
  Run(cmd::kToggleCompSpecial);
  EXPECT_EQ(state.settings.CompSpecial, 1);
  // The stored setting and the working value must change together. If only the setting moved, the
  // title would announce a mode that the save does not follow.
  EXPECT_TRUE(state.competition.compSpecial) << "the competition save writes the IGC file from this";
  EXPECT_EQ(WindowTitle(state), "Kestrix 4.84, COM3, Comp. mode");
  Run(cmd::kToggleCompSpecialShift);
  EXPECT_EQ(state.settings.CompSpecial, 0);
  EXPECT_FALSE(state.competition.compSpecial);
  EXPECT_EQ(WindowTitle(state), "Kestrix 4.84, COM3, Competition mode");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"RefreshTitle", "RefreshTitle"}));
}

TEST_F(DesktopCommands, CommandsNotBuiltYetAndTheServerDoNothing) {
  Flight(20);
  state.waypoints.resize(2);
  state.airspaces.resize(2);
  window.selection = {0, 1};
  // The copy is taken before the loop so that settings can be compared once all the rows have run.
  const Settings before = state.settings;
  int later = 0;
  for (const CommandRow& r : DesktopCommandTable()) {
    if (r.state == CommandState::Enabled) continue;
    ++later;
    // A command may act in one view and not in another, so each row is tried in three views. Doing
    // nothing here also means staying silent: not even a refusal is shown.
    for (int view : {kViewTracklog, kViewWaypoints, kViewCtr}) {
      state.viewMode = view;
      Run(r.id);
      EXPECT_TRUE(ui.Records().empty()) << r.text;
      EXPECT_TRUE(window.calls.empty()) << r.text;
      EXPECT_EQ(state.viewMode, view);
    }
  }
  // This keeps the loop from passing without checking anything. If every row were Enabled, the
  // loop would skip them all and the expectations inside it would never run.
  EXPECT_GT(later, 20);
  EXPECT_EQ(state.settings.VarioFilter, before.VarioFilter);
  EXPECT_EQ(state.settings.CompMode, before.CompMode);
  EXPECT_EQ(state.track.points.size(), 20u);
  EXPECT_EQ(state.waypoints.size(), 2u);
  EXPECT_EQ(state.airspaces.size(), 2u);
  EXPECT_FALSE(state.jobs.HasCurrentJob());
  // An id no row has does nothing either.
  Run(4242);
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(DesktopCommands, TheWindowsOwnCommandsReachTheWindow) {
  const struct {
    int id;
    const char* call;
  } cases[] = {
      {cmd::kExit, "Close"},
      {cmd::kAbout, "ShowAbout"},
      {cmd::kFont, "ChooseFont"},
      {cmd::kListSmall, "SetListSize 0"},
      {cmd::kListDefault, "SetListSize 1"},
      {cmd::kListLarge, "SetListSize 2"},
      {cmd::kSelectAll, "SelectAllRows"},
  };
  for (const auto& c : cases) {
    window.calls.clear();
    Run(c.id);
    EXPECT_EQ(window.calls, std::vector<std::string>{c.call});
  }
  // The pilot list cannot be selected as a whole.
  window.calls.clear();
  // This refusal is silent: the window is not called and no box appears, unlike the wrong view
  // refusals of the save commands.
  state.viewMode = kViewPilotList;
  Run(cmd::kSelectAll);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(ui.Records().empty());
}

TEST_F(DesktopCommands, SaveLogOutsideCompetitionModeOpensTheStatisticsDialogPastItsGuard) {
  // An empty track log ends the command without a word, while a wrong view gets an error box. The
  // two guards need separate steps because only the second leaves a record.
  Run(cmd::kSaveLog);
  EXPECT_TRUE(window.calls.empty()) << "an empty track log has no statistics";
  EXPECT_TRUE(ui.Records().empty());

  Flight(50);
  state.viewMode = kViewWaypoints;
  Run(cmd::kSaveLog);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Get flight statistics: Incorrect view mode"});

  state.viewMode = kViewTracklog;
  Run(cmd::kSaveLog);
  EXPECT_EQ(window.calls, std::vector<std::string>{"FlightStatisticsDialog"});
}

TEST_F(DesktopCommands, SaveLogInIgcFormatOpensItsDialogPastItsGuard) {
  Run(cmd::kSaveIgc);
  EXPECT_TRUE(window.calls.empty());
  Flight(50);
  state.viewMode = kViewCtr;
  Run(cmd::kSaveIgc);
  EXPECT_TRUE(window.calls.empty());
  // The records were not cleared after the first run, so a single entry here also proves that the
  // run on an empty track log showed nothing.
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Write IGC track log file: Incorrect view mode"});
  state.viewMode = kViewTracklog;
  Run(cmd::kSaveIgc);
  EXPECT_EQ(window.calls, std::vector<std::string>{"IgcFileFormatDialog"});
}

TEST_F(DesktopCommands, CompetitionSaveLogChoosesThePilotAndSavesOffTheUserInterfaceThread) {
  CompetitionMode();
  Flight(300);
  SelectAllPoints();
  // The two types take their numbers in opposite order: SelectedPilot has 12 before 1234,
  // PilotEntry has 1234 before 12. Swapping them would still compile.
  state.competition.pilot = SelectedPilot{"Anna Berg", 12, 1234};
  state.pilots.entries.push_back(PilotEntry{"Anna Berg", 1234, 12, {}});
  // Flight marks the track as saved, so the mark is cleared here to let the save be seen setting
  // it to 1.
  state.source.TrackSaved = 0;

  // Without the background work nothing is asked and nothing written: both
  // belong to the work.
  window.runWork = false;
  Run(cmd::kSaveLog);
  EXPECT_EQ(window.calls, std::vector<std::string>{"Background Save log for competition"});
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_TRUE(folder.Names().empty());

  window.runWork = true;
  window.calls.clear();
  // The choice is given as a list of row indexes, here the first row. It is queued before Run
  // because the question is asked from within the background work.
  ui.QueueChoice({0});
  Run(cmd::kSaveLog);
  EXPECT_EQ(window.calls, std::vector<std::string>{"Background Save log for competition"});
  // The fake notes the thread that ran the work. It must differ from the test's own thread, which
  // stands in for the user interface thread.
  EXPECT_NE(window.workThread, std::this_thread::get_id());
  // Finding the text at position 0 is a test for a prefix, so the rest of the caption is left
  // open.
  EXPECT_EQ(ui.LastChoice().caption.rfind("Save competition log", 0), 0u) << ui.LastChoice().caption;
  // The name is built from the pilot, the moment 2007-08-10 12:34:56 as 20070810-123456, then 1234
  // and 12.
  EXPECT_EQ(FilesEndingIn(".kml"), std::vector<std::string>{"Anna Berg.20070810-123456.1234.12.kml"});
  EXPECT_TRUE(FilesEndingIn(".igc").empty()) << "the extra IGC file is not asked for";
  EXPECT_EQ(state.source.TrackSaved, 1);

  // A cancelled choice saves nothing; another view is refused.
  std::filesystem::remove(folder.File("Anna Berg.20070810-123456.1234.12.kml"));
  ui.ClearRecords();
  ui.QueueChoice({});
  Run(cmd::kSaveLog);
  EXPECT_TRUE(folder.Names().empty());
  state.viewMode = kViewWaypoints;
  // The view is checked before any background work is requested, so the window sees no call at all
  // and the refusal is the only thing shown.
  window.calls.clear();
  ui.ClearRecords();
  Run(cmd::kSaveLog);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Save log for competition: Incorrect view mode"});
}

TEST_F(DesktopCommands, ACompetitionDownloadIsSavedAndANamelessInstrumentIsOfferedItsPilot) {
  CompetitionMode();
  Flight(300);
  state.source.TrackSaved = 0;
  state.source.protocol = kProtocolFlytec;
  state.pilots.entries.push_back(PilotEntry{"Anna Berg", 1234, 12, {}});

  // The last argument tells whether the download succeeded. With false the handler stops before
  // reloading the view, although an unsaved flight is present.
  HandleCompetitionJobFinished(state, window, false);
  EXPECT_TRUE(window.calls.empty()) << "a failed download saves nothing";
  EXPECT_TRUE(ui.Records().empty());

  // Nobody known: the choice, the save, then the identity upload offer.
  ui.QueueChoice({0});  // Save competition log: Anna Berg
  ui.QueueChoice({0});  // Select pilot
  ui.QueueText("12");
  ui.QueueText("1234");
  ui.QueueAnswer(kIdNo);      // no "-NNN" waypoint
  ui.QueueAnswer(kIdCancel);  // and then not into the instrument after all
  HandleCompetitionJobFinished(state, window, true);
  // The view is reloaded before the save starts, so the new track is on show first.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"LoadView", "Background Save log for competition"}));
  EXPECT_EQ(FilesEndingIn(".kml").size(), 1u);
  EXPECT_EQ(state.competition.pilot, (SelectedPilot{"Anna Berg", 12, 1234}));
  EXPECT_TRUE(ui.Saw("The GPS did not contain any COMPID or CIVLID. Upload COMPID 12 CIVLID 1234 (Anna Berg) ?"));
  // Cancelling the last question must leave the instrument alone, so no upload job may have been
  // started.
  EXPECT_FALSE(state.jobs.HasCurrentJob());

  // The instrument named its pilot: saved, and nothing is offered.
  for (const auto& n : folder.Names()) std::filesystem::remove(folder.File(n));
  ui.ClearRecords();
  window.calls.clear();
  state.source.competitionId = 12;
  state.source.civlId = 1234;
  // Only one choice is queued because only the save may ask. The count below must be exactly 1: a
  // second choice would mean that the identity offer had started.
  ui.QueueChoice({0});
  HandleCompetitionJobFinished(state, window, true);
  EXPECT_EQ(FilesEndingIn(".kml").size(), 1u);
  int choices = 0;
  // The comparison gives 0 or 1, so the sum is the number of choice boxes.
  for (const auto& r : ui.Records()) choices += r.kind == "choice";
  EXPECT_EQ(choices, 1);
  EXPECT_FALSE(ui.Saw("The GPS did not contain any COMPID or CIVLID. Upload COMPID 12 CIVLID 1234 (Anna Berg) ?"));
}

TEST_F(DesktopCommands, CommandsThatChangeAListReloadTheViewAndRefusedOnesDoNot) {
  state.viewMode = kViewWaypoints;
  state.waypoints.resize(3);
  // The names show which waypoint goes. Deleting index 1 from A, B, C leaves A, C, so index 1 must
  // then hold C; the count alone would not catch the wrong one being deleted.
  state.waypoints[0].SetIdentifier("A");
  state.waypoints[1].SetIdentifier("B");
  state.waypoints[2].SetIdentifier("C");
  Run(cmd::kDeleteWaypoints);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(state.waypoints.size(), 3u);
  EXPECT_EQ(Shown().size(), 1u) << "nothing selected";

  window.selection = {1};
  Run(cmd::kDeleteWaypoints);
  EXPECT_EQ(window.calls, std::vector<std::string>{"LoadView"});
  ASSERT_EQ(state.waypoints.size(), 2u);
  EXPECT_EQ(state.waypoints[1].Identifier(), "C");

  // The outline of an airspace replaces the waypoints and their view follows.
  CtrRecord ctr;
  ctr.name = "Zone";
  // A circle is given only by a centre and a radius, so the points of its outline have to be
  // worked out. One segment must therefore yield several waypoints, more than the 2 left over from
  // the deletion above.
  CtrSegment circle;
  circle.kind = CtrSegmentKind::Circle;
  circle.centre = {46.5, 8.25};
  circle.radius = 2000;
  ctr.segments.push_back(circle);
  state.airspaces.push_back(ctr);
  state.viewMode = kViewCtr;
  window.selection = {0};
  window.calls.clear();
  Run(cmd::kShowCtrAsWaypoints);
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  EXPECT_GT(state.waypoints.size(), 2u);
  EXPECT_EQ(window.calls, std::vector<std::string>{"LoadView"});
}

TEST_F(DesktopCommands, TheAnimationNeedsTwoSelectedPositionsOfTheTrackLog) {
  Flight(20);
  window.selection = {3};
  Run(cmd::kSaveAnimation);
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Save track animation file: Less than 2 positions selected"});
  ui.ClearRecords();
  // Two positions are the smallest selection accepted; the single one above was refused before any
  // file was asked for.
  window.selection = {3, 4};
  const std::string path = folder.File("flight.kml");
  FileDialogResult chosen;
  chosen.path = path;
  ui.QueueFile(chosen);
  Run(cmd::kSaveAnimation);
  EXPECT_EQ(ui.LastFileRequest().title, "Save kml animation track");
  const std::string text = kmltest::Slurp(path);
  EXPECT_NE(text.find("<gx:Track>"), std::string::npos);
  EXPECT_EQ(ui.Status(), path + " written");
}

TEST_F(DesktopCommands, TheDebugTraceIsSavedToAChosenFileAndCleared) {
  // No file answer is queued yet, because an empty buffer is refused before the file dialog is
  // reached.
  Run(cmd::kDumpDebugData);
  EXPECT_EQ(Shown(), std::vector<std::string>{"error Save debug buffer: Buffer is empty"});
  state.jobs.trace().TraceText("$PBRSNP,*\r\n");
  const std::string path = folder.File("trace.log");
  FileDialogResult chosen;
  chosen.path = path;
  ui.QueueFile(chosen);
  Run(cmd::kDumpDebugData);
  // The file must hold the traced text unchanged, with its carriage return and line feed.
  EXPECT_EQ(kmltest::Slurp(path), "$PBRSNP,*\r\n");
  Run(cmd::kClearDebugData);
  EXPECT_EQ(state.jobs.trace().Position(), 0u);
}

TEST_F(DesktopCommands, CopyingTheTrackPutsTheSelectedRowsOnTheClipboard) {
  Flight(5);
  window.selection = {0, 1};
  Run(cmd::kCopyTrack);
  const std::string copied = ui.Clipboard();
  // Two of the five rows are selected and two line ends are expected, so each row ends its own
  // line. The text starts directly with the first row's date, so there is no heading line.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 2) << copied;
  EXPECT_EQ(copied.rfind("2007-08-10, 10:00:00, ", 0), 0u) << copied;
}

// A user interface that asks the batch to stop while its first file is
// being saved, and answers every question with the answer that keeps what
// exists.
class StoppingUi final : public Ui {
 public:
  // This points at the window's stop flag, which is atomic because the batch runs in the
  // background. Null means that no stop is ever requested.
  std::atomic<bool>* stop = nullptr;
  std::vector<std::string> files;
  std::vector<std::string> status;
  std::vector<std::string> boxes;

  void SetStatusLine(std::string_view text) override {
    status.emplace_back(text);
    // The status line is the only signal that a file is about to be written, so the trigger
    // depends on the text ending in exactly ": Saving". Changing that wording would make the batch
    // run through without stopping.
    if (stop && text.ends_with(": Saving")) *stop = true;
  }
  void SetProductLine(std::string_view) override {}

 protected:
  void PresentBox(BoxKind, const std::string& text, const std::string& caption) override {
    boxes.push_back(caption + ": " + text);
  }
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keepAnswer) override {
    return keepAnswer;
  }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest&) override { return {}; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override {
    // The result carries the whole selection in paths and its first entry in path. The list must
    // not be empty, because front() on an empty vector is undefined; the test fills it before
    // running a command.
    FileDialogResult r;
    r.paths = files;
    r.path = files.front();
    return r;
  }
};

// A minimal IGC file with a date record for 17 July 2023, a pilot record and three position
// records 7 seconds apart. The first one reads 10:05:00, 46 degrees 24.500 minutes north, 8
// degrees 8.300 minutes east, pressure altitude 2100 and GPS altitude 2150.
constexpr char kIgcFlight[] =
    "AXYZ001\r\nHFDTE170723\r\nHFPLTPILOT:Anna\r\n"
    "B1005004624500N00808300EA0210002150\r\n"
    "B1005074624536N00808351EA0211302162\r\n"
    "B1005144624570N00808402EA0212602174\r\n";

TEST(DesktopConversions, RunInTheBackgroundAndStopBetweenFilesWhenAsked) {
  kmltest::TempDir dir;
  StoppingUi ui;
  FixedClock clock{kMoment};
  AppState state{ui, clock};
  FakeWindow window;
  for (const char* name : {"a.igc", "b.igc", "c.igc"}) {
    // Binary mode keeps the line ends as written on every platform. The stream is a temporary, so
    // the file is flushed and closed at the end of this statement, before a conversion reads it.
    std::ofstream(dir.File(name), std::ios::binary) << kIgcFlight;
    ui.files.push_back(dir.File(name));
  }

  // Stopped before it began: no file is touched.
  window.stopAtOnce = true;
  RunDesktopCommand(state, window, cmd::kConvertIgcToKml);
  EXPECT_EQ(window.calls, std::vector<std::string>{"Background Convert .igc to .kml"});
  // The files have been chosen by now, so the message can count them: 0 converted and 3 left.
  EXPECT_EQ(ui.status.back(), "0 file(s) converted, stopped before 3 more");
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.kml")));

  // Stopped while the first file is saved: that one is finished, no other
  // is begun.
  window.stopAtOnce = false;
  // From here the status text for the first save sets the flag. The batch finishes a.kml, sees the
  // request before b.igc and reports 1 converted and 2 left.
  ui.stop = &window.stop;
  RunDesktopCommand(state, window, cmd::kConvertIgcToKml);
  EXPECT_EQ(ui.status.back(), "1 file(s) converted, stopped before 2 more");
  EXPECT_TRUE(std::filesystem::exists(dir.File("a.kml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.kml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.kml")));
  // Being stopped is not an error, so it is reported in the status line only and no box appears.
  EXPECT_TRUE(ui.boxes.empty());

  // Without a stop the batch runs through, as it did before stopping existed.
  ui.stop = nullptr;
  // The result of the stopped run is removed so that no file is in the way. This user interface
  // answers questions by keeping what exists, which could otherwise leave fewer than 3
  // conversions.
  std::filesystem::remove(dir.File("a.kml"));
  // The conversion is called directly, without a window or a stop flag, and returns the number of
  // files converted.
  EXPECT_EQ(ConvertTrackFiles(state, kConvertIgcToKml), 3);
  EXPECT_EQ(ui.status.back(), "3 file(s) converted");
}

}  // namespace
}  // namespace kx
