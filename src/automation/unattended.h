#pragma once
// The unattended job of a command line: starting it once the program is up,
// finishing it when the device job reports back, and the headless program's
// whole run from settings to exit code.
#include <memory>
#include <optional>

#include "automation/notify_messages.h"
#include "state/app_state.h"
#include "ui/headless_loop.h"
#include "ui/settings_store.h"

namespace kx {

// What an unattended run shares between its start and its end.
struct UnattendedRun {
  explicit UnattendedRun(AppState& state);
  AppState& state;
  // The messages to the controlling program (sends nothing when none
  // listens); also the notify sink of the run's jobs.
  std::shared_ptr<NotifyMessages> notify;
  // A device job runs and will post its job-finished message.
  bool awaitingFinish = false;
};

// Starts the job the command line asks for. 0 to go on, -1 when the
// program must end at once: the job could not be started (or is not
// available yet) and EXIT is set, or there is no job and EXIT is set. A job
// that could not be started sets LastJobFailed, so the exit code says so.
int StartCommandLineJob(UnattendedRun& run);

// The job-finished message of an unattended step: reports the outcome to
// the controlling program. 1 when the program must end (EXIT); otherwise
// the command line job is released and 0 returned. Does nothing without a
// command line job.
int FinishCommandLineJob(UnattendedRun& run, bool success);

struct HeadlessRunOptions {
  // Where the settings are read from; unset: the user's settings file.
  std::optional<SettingsPaths> settingsPaths;
};

// The headless program with a parsed command line in state.commandLineJob:
// loads the settings (an unattended run never stores them), applies the
// command line's TIMEOUT and notify listener, starts the job, runs the loop
// until the job is finished, closes down and returns the exit code
// (LastJobFailed). Without a window there is nothing to go on with after
// the job, so the run ends then whether or not EXIT was given.
int RunHeadlessJob(AppState& state, HeadlessLoop& loop, const HeadlessRunOptions& options = {});

}  // namespace kx
