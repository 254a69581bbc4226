/*
 * Turns the command-line job held in the state into device transfers, and downloaded waypoints
 * into a file. An upload reads its file into a local list, copies that list to the state for
 * display unless the program is to exit, then moves it into a job request whose callback records
 * the outcome. A download has two halves: the start only sets the transfer going, and the finish
 * may run only once the transfer has filled the state's waypoint list. The functions read
 * state.commandLineJob without testing it, so it must be set before they are called.
 */
#include "automation/waypoint_jobs.h"

#include <cerrno>
#include <cstdio>

#include "access/job_control.h"
#include "airspace/openair_reader.h"
#include "automation/command_line.h"
#include "automation/unattended.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "commands/flight_rescue.h"
#include "commands/waypoint_install.h"
#include "core/files.h"
#include "formats/waypoint_dispatch.h"
#include "state/app_state.h"
#include "track_files/kml_save.h"
#include "ui/file_failure.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/gpx_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/waypoint_file_kind.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

constexpr const char* kUnattendedCaption = "Unattended job";
constexpr const char* kDownloadWaypointsCaption = "Download waypoints";

// format must hold exactly one %zu. With 12, "%zu waypoints read" gives "12 waypoints read";
// snprintf cuts a result longer than 63 characters.
std::string Counted(const char* format, std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// These instruments show a waypoint by its comment alone, so an upload
// puts the identifier where a pilot will see it.
bool ShowsOnlyComments(int gpsType) {
  return gpsType == kGpsIqCompeo || gpsType == kGpsFlymaster || gpsType == kGpsIqBasic || gpsType == kGpsLeonardo ||
         gpsType == kGpsDigiflyAir;
}

// The unattended-upload completion: the run hears how the transfer went.
CompletionCallback UploadFinished(AppState& state) {
  // The callback runs after this function has returned and keeps a bare pointer, so the state has
  // to outlive the job or the job has to be cut loose from it first.
  AppState* s = &state;
  return [s](AccessJob& job) {
    // A result of 0 still counts as success; only negative results are failures.
    const bool success = job.result >= 0;
    if (!success) s->LastJobFailed = 1;
    // Both flags are settled before the message is posted, so whoever handles it finds the state
    // idle and the failure already recorded.
    s->BusyFlag = 0;
    PostJobFinished(*s, kJobFinishedUnattended, success);
  };
}

void RestartWaypointCount(UnattendedRun& run) {
  // Without a job clock there is no time to count from, and the count is left as it is.
  if (const auto& clock = run.state.jobs.clock()) run.notify->RestartWaypointClock(clock->NowMs());
}

// Returns -1 so that a caller can show the message, hand it on and leave in one statement. failure
// may be null.
int Failed(Ui& ui, std::string* failure, std::string_view message) {
  ui.ShowError(message, kDownloadWaypointsCaption);
  if (failure) *failure = std::string(message);
  return -1;
}

// Both separators are accepted. "out/day.1.wpt" gives "day.1", as only the last extension goes,
// while ".wpt" stays whole because a dot in first place does not start an extension.
std::string WithoutFolderAndExtension(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

int StartWaypointDownloadJob(UnattendedRun& run) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  const JobProtocol p = WaypointDownloadProtocol(job.GpsType, job.usb);
  // A negative protocolId is how the lookup says that this GPS type, over this connection, has no
  // waypoint download.
  if (p.protocolId < 0) {
    state.ui.ShowError("Unsupported GPS for waypoint download", kUnattendedCaption);
    return -1;
  }
  if (StartWaypointDownload(state, p.protocolId, p.value, kDownloadWaypointsCaption) != 0) return -1;
  // Counting starts only when the transfer is really running, so a refused start leaves the count
  // untouched.
  RestartWaypointCount(run);
  return 0;
}

int ReadWaypointsForUpload(AppState& state, WaypointList& out) {
  Ui& ui = state.ui;
  const CommandLineJob& job = *state.commandLineJob;
  const std::string& path = job.fileName;
  // The read reports failure only by an empty result, and the reason is taken from errno. Clearing
  // it first keeps an older error from being shown as the cause; if it is still 0 afterwards, EIO
  // stands in.
  errno = 0;
  const auto text = ReadWholeFile(path);
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    ShowSystemErrorFor(ui, IsFileCreationError(e) ? "Error opening waypoint file" : "Waypoint file read error", path,
                       e);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty", "Reading waypoint file");
    return -1;
  }
  WaypointList waypoints;
  const int read = DecodeWaypointText(ui, *text, false, state.clock.UtcCalendar(), waypoints);
  if (read < 0) return -1;
  // Markup the readers drop without a word would end an unattended run
  // failed with nothing said; the controlling program learns why.
  if (read == 0) {
    ui.ShowError(kNoWaypointsFound, kDecodingWaypointFileCaption);
    return -1;
  }
  if (ShowsOnlyComments(job.GpsType)) {
    // WR_WPT2 takes the mode that joins identifier and name; the other upload kind takes the
    // name-only mode. The identity waypoints are appended after this loop, so they are sent as
    // they were made.
    const int mode = job.JobKind == kJobWriteWaypoints2 ? kNameIdAndName : kNameOnlyName;
    for (Waypoint& w : waypoints) ApplyWaypointNameMode(w, mode);
  }
  const WaypointList identities = MakeIdentityWaypoints(job.compId, job.civlId, false, state.clock.UtcTrackTime());
  waypoints.insert(waypoints.end(), identities.begin(), identities.end());
  // out is assigned only here, so every failure above leaves the caller's list as it was. The
  // count returned includes the identity waypoints.
  out = std::move(waypoints);
  return static_cast<int>(out.size());
}

