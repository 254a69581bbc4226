/*
 * Turns a device row of the command table into a job run by StartAccessJob. StartCommandJob picks
 * the starter. The starters here refuse while BusyFlag is set or the wrong view is shown, fill a
 * JobRequest from the state, and return what StartAccessJob returns. Results come back through the
 * request's callback: a finished airspace download writes the list and the view mode first and
 * clears BusyFlag last.
 */
#include "shell/desktop_device_jobs.h"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "commands/airspace_commands.h"
#include "commands/download.h"
#include "commands/waypoint_commands.h"
#include "commands/waypoint_install.h"
#include "devices/flytec/flytec_sentences.h"
#include "shell/command_table.h"
#include "shell/dlgdev_instruments.h"
#include "state/app_state.h"
#include "ui/guards.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

// What the Flytec family keeps of an airspace name.
constexpr std::size_t kFlytecCtrNameWidth = 17;

// The message for two selected airspaces the instrument could not tell
// apart, or nullptr.
const char* EqualFlytecNames(const AirspaceList& airspaces) {
  // Compares each pair of selected airspaces once, since the inner loop starts at i + 1. The names
  // are compared in the form FlytecFieldText gives them, not as they stand in the list.
  for (std::size_t i = 0; i < airspaces.size(); ++i) {
    if (!airspaces[i].selected) continue;
    const std::string a = FlytecFieldText(airspaces[i].name, kFlytecCtrNameWidth);
    for (std::size_t j = i + 1; j < airspaces.size(); ++j) {
      if (!airspaces[j].selected || FlytecFieldText(airspaces[j].name, kFlytecCtrNameWidth) != a) continue;
      // One name over 17 characters is enough for the longer message. Two names of 20 and 17
      // characters that come out equal get it; two equal names of 8 characters get the short one.
      const bool cut = airspaces[i].name.size() > kFlytecCtrNameWidth || airspaces[j].name.size() > kFlytecCtrNameWidth;
      return cut ? "One or more of the selected CTRs have equal\r\nnames after limiting the length to fit the GPS"
                 : "One or more of the selected CTRs have equal names";
    }
  }
  return nullptr;
}

}  // namespace

