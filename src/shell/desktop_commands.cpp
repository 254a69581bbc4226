/*
 * Turns the id of a chosen command into work on the application state and the window.
 * RunDesktopCommand looks up the row and takes one of three paths: a dialog of the window, a
 * device job, or a case of the switch that calls a helper or a command function. BusyFlag is
 * shared with the running device job, so views are reloaded or changed only while it is zero.
 * CommandChecked and WindowTitle derive what the window displays from the same state, and
 * HandleCompetitionJobFinished continues after a download with reload, pilot choice, save and
 * perhaps an upload of the pilot's identity.
 */
#include "shell/desktop_commands.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "access/debug_trace.h"
#include "analysis/filters.h"
#include "commands/airspace_commands.h"
#include "commands/competition_save.h"
#include "commands/igc_commands.h"
#include "commands/pilot_list_choice.h"
#include "commands/track_file_commands.h"
#include "commands/waypoint_commands.h"
#include "commands/waypoint_file_commands.h"
#include "competition/competition_names.h"
#include "formats/file_formats.h"
#include "shell/command_table.h"
#include "shell/desktop_device_jobs.h"
#include "shell/flight_statistics.h"
#include "state/app_state.h"
#include "track_files/google_earth.h"
#include "track_files/igc_writer.h"
#include "ui/guards.h"

