#pragma once
// Waypoint transfers seen from the state: starting a download, the install
// that ends it, and the end of an interactive upload.
#include <optional>
#include <string_view>

#include "access/access_job.h"
#include "competition/pilot_list.h"
#include "state/app_state.h"

namespace kx {

// The completion of every read-waypoints job: unless the job failed (any
// result but 0) or was abandoned, the downloaded waypoints become the list
// and the job's device texts, where it has them, those of the current data;
// the Waypoints view follows unless an unattended run exits afterwards.
// An unattended run gets job-finished (code 1) either way.
void InstallDownloadedWaypoints(AppState& state, AccessJob& job);

// The Download waypoints command: refused while busy ("Busy GPS driver"
// with the caption), otherwise starts the job with InstallDownloadedWaypoints.
// 0 when the job runs, -1 otherwise.
int StartWaypointDownload(AppState& state, int protocolId, int value, std::string_view caption);

// The end of an interactive upload: a negative result sets LastJobFailed;
// a successful one in competition mode notes the instrument against the
// chosen pilot (when there was a choice).
void CompleteWaypointUpload(AppState& state, AccessJob& job, const std::optional<UploadPilotChoice>& choice);

// Starts a write-waypoints job owning waypoints, ending in
// CompleteWaypointUpload. 0 when the job runs, -1 otherwise.
int StartWaypointUpload(AppState& state, WaypointList waypoints, int protocolId, int value,
                        std::optional<UploadPilotChoice> choice);

}  // namespace kx