int StartCtrUpload(AppState& state, std::span<const int> selectedRows, int protocolId) {
  Ui& ui = state.ui;
  if (RequireView(ui, kUploadCtrCaption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  // The rows are used only here. The name check below and the job go by the selected flags of the
  // list, so this must run before both. A negative count ends the command without a further box,
  // zero gets its own.
  const int count = MarkSelectedCtrs(state, selectedRows, kUploadCtrCaption);
  if (count < 0) return -1;
  if (count == 0) {
    ui.ShowError("No CTR(s) selected", kUploadCtrCaption);
    return -1;
  }
  if (protocolId == kProtocolFlytec) {
    if (const char* message = EqualFlytecNames(state.airspaces)) {
      ui.ShowError(message, kUploadCtrCaption);
      return -1;
    }
  }
  JobRequest request;
  request.accessType = kUploadCtr;
  request.protocolId = protocolId;
  try {
    // The routines send the selected airspaces, in list order; the job
    // keeps its own copy so the list stays the user interface's.
    request.airspaces = state.airspaces;
  } catch (const std::bad_alloc&) {
    // Nothing has been started at this point, so a failed copy of the list ends the command with a
    // message and leaves no job behind. The exception carries no error code, hence the fixed
    // ENOMEM.
    ui.ShowSystemError("Access data block memory allocation", ENOMEM);
    return -1;
  }
  request.callback = BusyClearCompletion;
  return StartAccessJob(state, std::move(request));
}

// Any view will do here, unlike for the upload, because the completion switches viewMode itself.
int StartCtrDownload(AppState& state, int protocolId) {
  if (RequireNotBusy(state.ui, kDownloadCtrCaption, state.BusyFlag) != 0) return -1;
  JobRequest request;
  request.accessType = kReadCtr;
  request.protocolId = protocolId;
  // The callback holds a pointer, not a copy, so the state must outlive the job.
  AppState* s = &state;
  request.callback = [s](AccessJob& job) { InstallDownloadedCtrs(*s, job); };
  return StartAccessJob(state, std::move(request));
}

void InstallDownloadedCtrs(AppState& state, AccessJob& job) {
  // The claim is tried only after a successful job. If either test fails, the old list and the old
  // view stay.
  if (job.result == 0 && ClaimBusyForCompletion(state)) {
    state.airspaces = std::move(job.airspaces);
    job.airspaces.clear();
    state.viewMode = kViewCtr;
  }
  // Runs on failure too, or the commands would stay refused. It comes last because the window
  // reloads its view once the flag is 0 and must then find the new list and view mode complete.
  state.BusyFlag = 0;
}

int StartEraseJob(AppState& state, int protocolId, int value) {
  if (RequireNotBusy(state.ui, kEraseCaption, state.BusyFlag) != 0) return -1;
  // Asked after the busy check, so nobody confirms an erase that would be refused anyway. Any
  // answer but Yes returns -1 before a request is built.
  if (state.ui.AskYesNo("Are you sure ?", "Erase Track Log(s)", kIdNo) != kIdYes) return -1;
  JobRequest request;
  request.accessType = kEraseTracks;
  request.protocolId = protocolId;
  request.value = value;
  return StartAccessJob(state, std::move(request));
}

int StartDeviceDataRead(AppState& state, int protocolId, int value) {
  if (RequireNotBusy(state.ui, kReadProductCaption, state.BusyFlag) != 0) return -1;
  JobRequest request;
  request.accessType = kReadDeviceData;
  request.protocolId = protocolId;
  request.value = value;
  return StartAccessJob(state, std::move(request));
}

int StartWaypointsAsTrack(AppState& state, std::span<const int> selectedRows, int protocolId) {
  Ui& ui = state.ui;
  if (RequireView(ui, kWaypointsAsTrackCaption, state.viewMode, kViewWaypoints, state.BusyFlag) != 0) return -1;
  JobRequest request;
  // The waypoints are collected straight into the request, so the job doesn't depend on the
  // selection afterwards. A negative result ends the command without a box from here; an empty
  // collection is reported below.
  if (CollectSelectedWaypoints(ui, state.waypoints, selectedRows, kNamePlain, request.waypoints) < 0) return -1;
  if (request.waypoints.empty()) {
    ui.ShowError("No waypoints selected", kWaypointsAsTrackCaption);
    return -1;
  }
  request.accessType = kWriteWaypointsAsTrack;
  request.protocolId = protocolId;
  request.callback = BusyClearCompletion;
  return StartAccessJob(state, std::move(request));
}

// Only some starters take row.value: the airspace jobs, the waypoints sent as a track and the
// settings write ignore it. An access type without a case returns -1 and shows nothing.
int StartCommandJob(AppState& state, const CommandRow& row, std::span<const int> selectedRows) {
  switch (row.accessType) {
    case kReadTrack:
      return StartTrackDownload(state, row.protocolId, row.value, kDownloadTrackCaption);
    case kReadWaypoints:
      return StartWaypointDownload(state, row.protocolId, row.value, kDownloadWaypointsCaption);
    case kWriteWaypoints:
      return UploadWaypoints(state, selectedRows, row.protocolId, row.nameMode, row.value);
    case kUploadCtr:
      return StartCtrUpload(state, selectedRows, row.protocolId);
    case kReadCtr:
      return StartCtrDownload(state, row.protocolId);
    case kEraseTracks:
      return StartEraseJob(state, row.protocolId, row.value);
    case kReadDeviceData:
      return StartDeviceDataRead(state, row.protocolId, row.value);
    case kWriteWaypointsAsTrack:
      return StartWaypointsAsTrack(state, selectedRows, row.protocolId);
    case kWriteSettings:
      return StartSettingsCommand(state, row.protocolId);
    default:
      return -1;
  }
}

}  // namespace kx
