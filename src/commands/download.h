#pragma once
// Track downloads seen from the state: starting one, the install that ends
// it, and the Abort transfer button.
#include <string_view>

#include "access/access_job.h"
#include "state/app_state.h"

namespace kx {

// Job-finished codes posted to the main loop (AppState::jobFinished).
inline constexpr int kJobFinishedUnattended = 1;
inline constexpr int kJobFinishedCompetition = 2;

// BusyFlag while a completion installs: still busy for every command, but
// no longer abandonable, so the abort button cannot hand the data back to
// the user interface halfway.
inline constexpr int kBusyCompleting = 2;

// Claims BusyFlag for a completion: false when the job was abandoned.
bool ClaimBusyForCompletion(AppState& state);

// Posts job-finished to the main loop, when the program listens for it.
void PostJobFinished(AppState& state, int code, bool success);

// The completion of every read-track job: installs the job's points and
// source descriptor unless the job failed or was abandoned, then posts
// job-finished in unattended and competition mode.
void InstallDownloadedTrack(AppState& state, AccessJob& job);

// The read-track command: refuses while busy ("Busy GPS driver" with the
// caption), asks about an unsaved track unless an unattended job runs,
// clears the track log and starts the job with InstallDownloadedTrack.
// 0 when the job runs, -1 otherwise.
int StartTrackDownload(AppState& state, int protocolId, int value, std::string_view caption);

// The Abort transfer button: acts only while a job is busy and not already
// completing; the job is then abandoned and told to stop.
int AbortTransfer(AppState& state);

}  // namespace kx