namespace kx {

namespace {

// Captions passed to the view and busy guards, so that a refusal can name the command it stopped.
constexpr const char* kChangeViewCaption = "Change view mode";
constexpr const char* kSelectAllCaption = "Select all items";
constexpr const char* kListSizeCaption = "Set list size";
constexpr const char* kAnimationCaption = "Save track animation file";
constexpr const char* kSavePilotListCaption = "Save pilot list";

bool InCompetitionMode(const AppState& state) { return state.settings.CompMode != 0; }

// Any non-zero value counts as on, so a stored 5 becomes 0 and the next flip gives 1.
void Flip(std::int32_t& setting) { setting = setting ? 0 : 1; }

// The list reads the data it shows, which a running job's completion may be
// replacing: while a job runs the window reloads once it has ended instead.
void Reload(AppState& state, DesktopWindow& window) {
  // A reload skipped here is not remembered; the code that handles the end of the job has to load
  // the view.
  if (state.BusyFlag.load() == 0) window.LoadView();
}

// The pilot selection and the save, off the user interface thread: the
// save waits for the trip search, which may take a while on a long flight.
// True when a pilot was confirmed.
bool RunCompetitionSave(AppState& state, DesktopWindow& window, bool allPositions, std::vector<int> rows) {
  // The lambda captures locals by reference and confirmed is read right after the call, so this
  // relies on RunInBackground returning only when the work is done.
  bool confirmed = false;
  window.RunInBackground(kCompetitionSaveCaption, [&](BackgroundWork&) {
    // The selection works on a copy, which is written back only after a confirmation; a cancel
    // stores no pilot here.
    SelectedPilot pilot = state.competition.pilot;
    const PilotIds ids = CurrentPilotIds(state, state.competition.pilot);
    if (SelectCompetitionPilot(state, ids, pilot, nullptr) == PilotChoice::Cancelled) return;
    // Set before the save, so true means that a pilot was chosen, not that the log was written.
    confirmed = true;
    // Must precede the save, which is given the state but not the pilot.
    state.competition.pilot = pilot;
    SaveCompetitionLog(state, allPositions, rows, nullptr);
  });
  return confirmed;
}

// The command has two meanings: outside competition mode it opens the flight statistics dialog, in
// competition mode it saves the selected positions for a pilot.
void SaveLog(AppState& state, DesktopWindow& window) {
  if (!InCompetitionMode(state)) {
    if (CanShowFlightStatistics(state)) window.RunFlightStatisticsDialog();
    return;
  }
  // The save works on the selected rows, which only the track log view has.
  if (RequireView(state.ui, kCompetitionSaveCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return;
  if (state.track.empty()) return;
  // The selection is read before the background work starts and passed on as a copy.
  RunCompetitionSave(state, window, false, window.SelectedRows());
}

void SaveAnimation(AppState& state, DesktopWindow& window) {
  if (RequireView(state.ui, kAnimationCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return;
  if (state.track.empty()) return;
  const std::vector<int> rows = window.SelectedRows();
  std::vector<TrackPoint> points;
  const int n = CollectSelectedPositions(state.ui, state.settings, state.track, state.source, rows, false, &points);
  // A negative count is reported as a lack of memory; zero and above is the number of positions
  // kept.
  if (n < 0) {
    state.ui.ShowSystemError("Track log memory allocation", ENOMEM);
    return;
  }
  // Nothing kept from a selection: the flight-part choice was cancelled.
  if (n == 0 && !rows.empty()) return;
  // Fits the vector to the reported count, so that the animation gets exactly n points.
  points.resize(static_cast<std::size_t>(n));
  SaveTrackAnimation(state.ui, state.settings, points, state.source.TimesAreUtc != 0);
}

void ConvertFiles(AppState& state, DesktopWindow& window, int direction) {
  const char* caption = direction == kConvertIgcToKml ? "Convert .igc to .kml" : "Convert .kml to .igc";
  // direction is captured by value, state by reference. The stop member is handed on so that the
  // conversion can react to a request to end early.
  window.RunInBackground(caption, [&state, direction](BackgroundWork& work) {
    ConvertTrackFiles(state, direction, ProgramFormats(), work.stop);
  });
}

void SetListSizeCommand(AppState& state, DesktopWindow& window, int size) {
  if (RequireNotBusy(state.ui, kListSizeCaption, state.BusyFlag) != 0) return;
  window.SetListSize(size);
}

void SelectAll(AppState& state, DesktopWindow& window) {
  if (RequireNotBusy(state.ui, kSelectAllCaption, state.BusyFlag) != 0) return;
  // The pilot list is left alone without a message; the busy guard above still comes first.
  if (state.viewMode == kViewPilotList) return;
  window.SelectAllRows();
}

// The setting and its copy in state.competition must change together. The title is refreshed
// because WindowTitle shows CompSpecial while competition mode is on.
void ToggleCompSpecial(AppState& state, DesktopWindow& window) {
  Flip(state.settings.CompSpecial);
  state.competition.compSpecial = state.settings.CompSpecial != 0;
  window.RefreshTitle();
}

void ToggleAddIgc(AppState& state) {
  Flip(state.settings.AddIgcToCompOut);
  state.competition.addIgcToOutput = state.settings.AddIgcToCompOut != 0;
}

void RunDeviceCommand(AppState& state, DesktopWindow& window, const CommandRow& row) {
  // Has to be taken before the start, which may empty the track. With 300 points loaded and a
  // failed start that leaves none, the view is reloaded; if the 300 points are still there, it is
  // not.
  const bool hadTrack = row.accessType == kReadTrack && state.BusyFlag.load() == 0 && !state.track.empty();
  const int result = StartCommandJob(state, row, window.SelectedRows());
  // A track download clears the track log before its job starts; when the
  // start then fails the list must not keep showing the old rows.
  if (result == 0 || (hadTrack && state.BusyFlag.load() == 0 && state.track.empty())) Reload(state, window);
}

}  // namespace

void RunDesktopCommand(AppState& state, DesktopWindow& window, int commandId) {
  const CommandRow* row = FindCommand(commandId);
  // A Later row without a dialog falls through to the next test and is dropped there, as it is not
  // Enabled.
  if (row && row->state == CommandState::Later && window.HasDialog(commandId)) {
    window.RunDialog(commandId);
    return;
  }
  if (!row || row->state != CommandState::Enabled) return;
  if (row->accessType >= 0) {
    RunDeviceCommand(state, window, *row);
    return;
  }
  // Reads the selection only when a case asks for it, at the moment the command runs.
  const auto rows = [&window] { return window.SelectedRows(); };
  switch (commandId) {
    // File
    case cmd::kSaveLog:
      SaveLog(state, window);
      break;
    case cmd::kSaveLogAs:
      SaveTrackFileAs(state, rows());
      break;
    case cmd::kOpenLog:
      // Result conventions differ between the command functions: the file readers here report
      // success as 0, the deletions below return more than 0 when something changed, and
      // ReadCtrFile counts 0 as success too.
      if (OpenTrackFile(state) == 0) Reload(state, window);
      break;
    case cmd::kSaveAnimation:
      SaveAnimation(state, window);
      break;
    case cmd::kSaveWaypointsAs:
      SaveWaypointFile(state, rows());
      break;
    case cmd::kOpenWaypoints:
      if (ReadWaypointFile(state) == 0) Reload(state, window);
      break;
    case cmd::kSaveIgc:
      if (CanSaveIgcLog(state)) window.RunIgcFileFormatDialog();
      break;
    case cmd::kVerifyIgc:
      VerifyIgcLogFile(state);
      break;
    case cmd::kAddIgcToCompOut:
      ToggleAddIgc(state);
      break;
    case cmd::kSavePilotListCsv:
      // A download's completion may be noting an instrument in the list.
      if (RequireNotBusy(state.ui, kSavePilotListCaption, state.BusyFlag) == 0) SavePilotListCsv(state);
      break;
    case cmd::kConvertKmlToIgc:
      // The unqualified name is the direction constant; the case label of the same name is the
      // command id 111. The view commands have the same pairing.
      ConvertFiles(state, window, kConvertKmlToIgc);
      break;
    case cmd::kConvertIgcToKml:
      ConvertFiles(state, window, kConvertIgcToKml);
      break;
    case cmd::kExit:
      window.Close();
      break;

    // Edit
    case cmd::kDeleteWaypoints:
      if (DeleteSelectedWaypoints(state, rows()) > 0) Reload(state, window);
      break;
    case cmd::kSelectAll:
      SelectAll(state, window);
      break;

    // CTR
    case cmd::kReadCtrFile:
      if (ReadCtrFile(state) >= 0) Reload(state, window);
      break;
    case cmd::kWriteCtrOpenAir:
      WriteCtrOpenAir(state, rows(), true);
      break;
    case cmd::kWriteCtrOpenAirNoArcs:
      WriteCtrOpenAir(state, rows(), false);
      break;
    case cmd::kDeleteCtrs:
      if (DeleteSelectedCtrs(state, rows()) > 0) Reload(state, window);
      break;
    case cmd::kSetSegmentAccuracy:
      // The segment counts the CTR view shows follow the accuracy.
      if (SetSegmentError(state) == 0 && state.viewMode == kViewCtr) Reload(state, window);
      break;
    case cmd::kShowCtrAsWaypoints:
      if (ShowCtrAsWaypoints(state, rows()) >= 0) Reload(state, window);
      break;
    case cmd::kWriteCtrGpx:
      WriteCtrGpx(state, rows());
      break;
    case cmd::kWriteCtrGoogleApi:
      WriteCtrMapScript(state, rows());
      break;

    // Misc
    case cmd::kSetTrackGapTime:
      RunTrackGapDialog(state.ui, state.settings);
      break;
    case cmd::kLogFilter:
      Flip(state.settings.LogFilter);
      break;
    case cmd::kVarioFilter:
      // Unlike its neighbours this option opens a dialog instead of flipping, and its check mark
      // follows whatever VarioFilter holds afterwards.
      RunVarioFilterDialog(state.ui, state.settings);
      break;
    case cmd::kTimestampFilter:
      Flip(state.settings.TimestampFilter);
      break;
    case cmd::kDownloadFilter:
      Flip(state.settings.DownloadFilter);
      break;
    case cmd::kFlymasterPwrOff:
      Flip(state.settings.FlymasterPwrOff);
      break;
    case cmd::kGarminPowerOff:
      // The two Garmin options are flags of the application state, not of Settings.
      state.garminPowerOff = !state.garminPowerOff;
      break;
    case cmd::kGarminUsbCheckWpts:
      state.garminUsbCheckWaypoints = !state.garminUsbCheckWaypoints;
      break;

    // View
    case cmd::kViewTracklog:
      // Forced, so choosing the current view again reloads it.
      ShowView(state, window, kViewTracklog, true);
      break;
    case cmd::kViewWaypoints:
      ShowView(state, window, kViewWaypoints, true);
      break;
    case cmd::kViewPilotList:
      ShowView(state, window, kViewPilotList, true);
      break;
    case cmd::kViewCtr:
      ShowView(state, window, kViewCtr, true);
      break;
    case cmd::kListSmall:
      SetListSizeCommand(state, window, 0);
      break;
    case cmd::kListDefault:
      SetListSizeCommand(state, window, 1);
      break;
    case cmd::kListLarge:
      SetListSizeCommand(state, window, 2);
      break;
    case cmd::kFont:
      window.ChooseFont();
      break;

    // Help
    case cmd::kAbout:
      window.ShowAbout();
      break;
    case cmd::kDumpDebugData:
      SaveTrace(state.ui, state.jobs.trace(), state.settings.TraceDir);
      break;
    case cmd::kClearDebugData:
      state.jobs.trace().ClearTrace();
      break;

    // Accelerators
    case cmd::kCopyTrack:
      CopyTrackToClipboard(state, rows());
      break;
    case cmd::kToggleCompSpecial:
    case cmd::kToggleCompSpecialShift:
      ToggleCompSpecial(state, window);
      break;
    // Every enabled row without a device job has a case above; a new one without a case would end
    // here silently.
    default:
      break;
  }
}

bool CommandChecked(const AppState& state, int commandId) {
  const Settings& s = state.settings;
  switch (commandId) {
    case cmd::kAddIgcToCompOut:
      return s.AddIgcToCompOut != 0;
    case cmd::kLogFilter:
      return s.LogFilter != 0;
    case cmd::kVarioFilter:
      return s.VarioFilter != 0;
    case cmd::kTimestampFilter:
      return s.TimestampFilter != 0;
    case cmd::kDownloadFilter:
      return s.DownloadFilter != 0;
    case cmd::kFlymasterPwrOff:
      return s.FlymasterPwrOff != 0;
    case cmd::kGarminPowerOff:
      return state.garminPowerOff;
    case cmd::kGarminUsbCheckWpts:
      return state.garminUsbCheckWaypoints;
    default:
      return false;
  }
}

// Returns -1 when a job is running, even if the view asked for is already shown, and 0 otherwise.
// Without force the current view is left as it is.
int ShowView(AppState& state, DesktopWindow& window, int viewMode, bool force) {
  if (RequireNotBusy(state.ui, kChangeViewCaption, state.BusyFlag) != 0) return -1;
  if (viewMode == state.viewMode && !force) return 0;
  // LoadView takes no argument, so the mode has to be stored first.
  state.viewMode = viewMode;
  window.LoadView();
  return 0;
}

std::string WindowTitle(const AppState& state) {
  const int version = KestrixVersionHundredths();
  char head[32];
  // The version is held in hundredths and the remainder padded to two digits: 305 gives 3.05, not
  // 3.5.
  std::snprintf(head, sizeof head, "Kestrix %d.%02d", version / 100, version % 100);
  std::string title = head;
  title += ", " + state.settings.PortName;
  if (InCompetitionMode(state)) title += state.settings.CompSpecial ? ", Comp. mode" : ", Competition mode";
  return title;
}

void HandleCompetitionJobFinished(AppState& state, DesktopWindow& window, bool success) {
  if (!success || state.commandLineJob) return;
  // The download has just replaced the track log.
  Reload(state, window);
  if (RequireNotBusy(state.ui, kCompetitionSaveCaption, state.BusyFlag) != 0) return;
  const bool identityFound = state.source.competitionId >= 0 || state.source.civlId >= 0;
  const PilotIds ids = CurrentPilotIds(state, state.competition.pilot);
  // Worked out before the save, because RunCompetitionSave replaces the stored pilot and the
  // answer would then describe the one just chosen. An id of 0 counts as known; only negative
  // values mean none.
  const bool numberKnown = ids.competitionId >= 0 || ids.civlId >= 0;
  // All positions are saved, whatever is selected. A cancelled choice or an already known number
  // ends the sequence here.
  if (!RunCompetitionSave(state, window, true, {}) || numberKnown) return;
  // Nobody knew who flew: once the pilot is named, the instrument may be
  // given the pilot's identity so the next download names itself.
  const SelectedPilot& pilot = state.competition.pilot;
  const int protocol = state.source.protocol;
  if (!OffersPilotIdUpload(protocol, identityFound, pilot.competitionId, pilot.civlId)) return;
  // An empty result means no choice was made, and nothing is uploaded.
  const std::optional<UploadPilotChoice> choice = SelectUploadPilot(state, {pilot.competitionId, pilot.civlId});
  if (choice) UploadPilotId(state, protocol, *choice);
}

}  // namespace kx
