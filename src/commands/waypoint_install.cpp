/*
 * Starts waypoint transfers as access jobs and finishes them in callbacks that bring the result
 * into the state. A download replaces the waypoint list and updates the device texts, while an
 * upload may note the instrument against the chosen pilot. Both completions set LastJobFailed on
 * failure and clear BusyFlag last among their changes to the state.
 */
#include "commands/waypoint_install.h"

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "commands/download.h"

namespace kx {

void InstallDownloadedWaypoints(AppState& state, AccessJob& job) {
  // Stays false when the job failed or the claim is refused, and is what an unattended run is told
  // at the end.
  bool success = false;
  if (job.result != 0) {
    state.LastJobFailed = 1;
  } else if (ClaimBusyForCompletion(state)) {
    state.waypoints = std::move(job.waypoints);
    state.waypoints.shrink_to_fit();
    // A moved-from list has no guaranteed content, so it is emptied explicitly.
    job.waypoints.clear();
    if (!job.DeviceModel.empty()) state.source.DeviceModel = job.DeviceModel;
    if (!job.DeviceDescription.empty()) state.source.DeviceDescription = job.DeviceDescription;
    if (!job.DeviceIdentity.empty()) state.source.DeviceIdentity = job.DeviceIdentity;
    if (!(state.commandLineJob && state.commandLineJob->exit)) state.viewMode = kViewWaypoints;
    success = true;
  }
  // Cleared only after the list and device texts are in place, and before the finished notice goes
  // out.
  state.BusyFlag = 0;
  if (state.commandLineJob) PostJobFinished(state, kJobFinishedUnattended, success);
}

int StartWaypointDownload(AppState& state, int protocolId, int value, std::string_view caption) {
  if (state.BusyFlag) {
    state.ui.ShowError("Busy GPS driver", caption);
    return -1;
  }
  JobRequest request;
  request.accessType = kReadWaypoints;
  request.protocolId = protocolId;
  request.value = value;
  // The callback keeps a plain pointer, so the state must outlive the job.
  AppState* s = &state;
  request.callback = [s](AccessJob& job) { InstallDownloadedWaypoints(*s, job); };
  return StartAccessJob(state, std::move(request));
}

void CompleteWaypointUpload(AppState& state, AccessJob& job, const std::optional<UploadPilotChoice>& choice) {
  // Only a negative result counts as failure here, whereas a download treats anything but 0 as
  // one.
  if (job.result < 0) {
    state.LastJobFailed = 1;
  } else if (state.BusyFlag != 0 && state.settings.CompMode && choice) {
    // Still busy: the pilot list is ours until BusyFlag is cleared.
    RegisterPilotDevice(state.pilots, *choice, job.DeviceIdentity);
  }
  state.BusyFlag = 0;
}

int StartWaypointUpload(AppState& state, WaypointList waypoints, int protocolId, int value,
                        std::optional<UploadPilotChoice> choice) {
  JobRequest request;
  request.accessType = kWriteWaypoints;
  request.protocolId = protocolId;
  request.value = value;
  request.waypoints = std::move(waypoints);
  AppState* s = &state;
  // The choice moves into the callback because it is needed after this function has returned.
  request.callback = [s, choice = std::move(choice)](AccessJob& job) { CompleteWaypointUpload(*s, job, choice); };
  return StartAccessJob(state, std::move(request));
}

}  // namespace kx
