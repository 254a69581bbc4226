#pragma once
// The device commands of the main window that have no starter of their own
// below: the airspace upload and download, erasing an instrument's memory,
// reading its product data and sending waypoints to a Garmin unit as a
// track log. Each refuses while a job runs ("Busy GPS driver" with its
// caption) and otherwise goes through StartAccessJob, so an instrument
// family without the routine answers "Unsupported access function".
//
// Each returns 0 when the job runs, -1 after its message otherwise.
#include <span>

#include "access/access_job.h"

namespace kx {

struct AppState;
struct CommandRow;

inline constexpr const char* kDownloadTrackCaption = "Download track log";
inline constexpr const char* kDownloadWaypointsCaption = "Download waypoints";
inline constexpr const char* kUploadCtrCaption = "Upload CTR";
inline constexpr const char* kDownloadCtrCaption = "Download CTR";
inline constexpr const char* kEraseCaption = "Erase track log";
inline constexpr const char* kReadProductCaption = "Read product data";
inline constexpr const char* kWaypointsAsTrackCaption = "Upload wpts. as a track log";

// Send to ... (CTR menu): the selected airspaces of the CTR view ("No
// CTR(s) selected" without one). The Flytec family keeps 17 characters of
// a name, so two selected names equal in those are refused before the
// instrument could end up with one airspace under two names.
int StartCtrUpload(AppState& state, std::span<const int> selectedRows, int protocolId);

// Read from ... (CTR menu), ending in InstallDownloadedCtrs.
int StartCtrDownload(AppState& state, int protocolId);

// The completion of an airspace download: when the job succeeded and was
// not abandoned, its airspaces replace the list and the CTR view follows.
void InstallDownloadedCtrs(AppState& state, AccessJob& job);

// Erase data / Erase LogIt track / Erase MTK: only after "Are you sure ?"
// (caption "Erase Track Log(s)") is answered Yes.
int StartEraseJob(AppState& state, int protocolId, int value);

// Read LogIt Data: the instrument shows its own product dialog.
int StartDeviceDataRead(AppState& state, int protocolId, int value);

// Send wpts. as Garmin log: the selected rows of the Waypoints view.
int StartWaypointsAsTrack(AppState& state, std::span<const int> selectedRows, int protocolId);

// The job a device row of the command table starts, with its refusals.
int StartCommandJob(AppState& state, const CommandRow& row, std::span<const int> selectedRows);

}  // namespace kx
