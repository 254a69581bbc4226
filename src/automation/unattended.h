#pragma once
// The unattended job of a command line: starting it once the program is up,
// finishing it when the device job reports back, and the headless program's
// whole run from settings to exit code.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/instrument_family.h"
#include "devices/common/notify_messages.h"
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
  // No window: the pilot the instrument's identities (or COMPID and
  // CIVLID) select is confirmed without a question.
  bool headless = false;
  // Where a downloaded flight whose save failed is kept, in order
  // (DefaultRescueFolders unless a test says otherwise).
  std::vector<std::string> rescueFolders;
};

// The instrument protocol (JobProtocol of access/instrument_family.h) a
// job talks for a GPS type, from the rows of the instrument families.
JobProtocol TrackDownloadProtocol(int gpsType, bool usb);
JobProtocol WaypointDownloadProtocol(int gpsType, bool usb);
JobProtocol WaypointUploadProtocol(int gpsType, bool usb);

// Starts the job the command line asks for. 0 to go on, -1 when the
// program must end at once: the job could not be started (or is not
// available yet) or its input could not be read and EXIT is set, after
// CHKKML, or there is no job and EXIT is set. A job that could not be
// started sets LastJobFailed, so the exit code says so; CHKKML sets it to 1
// for a valid hash. A saving job whose folder cannot take its file is
// refused before the instrument is asked: LastJobFailed 2, as for a
// refused command line, and the notify window hears why. A pilot list
// read from COMP_FS becomes the program's list; with COMP_LOG it switches
// competition mode on.
int StartCommandLineJob(UnattendedRun& run);

// The job-finished message of an unattended step: saves what the job
// downloaded (KML_LOG, IGC_LOG, COMP_LOG with its pilot choice) and reports
// the outcome to the controlling program. A save that did not put the
// flight on disk counts as a failed job: its message goes to the notify
// window, the flight is kept in a rescue folder ("Flight kept in <path>"),
// and the job ends with "Transfer completed (error)" and LastJobFailed.
// 1 when the program must end (EXIT); otherwise the command line job is
// released and 0 returned. Does nothing without a command line job.
int FinishCommandLineJob(UnattendedRun& run, bool success);

struct HeadlessRunOptions {
  // Where the settings are read from; unset: the user's settings file.
  std::optional<SettingsPaths> settingsPaths;
  // Where flights whose save failed are kept; unset: DefaultRescueFolders.
  std::optional<std::vector<std::string>> rescueFolders;
};

// The headless program with a parsed command line in state.commandLineJob:
// loads the settings and the competition state from them (an unattended
// run never stores them), applies the command line's TIMEOUT and notify
// listener, starts the job, runs the loop
// until the job is finished, closes down and returns the exit code
// (LastJobFailed). Without a window there is nothing to go on with after
// the job, so the run ends then whether or not EXIT was given.
int RunHeadlessJob(AppState& state, HeadlessLoop& loop, const HeadlessRunOptions& options = {});

}  // namespace kx
