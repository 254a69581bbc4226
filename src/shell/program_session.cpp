/*
 * Carries the program from loading its settings to storing them again. Initialise fills the state,
 * installs the job-finished callback and starts the command line job; completions come back
 * through OnJobFinished, whose result decides whether the window closes. Close ends the jobs
 * before it releases the data they use.
 */
#include "shell/program_session.h"

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "core/files.h"
#include "shell/desktop_commands.h"

namespace kx {

ProgramSession::ProgramSession(AppState& state, SettingsStore store)
    : state_(state), store_(std::move(store)), run_(state) {}

ProgramSession::~ProgramSession() {
  // The callback captures this and must not outlive the session.
  state_.jobFinished = nullptr;
}

bool ProgramSession::Initialise(DesktopWindow& window) {
  store_.Load(state_.settings, state_.ui);
  state_.source.rawIgc.identifier = "000";
  state_.competition = LoadCompetitionState(state_.settings);
  if (state_.competition.mode && !state_.competition.folder.empty()) RemoveStaleTemporaries(state_.competition.folder);
  // The callback holds window by reference, so window must live until Close or the destructor
  // clears it.
  state_.jobFinished = [this, &window](int code, bool success) {
    if (OnJobFinished(window, code, success)) window.Close();
  };
  if (state_.commandLineJob) {
    const CommandLineJob& job = *state_.commandLineJob;
    run_.notify = std::make_shared<NotifyMessages>(job.notify, job.positionReportInterval);
    state_.jobs.SetConnectAttempts(job.connectionAttempts);
  }
  state_.jobs.SetNotifySink(run_.notify);
  return StartCommandLineJob(run_) == 0;
}

bool ProgramSession::OnJobFinished(DesktopWindow& window, int code, bool success) {
  // Close sets closed_ before it waits for the jobs, so a completion arriving during that wait is
  // ignored.
  if (closed_) return false;
  if (code == kJobFinishedUnattended) {
    const bool close = FinishCommandLineJob(run_, success) == 1;
    window.LoadView();
    return close;
  }
  if (code == kJobFinishedCompetition) HandleCompetitionJobFinished(state_, window, success);
  return false;
}

bool ProgramSession::Close() {
  if (closed_) return clean_;
  closed_ = true;
  state_.closing = true;
  // The job first: its completion may still be writing the track log or a
  // list, so nothing is released before its thread has ended.
  clean_ = EndAccessJobsAtExit(state_);
  state_.jobFinished = nullptr;
  // A thread that could not be ended may still use the lists, so they are left in place.
  if (!clean_) return false;
  ClearTrackLog(state_.track, state_.source);
  state_.waypoints.clear();
  state_.airspaces.clear();
  state_.pilots = PilotList{};
  // An unattended run leaves the person's settings as they were.
  if (!state_.commandLineJob) {
    // The competition state is copied into the settings first, so that Store writes it with them.
    StoreCompetitionState(state_.competition, state_.settings);
    store_.Store(state_.settings);
  }
  state_.commandLineJob.reset();
  return true;
}

}  // namespace kx
