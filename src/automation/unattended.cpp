#include "automation/unattended.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/job_control.h"
#include "state/download.h"

namespace kx {

namespace {

constexpr char kUnattendedCaption[] = "Unattended job";

// The flight list's protocol for a GPS type; -1 for a type without one.
int FlightListProtocol(int gpsType) {
  switch (gpsType) {
    case kGpsIqCompeo: return kProtocolFlytec;
    case kGpsFlymaster: return kProtocolFlymaster;
    case kGpsIqBasic: return kProtocolIqBasic;
    case kGpsLeonardo: return kProtocolDigiflyAir;
    case kGpsAscent: return kProtocolAscent;
    default: return -1;
  }
}

// The job-finished message of an unattended step, carried out on the loop.
std::function<void(bool)> PostFinished(AppState& state) {
  AppState* s = &state;
  return [s](bool success) {
    if (!s->loop) return;
    s->loop->Post([s, success] {
      if (s->jobFinished) s->jobFinished(kJobFinishedUnattended, success);
    });
  };
}

int StartFlightList(UnattendedRun& run) {
  AppState& state = run.state;
  const int protocol = FlightListProtocol(state.commandLineJob->GpsType);
  if (protocol < 0) {
    state.ui.ShowError("Unsupported GPS for flightlist download", kUnattendedCaption);
    return -1;
  }
  JobRequest request;
  request.accessType = kFlightList;
  request.protocolId = protocol;
  request.callback = FlightListCompletion(PostFinished(state));
  return StartAccessJob(state, std::move(request));
}

// Jobs whose unattended steps are not part of the program yet.
int RefuseNotAvailable(UnattendedRun& run) {
  const char* keyword = JobKindKeyword(run.state.commandLineJob->JobKind);
  const std::string name = *keyword ? keyword : std::to_string(run.state.commandLineJob->JobKind);
  run.state.ui.ShowError("The " + name + " job is not available yet", kUnattendedCaption);
  return -1;
}

bool ReportsCompletion(int jobKind) {
  switch (jobKind) {
    case kJobKmlLog:
    case kJobOziLog:
    case kJobIgcLog:
    case kJobMpsLog:
    case kJobReadWaypoints:
    case kJobWriteWaypoints:
    case kJobWriteWaypoints2:
    case kJobCompLog:
    case kJobWriteCtr:
    case kJobUsername:
    case kJobReadGeoWaypoints:
    case kJobFlightList:
      return true;
    default:
      return false;
  }
}

}  // namespace

UnattendedRun::UnattendedRun(AppState& s) : state(s), notify(std::make_shared<NotifyMessages>(nullptr, 0)) {}

int StartCommandLineJob(UnattendedRun& run) {
  AppState& state = run.state;
  if (!state.commandLineJob) return 0;
  const CommandLineJob& job = *state.commandLineJob;
  if (!job.portName.empty()) state.settings.PortName = job.portName;

  int started = -1;
  switch (job.JobKind) {
    case kJobNone: {
      const bool exit = job.exit;
      state.commandLineJob.reset();
      return exit ? -1 : 0;
    }
    case kJobFlightList:
      started = StartFlightList(run);
      break;
    case kJobKmlLog:
    case kJobOziLog:
    case kJobIgcLog:
    case kJobMpsLog:
    case kJobCompLog:
    case kJobReadWaypoints:
    case kJobReadGeoWaypoints:
    case kJobWriteWaypoints:
    case kJobWriteWaypoints2:
    case kJobOpenFile:
    case kJobWriteCtr:
    case kJobUsername:
    case kJobCheckKml:
    default:
      started = RefuseNotAvailable(run);
      break;
  }
  if (started == 0) {
    run.awaitingFinish = true;
    run.notify->Send("Transfer started");
    return 0;
  }
  // A job that never ran has failed: the controlling program must not read
  // an exit code of 0 as a finished transfer.
  state.LastJobFailed = 1;
  return job.exit ? -1 : 0;
}

int FinishCommandLineJob(UnattendedRun& run, bool success) {
  AppState& state = run.state;
  run.awaitingFinish = false;
  if (!state.commandLineJob) return 0;
  const CommandLineJob& job = *state.commandLineJob;
  // The savers of the download jobs come here, by JobKind; the flight list
  // has nothing to save.
  if (ReportsCompletion(job.JobKind)) {
    run.notify->Send(success ? "Transfer completed" : "Transfer completed (error)");
  }
  if (job.exit) return 1;
  state.commandLineJob.reset();
  return 0;
}

int RunHeadlessJob(AppState& state, HeadlessLoop& loop, const HeadlessRunOptions& options) {
  SettingsStore store = options.settingsPaths ? SettingsStore(*options.settingsPaths) : SettingsStore();
  store.Load(state.settings, state.ui);
  state.source.rawIgc.identifier = "000";

  UnattendedRun run(state);
  if (state.commandLineJob) {
    const CommandLineJob& job = *state.commandLineJob;
    run.notify = std::make_shared<NotifyMessages>(job.notify, job.positionReportInterval);
    state.jobs.SetConnectAttempts(job.connectionAttempts);
  }
  state.jobs.SetNotifySink(run.notify);
  state.jobFinished = [&run, &loop](int code, bool success) {
    if (code != kJobFinishedUnattended) return;
    FinishCommandLineJob(run, success);
    // Nothing goes on after the job without a window.
    loop.Quit();
  };

  if (StartCommandLineJob(run) == 0 && run.awaitingFinish) loop.Run();

  // Close: the job first, so nothing it could still reach goes away under it.
  const bool clean = EndAccessJobsAtExit(state);
  state.jobFinished = nullptr;
  ClearTrackLog(state.track, state.source);
  state.waypoints.clear();
  state.airspaces.clear();
  state.pilots = PilotList{};
  state.commandLineJob.reset();
  const int exitCode = state.LastJobFailed.load();
  if (!clean) {
    // A job thread is stuck in a call into the user interface; tearing the
    // state down under it is worse than leaving without cleaning up.
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace kx
