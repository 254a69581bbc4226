/*
 * Runs a track download from the command to the installed track log. StartTrackDownload clears the
 * old log and starts a job whose callback, InstallDownloadedTrack, moves the job's data into the
 * state. BusyFlag decides between completion and abort: one changes it from 1 to 2, the other from
 * 1 to 0, and only the first to do so goes ahead.
 */
#include "commands/download.h"

#include "access/job_control.h"
#include "analysis/filters.h"
#include "commands/access_jobs.h"

namespace kx {

namespace {

bool KeepsRawIgc(int sourceKind) {
  return sourceKind == kSourceFlytec || sourceKind == kSourceDsx || sourceKind == kSourceIqBasic;
}

}  // namespace

// The exchange succeeds only from 1; a flag already set to 0 by an abort gives false and the data
// is not installed.
bool ClaimBusyForCompletion(AppState& state) {
  int busy = 1;
  return state.BusyFlag.compare_exchange_strong(busy, kBusyCompleting);
}

void PostJobFinished(AppState& state, int code, bool success) {
  if (!state.loop || !state.jobFinished) return;
  AppState* s = &state;
  // jobFinished is tested again when the posted call runs, since it may have been cleared in the
  // meantime.
  state.loop->Post([s, code, success] {
    if (s->jobFinished) s->jobFinished(code, success);
  });
}

namespace {

// Call only after BusyFlag has been claimed. The points and raw texts are moved out of the job,
// not copied.
void InstallTrack(AppState& state, AccessJob& job) {
  if (KeepsRawIgc(job.SourceKind)) {
    state.source.rawIgc = std::move(job.rawIgc);
  } else {
    state.source.rawIgc.clear();
  }
  if (job.SourceKind == kSourceTopNavigator) {
    state.source.rawNative = std::move(job.rawNative);
  } else {
    // Swapping with an empty string gives the old buffer back, which clear() need not do.
    std::string().swap(state.source.rawNative);
  }
  if (state.settings.DownloadFilter) ApplyDownloadFilters(job.points, state.settings, state.ui);
  state.track.points = std::move(job.points);
  job.points.clear();
  state.source.SourceKind = job.SourceKind;
  state.source.TimesAreUtc = job.TimesAreUtc;
  state.source.GRecordAllowed = job.GRecordAllowed;
  state.source.HasPressureAltitude = job.HasPressureAltitude;
  state.source.protocol = job.protocolId;
  state.source.TrackSaved = 0;
  // An empty text from the job keeps the present one, whereas the two ids below are overwritten in
  // any case.
  if (!job.DeviceModel.empty()) state.source.DeviceModel = job.DeviceModel;
  if (!job.DeviceDescription.empty()) state.source.DeviceDescription = job.DeviceDescription;
  if (!job.DeviceIdentity.empty()) state.source.DeviceIdentity = job.DeviceIdentity;
  state.source.competitionId = job.competitionIdFound;
  state.source.civlId = job.civlIdFound;
  state.source.DownloadTime = state.clock.UtcCalendar();
}

}  // namespace

void InstallDownloadedTrack(AppState& state, AccessJob& job) {
  bool success = false;
  if (job.result < 0) {
    state.LastJobFailed = 1;
    // An unattended run keeps a whole track its failed job brought (the
    // job still failed), so that the flight goes to the rescue folder.
    if (job.trackCompleteOnFailure && !job.points.empty() && state.commandLineJob &&
        ClaimBusyForCompletion(state)) {
      InstallTrack(state, job);
    }
  } else if (ClaimBusyForCompletion(state)) {
    InstallTrack(state, job);
    if (!(state.commandLineJob && state.commandLineJob->exit)) state.viewMode = kViewTracklog;
    success = true;
  }
  // Released before the post, so a handler that starts the next download is not refused as busy.
  state.BusyFlag = 0;
  if (state.commandLineJob) {
    PostJobFinished(state, kJobFinishedUnattended, success);
  } else if (state.settings.CompMode) {
    PostJobFinished(state, kJobFinishedCompetition, success);
  }
}

int StartTrackDownload(AppState& state, int protocolId, int value, std::string_view caption) {
  if (state.BusyFlag) {
    state.ui.ShowError("Busy GPS driver", caption);
    return -1;
  }
  if (!state.track.empty() && !state.source.TrackSaved && !state.commandLineJob) {
    if (state.ui.AskOkCancel("Continue without saving current track log ?", "Unsaved track log") != kIdOk) {
      return -1;
    }
  }
  // Comes after both refusals, so a busy driver or a Cancel leaves the current log untouched.
  ClearTrackLog(state.track, state.source);
  JobRequest request;
  request.accessType = kReadTrack;
  request.protocolId = protocolId;
  request.value = value;
  AppState* s = &state;
  request.callback = [s](AccessJob& job) { InstallDownloadedTrack(*s, job); };
  return StartAccessJob(state, std::move(request));
}

int AbortTransfer(AppState& state) {
  int busy = 1;
  if (!state.BusyFlag.compare_exchange_strong(busy, 0)) return -1;
  return AbortAccessJob(state);
}

}  // namespace kx
