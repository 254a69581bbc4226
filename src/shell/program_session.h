#pragma once
// The desktop program from its start to its end, without the window: the
// settings, the unattended job of the command line, the job-finished
// message and the orderly close. The Qt window owns one and forwards to it;
// a test drives it with a fake window.
#include <memory>

#include "automation/unattended.h"
#include "state/app_state.h"
#include "ui/settings_store.h"

namespace kx {

class DesktopWindow;

class ProgramSession {
 public:
  ProgramSession(AppState& state, SettingsStore store);
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // The window's first initialisation: the settings, the raw IGC
  // identifier, then the unattended job when the command line holds one
  // (its notify listener and connection attempts first), else the
  // competition state of the settings. Job-finished messages go to window.
  // False when the program must end at once (the job could not start, or
  // there was nothing to do and EXIT was given).
  bool Initialise(DesktopWindow& window);

  // The job-finished message, on the user interface thread: an unattended
  // step (code 1) is finished and saved; true when the program must close
  // then. A competition-mode download (code 2) is saved for its pilot.
  bool OnJobFinished(DesktopWindow& window, int code, bool success);

  // The close sequence, once (later calls return at once): the running job
  // aborted and joined first, then the data released, then, outside an
  // unattended run, the competition state and the settings stored. False
  // when a job thread could not be ended: the caller must then leave
  // without tearing the state down.
  bool Close();
  bool Closed() const { return closed_; }

  UnattendedRun& Run() { return run_; }

 private:
  AppState& state_;
  SettingsStore store_;
  UnattendedRun run_;
  bool closed_ = false;
  bool clean_ = true;
};

}  // namespace kx
