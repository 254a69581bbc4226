#include "automation/unattended.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/job_control.h"
#include "access/job_table.h"
#include "automation/command_line.h"
#include "automation/unattended_savers.h"
#include "automation/waypoint_jobs.h"
#include "commands/access_jobs.h"
#include "commands/competition_save.h"
#include "commands/download.h"
#include "commands/flight_rescue.h"
#include "commands/pilot_list_choice.h"
#include "core/utf8.h"
#include "devices/flymaster/flymaster_settings.h"
#include "devices/register.h"

namespace kx {

namespace {

constexpr char kUnattendedCaption[] = "Unattended job";
constexpr char kDownloadCaption[] = "Download track log";

// The protocol of one kind of job for a GPS type, from its family's row;
// /USB gives the row's USB protocol to every job.
JobProtocol Lookup(JobProtocol GpsTypeRow::*kind, int gpsType, bool usb) {
  const GpsTypeRow* row = FindGpsTypeRow(gpsType);
  if (row == nullptr) return {};
  if (usb && row->usbProtocol >= 0) return {row->usbProtocol, 0};
  return row->*kind;
}

// The flight list's protocol for a GPS type; -1 for a type without one.
int FlightListProtocol(int gpsType) {
  const GpsTypeRow* row = FindGpsTypeRow(gpsType);
  return row ? row->flightList : -1;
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

// USERNAME: the Flymaster settings job writes the pilot name (its first 14
// characters) and the COMPID and CIVLID numbers (empty below 0) as the
// instrument's IDs. The run waits for the write and hears how it ended:
// closing at once would take the port away from under it, and a refused
// write must not leave with an exit code of 0.
int StartUsernameJob(UnattendedRun& run) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  if (job.GpsType != kGpsFlymaster) {
    state.ui.ShowError("Unsupported GPS for username upload", kUnattendedCaption);
    return -1;
  }
  JobRequest request;
  request.accessType = kWriteSettings;
  request.protocolId = kProtocolFlymaster;
  request.value = kFlymasterIds;
  std::string& name = request.instrumentSettings.pilotName;
  for (std::size_t i = 0, characters = 0; i < job.pilotName.size() && characters < 14; ++characters) {
    const std::size_t n = std::max<std::size_t>(1, Utf8SequenceLength(job.pilotName, i));
    name.append(job.pilotName, i, n);
    i += n;
  }
  request.instrumentSettings.competitionId = job.compId >= 0 ? std::to_string(job.compId) : std::string();
  request.instrumentSettings.civlId = job.civlId >= 0 ? std::to_string(job.civlId) : std::string();
  request.callback = [finished = PostFinished(state)](AccessJob& done) {
    if (done.result < 0) SetLastJobFailed(done);
    const bool wasBusy = TakeBusyFlag(done) != 0;
    finished(wasBusy && done.result >= 0);
  };
  return StartAccessJob(state, std::move(request));
}

// A track download the way the Read track command starts one.
int StartTrackJob(UnattendedRun& run) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  const JobProtocol p = TrackDownloadProtocol(job.GpsType, job.usb);
  if (p.protocolId < 0) {
    state.ui.ShowError("Unsupported GPS for track log download", kUnattendedCaption);
    return -1;
  }
  if (ProgramJobTable()[kReadTrack][static_cast<std::size_t>(p.protocolId)] == nullptr) {
    const char* keyword = GpsTypeNames()[static_cast<std::size_t>(job.GpsType)].keyword;
    state.ui.ShowError(std::string("Track log download from ") + keyword + (job.usb ? " (USB)" : "") +
                           " instruments is not available yet",
                       kUnattendedCaption);
    return -1;
  }
  if (job.JobKind == kJobCompLog) ApplyCompetitionCommandLine(state.competition, job);
  return StartTrackDownload(state, p.protocolId, p.value, kDownloadCaption);
}

// The competition save after a COMP_LOG download: the pilot choice, then
// the save. 0 when the flight is in the competition folder; otherwise the
// save's message and the base name it used, when it got that far.
int SaveCompetitionDownload(UnattendedRun& run, std::string* failure, std::string* baseName) {
  AppState& state = run.state;
  const PilotIds ids = CurrentPilotIds(state, state.competition.pilot);
  SelectedPilot pilot = state.competition.pilot;
  if (SelectCompetitionPilot(state, ids, pilot, run.notify.get(), run.headless) == PilotChoice::Cancelled) {
    *failure = "Pilot selection cancelled";
    return -1;
  }
  state.competition.pilot = pilot;
  CompetitionSaveOutcome outcome = SaveCompetitionLog(state, true, {}, run.notify.get());
  *failure = std::move(outcome.failure);
  *baseName = std::move(outcome.baseName);
  return outcome.result;
}

// A downloaded flight that did not reach its file goes to a rescue folder,
// under the name the save would have used.
void KeepUnsavedFlight(UnattendedRun& run, const std::string& failure, const std::string& competitionBase) {
  AppState& state = run.state;
  const CommandLineJob& job = *state.commandLineJob;
  std::string pilotName = job.pilotName;
  std::string competitionId = job.competitionId;
  if (job.JobKind == kJobCompLog) {
    const SelectedPilot& pilot = state.competition.pilot;
    pilotName = pilot.name;
    competitionId = pilot.competitionId >= 0 ? std::to_string(pilot.competitionId) : std::string();
  }
  const std::vector<std::string> folders = run.rescueFolders.empty() ? DefaultRescueFolders() : run.rescueFolders;
  RescueDownloadedFlight(state, run.notify.get(), folders, RescueNameForJob(state, competitionBase), pilotName,
                         competitionId, failure);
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

JobProtocol TrackDownloadProtocol(int gpsType, bool usb) { return Lookup(&GpsTypeRow::track, gpsType, usb); }
JobProtocol WaypointDownloadProtocol(int gpsType, bool usb) {
  return Lookup(&GpsTypeRow::waypointDownload, gpsType, usb);
}
JobProtocol WaypointUploadProtocol(int gpsType, bool usb) { return Lookup(&GpsTypeRow::waypointUpload, gpsType, usb); }

int StartCommandLineJob(UnattendedRun& run) {
  AppState& state = run.state;
  if (!state.commandLineJob) return 0;
  const CommandLineJob& job = *state.commandLineJob;
  if (!job.portName.empty()) state.settings.PortName = job.portName;
  if (job.pilotList) {
    state.pilots = *job.pilotList;
    if (job.JobKind == kJobCompLog) {
      state.competition.mode = true;
      state.competition.compSpecial = job.compSpecial;
      // The job takes its settings from here: in competition mode the
      // download also reads the pilot's identity from the instrument.
      state.settings.CompMode = 1;
      state.settings.CompSpecial = job.compSpecial ? 1 : 0;
    }
  }

  const bool saves = job.JobKind == kJobKmlLog || job.JobKind == kJobIgcLog || job.JobKind == kJobCompLog ||
                     job.JobKind == kJobReadWaypoints || job.JobKind == kJobReadGeoWaypoints ||
                     ((job.JobKind == kJobOziLog || job.JobKind == kJobMpsLog) && TrackSaverAvailable(job.JobKind));
  if (saves && CheckJobTargetFolder(state, run.notify.get()) != 0) {
    state.LastJobFailed = kExitRefused;
    return job.exit ? -1 : 0;
  }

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
    case kJobIgcLog:
    case kJobCompLog:
      started = StartTrackJob(run);
      break;
    case kJobOpenFile:
      if (OpenTrackFileForJob(state) == 0) return 0;
      state.LastJobFailed = 1;
      return job.exit ? -1 : 0;
    case kJobCheckKml:
      state.LastJobFailed = CheckKmlForJob(state);
      return -1;
    case kJobOziLog:
    case kJobMpsLog:
      // Without the writer the download would only lose its flight.
      started = TrackSaverAvailable(job.JobKind) ? StartTrackJob(run) : RefuseNotAvailable(run);
      break;
    case kJobReadWaypoints:
    case kJobReadGeoWaypoints:
      started = StartWaypointDownloadJob(run);
      break;
    case kJobWriteWaypoints:
    case kJobWriteWaypoints2:
      started = StartWaypointUploadJob(run);
      break;
    case kJobWriteCtr:
      started = StartCtrUploadJob(run);
      break;
    case kJobUsername:
      started = StartUsernameJob(run);
      break;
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
  CommandLineJob& job = *state.commandLineJob;
  bool saved = success;
  bool saves = false;
  std::string failure;
  std::string competitionBase;
  switch (job.JobKind) {
    case kJobKmlLog:
      saves = true;
      if (success) saved = SaveKmlLogForJob(state, &failure) == 0;
      break;
    case kJobIgcLog:
      saves = true;
      if (success) saved = SaveIgcLogForJob(state, &failure) == 0;
      break;
    case kJobOziLog:
      if (success) saved = SaveOziLogForJob(state, &failure) == 0;
      break;
    case kJobMpsLog:
      if (success) saved = SaveMpsLogForJob(state, &failure) == 0;
      break;
    case kJobCompLog:
      saves = true;
      state.settings.LogFilter = job.noCheck ? 0 : 1;
      if (success) saved = SaveCompetitionDownload(run, &failure, &competitionBase) == 0;
      break;
    case kJobReadWaypoints:
    case kJobReadGeoWaypoints:
      // Keeps the waypoints itself when their file cannot take them.
      if (success) saved = FinishWaypointDownload(run, run.rescueFolders.empty() ? DefaultRescueFolders()
                                                                                 : run.rescueFolders);
      break;
    default:
      break;
  }
  // A download that reached no file is a lost flight, not a transfer that
  // completed: the controlling program hears why, and the flight is kept
  // where it can be found.
  if (!saved) state.LastJobFailed = 1;
  if (saves && success && !saved) {
    if (!failure.empty()) run.notify->Send(failure);
    KeepUnsavedFlight(run, failure, competitionBase);
  } else if (saves && !success && !state.track.empty()) {
    // The job failed after its whole track had come down (its message has
    // been shown): nothing is saved, and the flight is kept.
    KeepUnsavedFlight(run, failure, competitionBase);
  }
  if (ReportsCompletion(job.JobKind)) {
    run.notify->Send(saved ? "Transfer completed" : "Transfer completed (error)");
  }
  if (job.exit) return 1;
  state.commandLineJob.reset();
  return 0;
}

int RunHeadlessJob(AppState& state, HeadlessLoop& loop, const HeadlessRunOptions& options) {
  SettingsStore store = options.settingsPaths ? SettingsStore(*options.settingsPaths) : SettingsStore();
  store.Load(state.settings, state.ui);
  state.competition = LoadCompetitionState(state.settings);
  state.source.rawIgc.identifier = "000";

  UnattendedRun run(state);
  run.headless = true;
  if (options.rescueFolders) run.rescueFolders = *options.rescueFolders;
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