int StartWaypointUploadJob(UnattendedRun& run) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  const JobProtocol p = WaypointUploadProtocol(job.GpsType, job.usb);
  if (p.protocolId < 0) {
    state.ui.ShowError("Unsupported GPS for waypoint upload", kUnattendedCaption);
    return -1;
  }
  WaypointList waypoints;
  if (ReadWaypointsForUpload(state, waypoints) <= 0) return -1;
  if (!job.exit) {
    // This has to be a copy, made before the list is moved into the request below.
    state.waypoints = waypoints;
    state.ui.SetStatusLine(Counted("%zu waypoints read", waypoints.size()));
    state.ui.SetProductLine(job.fileName);
    state.viewMode = kViewWaypoints;
  }
  JobRequest request;
  request.accessType = kWriteWaypoints;
  request.protocolId = p.protocolId;
  request.value = p.value;
  request.waypoints = std::move(waypoints);
  request.callback = UploadFinished(state);
  if (StartAccessJob(state, std::move(request)) != 0) return -1;
  RestartWaypointCount(run);
  return 0;
}

int StartCtrUploadJob(UnattendedRun& run) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  OpenAirOptions options;
  options.lenient = state.settings.OpenAirLenient != 0;
  AirspaceList airspaces;
  if (ReadOpenAirFile(state.ui, job.fileName, options, airspaces) <= 0) return -1;
  // Marked before the copy below, so the displayed list and the one sent carry the same selection.
  for (CtrRecord& c : airspaces) c.selected = true;
  if (!job.exit) {
    state.airspaces = airspaces;
    state.ui.SetStatusLine(Counted("%zu CTRs read", airspaces.size()));
    state.viewMode = kViewCtr;
  }
  JobRequest request;
  request.accessType = kUploadCtr;
  // The Compeo test comes first, so for that type the usb flag has no effect. For other types usb
  // decides between the two Garmin protocols.
  request.protocolId = job.GpsType == kGpsIqCompeo ? kProtocolFlytec : job.usb ? kProtocolGarminUsb
                                                                                : kProtocolGarminSerial;
  request.airspaces = std::move(airspaces);
  request.callback = UploadFinished(state);
  return StartAccessJob(state, std::move(request));
}

int SaveWaypointsForJob(AppState& state, std::string* failure) {
  Ui& ui = state.ui;
  CommandLineJob& job = *state.commandLineJob;
  if (state.waypoints.empty()) return Failed(ui, failure, "No waypoints");
  const std::string& path = job.fileName;
  std::string text;
  // Only building the text is guarded here. The file is not touched until the whole text exists,
  // so running out of memory cannot leave a half-written file.
  try {
    WaypointWriteContext context;
    context.now = state.clock.UtcCalendar();
    text = job.JobKind == kJobReadGeoWaypoints ? WriteGeoWaypoints(state.waypoints, context)
                                               : WriteOziWaypoints(state.waypoints, context);
  } catch (const std::bad_alloc&) {
    return Failed(ui, failure, "Memory allocation error");
  }
  const auto fileFailed = [&](int err) {
    const std::string message =
        ShowPathError(ui, kDownloadWaypointsCaption, "Error opening file: ", path, ": " + SystemErrorText(err));
    if (failure) *failure = message;
    return -1;
  };
  if (job.overwrite) {
    if (const int err = WriteFileReplacing(path, text); err != 0) {
      // Whoever is at the station sees what went wrong and can save by hand.
      job.exit = false;
      job.windowState = kWindowNormal;
      // The window is brought back before fileFailed shows its message, and clearing exit above
      // goes with it: a person needs the program open to save the list.
      ui.SetHiddenUnattended(false);
      state.viewMode = kViewWaypoints;
      return fileFailed(err);
    }
  } else {
    int err = WriteFileNew(path, text);
    if (err == EEXIST) {
      // The waypoints in the file are not written over unasked, and the run
      // fails so the controlling program knows these are not saved.
      if (failure) *failure = "File already exists: " + path;
      // A hidden run has nobody to answer the question, so it fails at once with the text already
      // in failure.
      if (job.windowState == kWindowHidden) return -1;
      if (ui.AskOkCancel("File already exists, overwrite ?", "File creation", kIdCancel) != kIdOk) return -1;
      // The user agreed to overwrite, so the "already exists" text no longer holds. A failing
      // write sets a new one through fileFailed.
      if (failure) failure->clear();
      err = WriteFileReplacing(path, text);
    }
    if (err != 0) return fileFailed(err);
  }
  ui.SetProductLine(path);
  ui.SetStatusLine(Counted("%zu waypoints written", state.waypoints.size()));
  return 0;
}

bool FinishWaypointDownload(UnattendedRun& run, const std::vector<std::string>& folders) {
  AppState& state = run.state;
  std::string failure;
  if (SaveWaypointsForJob(state, &failure) == 0) return true;
  // The reason is sent before the rescue starts, so it is reported whether or not a rescue folder
  // takes the waypoints.
  if (!failure.empty()) run.notify->Send(failure);
  // With an empty list there is nothing to rescue, and no empty GPX file is offered.
  if (state.waypoints.empty()) return false;
  WaypointWriteContext context;
  context.now = state.clock.UtcCalendar();
  RescueDownloadedWaypoints(state.ui, run.notify.get(), folders,
                            WithoutFolderAndExtension(state.commandLineJob->fileName),
                            WriteGpxWaypoints(state.waypoints, context), failure);
  // Still false after a rescue, because the waypoints are not in the file the job named.
  return false;
}

}  // namespace kx
