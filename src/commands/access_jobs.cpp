/*
 * Hands job calls to the framework in state.jobs, adding what only the state knows. Starting fills
 * in the Garmin options and, for an unattended run, its presets; aborting, waiting and ending pass
 * straight through.
 */
#include "commands/access_jobs.h"

#include <algorithm>

#include "state/app_state.h"

namespace kx {

int StartAccessJob(AppState& state, JobRequest request) {
  request.options.garminPowerOff = state.garminPowerOff;
  request.options.garminUsbCheckWaypoints = state.garminUsbCheckWaypoints;
  if (!state.commandLineJob) return state.jobs.Start(state.settings, nullptr, std::move(request));
  UnattendedPresets presets;
  presets.powerOff = state.commandLineJob->powerOff;
  const auto& tracks = state.commandLineJob->trackNumbers;
  // std::copy does not check the target's length, so unequal slot counts must stop the build.
  static_assert(std::tuple_size_v<std::decay_t<decltype(tracks)>> == kPresetTrackSlots);
  std::copy(tracks.begin(), tracks.end(), presets.trackNumbers.begin());
  return state.jobs.Start(state.settings, &presets, std::move(request));
}

int AbortAccessJob(AppState& state) { return state.jobs.Abort(); }

bool WaitForAccessJobEnd(AppState& state) { return state.jobs.WaitForEnd(); }

bool EndAccessJobsAtExit(AppState& state) { return state.jobs.EndAtExit(); }

}  // namespace kx
