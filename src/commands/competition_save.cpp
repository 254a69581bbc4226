/*
 * Saves one flight as competition files through a chain of steps that stops at the first failure.
 * Positions are gathered and filtered, the file name is settled, the statistics record is filled,
 * and then an optional IGC file and, after the trip search, a KML file are written. The outcome
 * starts out as a failure and is filled in along the way, so an early return hands back what had
 * been reached. Whether a command-line job exists decides between creating and replacing a file,
 * and so whether a taken name ends the save as a success.
 */
#include "commands/competition_save.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "analysis/filters.h"
#include "analysis/flight_stats.h"
#include "competition/competition_names.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_save.h"
#include "ui/file_failure.h"

namespace kx {

namespace {

constexpr const char* kCaption = kCompetitionSaveCaption;
// Tested after each filter as well as before, so FillRecord can take the first and last point
// without checking for an empty list.
constexpr std::size_t kMinimumPositions = 10;
constexpr double kClimbLimit = 9999.0;

const char* SignatureStatus(bool signedFile) {
  return signedFile ? "File saved, signature OK" : "File saved, NO signature";
}

// The failure of a file that could not be written, as the user sees it:
// which of the two steps failed, the file and the system's reason.
std::string ShowWriteFailure(Ui& ui, const std::string& path, int err) {
  return ShowFileFailure(ui, kCaption, IsFileCreationError(err) ? "Error opening file" : "File write error", path,
                         err);
}

// Shows a failure that names no file and keeps its text for the outcome.
void Fail(Ui& ui, std::string* failure, std::string_view text, std::string_view caption = kCaption) {
  ui.ShowError(text, caption);
  if (failure) *failure = std::string(text);
}

// Positions as a competition log takes them: the time window, then the
// vario and speed filters. The count left, or -1 after the message.
int GatherPositions(AppState& state, bool allPositions, std::span<const int> rows, std::vector<TrackPoint>& points,
                    std::string* failure) {
  Ui& ui = state.ui;
  const CommandLineJob* job = state.commandLineJob.get();
  const CompetitionWindow window{state.competition.timeStart, state.competition.timeStop};
  int statusBits = 0;
  const int collected = CollectCompetitionPositions(ui, state.settings, state.track, state.source, allPositions,
                                                    rows, window, job && job->noSplit, &points, &statusBits);
  if (collected < 0) {
    Fail(ui, failure, "Memory allocation error");
    return -1;
  }
  // The returned count decides how many positions are used, so the list is cut to it before its
  // size is tested.
  points.resize(static_cast<std::size_t>(collected));
  if (points.empty()) {
    Fail(ui, failure, NoCompetitionPositionsText(statusBits));
    return -1;
  }
  if (points.size() < kMinimumPositions) {
    Fail(ui, failure, "Too few positions for statistics analysis");
    return -1;
  }
  // The return value is the number of positions to keep: with 500 gathered and 480 kept, the last
  // 20 entries are cut off and the notice is shown; with 500 kept nothing is said.
  const std::size_t afterVario = ApplyVarioFilter(points, state.settings.VarioFilter);
  if (afterVario < points.size()) {
    points.resize(afterVario);
    ui.ShowInfo("Position(s) have been removed due to vario filtering", kCaption);
  }
  if (points.size() < kMinimumPositions) {
    Fail(ui, failure, "Too few positions for statistics analysis");
    return -1;
  }
  if (state.settings.LogFilter) {
    const std::size_t afterSpeed = ApplyTrackSpeedFilter(points);
    // The limit is tested before the list is cut: 9 positions left end the save with an error, 10
    // let it go on.
    if (afterSpeed < kMinimumPositions) {
      Fail(ui, failure, "Too few positions left after track speed analysis");
      return -1;
    }
    if (afterSpeed < points.size()) {
      points.resize(afterSpeed);
      ui.ShowInfo("Position(s) have been removed during track speed analysis", kCaption);
    }
  }
  return static_cast<int>(points.size());
}

// Needs at least one point, because front() and back() are read. GRecordAllowed settles two fields
// together: with any value but 1 the record is unsigned and its download stamp is -1.
void FillRecord(AppState& state, std::vector<TrackPoint> points, FlightStats& stats) {
  const TrackSource& source = state.source;
  const SelectedPilot& pilot = state.competition.pilot;
  // The size has to be read before the next line moves the points away.
  stats.count = static_cast<int>(points.size());
  stats.points = std::move(points);
  stats.firstTime = stats.points.front().time;
  stats.lastTime = stats.points.back().time;
  stats.duration = stats.lastTime - stats.firstTime;
  const bool trusted = source.GRecordAllowed == 1;
  stats.downloadStamp = trusted ? static_cast<std::int32_t>(state.clock.UtcTrackTime()) : -1;
  stats.isSigned = trusted ? 1 : 0;
  stats.competition = 1;
  stats.competitionPilotId = pilot.competitionId;
  stats.civlPilotId = pilot.civlId;
  stats.utcTimes = source.TimesAreUtc ? 1 : 0;
  stats.pressureAltitude = source.HasPressureAltitude ? 1 : 0;
  ComputeFlightStats(stats);
  // Clamped after the statistics are computed, so a climb of 12000 is stored as 9999 and one of
  // -12000 as -9999.
  if (stats.maxClimb > kClimbLimit) stats.maxClimb = kClimbLimit;
  if (stats.minClimb < -kClimbLimit) stats.minClimb = -kClimbLimit;
}

// The order matters: the output setting wins over everything, and once a command-line job exists
// its kind and file type decide alone, so compSpecial counts only without a job.
bool WantsIgc(const AppState& state) {
  if (state.competition.addIgcToOutput) return true;
  if (const CommandLineJob* job = state.commandLineJob.get()) {
    return job->JobKind == kJobCompLog && job->competitionFileType == 1;
  }
  return state.competition.compSpecial;
}

// AlreadyProcessed comes only from an unattended run; both callers turn it into result 0 and stop
// there.
enum class FileStep { Written, AlreadyProcessed, Failed };

// Creates (unattended) or replaces (interactive) one competition file.
FileStep PutFile(AppState& state, const CompetitionBaseName& name, CompetitionFile file, std::string_view text,
                 NotifySink* report, std::string* failure) {
  const std::string path = CompetitionFilePath(name, file);
  const bool unattended = state.commandLineJob != nullptr;
  const int err = unattended ? WriteFileNew(path, text) : WriteFileReplacing(path, text);
  // EEXIST means a taken name only for WriteFileNew; from an interactive replace it is treated as
  // a write failure like any other error.
  if (err == EEXIST && unattended) {
    SendCompetitionReport(report, CompetitionReportLine(name, file, CompetitionOutcome::AlreadyProcessed));
    return FileStep::AlreadyProcessed;
  }
  if (err != 0) {
    *failure = ShowWriteFailure(state.ui, path, err);
    return FileStep::Failed;
  }
  return FileStep::Written;
}

}  // namespace

// An exception leaving a thread's function would end the program, so the worker catches it and it
// is raised again on the calling thread. Both result and failure are read only after join(), which
// makes the worker's writes visible here.
int OptimiseTripOffUiThread(FlightStats& stats, const TripOptions& options) {
  int result = -1;
  std::exception_ptr failure;
  try {
    std::thread worker([&] {
      try {
        result = OptimiseTrip(stats, options);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    worker.join();
  } catch (const std::system_error&) {
    // No thread to be had: a frozen window for a while is better than a
    // flight that is never saved.
    return OptimiseTrip(stats, options);
  }
  if (failure) {
    try {
      // Running out of memory becomes -1, which the save reports as a memory error; any other
      // exception passes on to the caller.
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  return result;
}

TripOptions SaveTripOptions(AppState& state) {
  TripOptions options;
  options.loopFlightGap = state.settings.LoopFlightGap;
  options.noLoopOptimisation = state.commandLineJob && state.commandLineJob->noLoopOpt;
  Ui* ui = &state.ui;
  // The callback keeps a plain pointer to the Ui, so the options must not be used after the state
  // is gone.
  options.progress = [ui](const std::string& text) { ui->SetStatusLine(text); };
  return options;
}

std::string CompetitionIgcText(AppState& state, std::span<const TrackPoint> points, std::string_view pilotName,
                               std::string_view competitionId) {
  const TrackSource& source = state.source;
  const IgcSecurityKey key = IgcSecurityKeyFromSettings(state.settings, state.ui);
  IgcWriteOptions o;
  o.gRecordAllowed = source.GRecordAllowed;
  o.pilot = std::string(pilotName);
  o.competitionId = std::string(competitionId);
  o.instrumentText = source.DeviceDescription;
  o.frSerial = "000";
  o.downloaded = source.DownloadTime;
  o.wantG = true;
  // The options hold only the address of the local key, which therefore has to live until
  // WriteIgcText returns.
  o.key = &key;
  return WriteIgcText(points, o);
}

// Each step must succeed before the next one starts; result stays -1 until a file is written to
// the end of the chain or found to be already processed.
CompetitionSaveOutcome SaveCompetitionLog(AppState& state, bool allPositions, std::span<const int> selectedRows,
                                          NotifySink* report) {
  CompetitionSaveOutcome outcome;
  Ui& ui = state.ui;
  if (state.track.empty()) return outcome;

  std::vector<TrackPoint> points;
  if (GatherPositions(state, allPositions, selectedRows, points, &outcome.failure) < 0) return outcome;

  const CompetitionBaseName name = MakeCompetitionBaseName(state.competition.folder, state.competition.pilot,
                                                           state.clock);
  outcome.baseName = name.path;
  if (CheckCompetitionBaseName(ui, name) != 0) {
    outcome.failure = "Too long filename";
    return outcome;
  }

  FlightStats stats;
  try {
    FillRecord(state, std::move(points), stats);
  } catch (const std::bad_alloc&) {
    Fail(ui, &outcome.failure, "Memory allocation error");
    return outcome;
  }

  const TrackSource& source = state.source;
  // The IGC file is written before the trip search, so it is already in the folder and listed in
  // written even when the search or the KML step then fails and result stays -1.
  if (WantsIgc(state)) {
    std::string text;
    try {
      const SelectedPilot& pilot = state.competition.pilot;
      // Only the first count points are passed. A negative competition id gives an empty text,
      // while 0 gives "0" and 42 gives "42".
      text = CompetitionIgcText(
          state, std::span<const TrackPoint>(stats.points.data(), static_cast<std::size_t>(stats.count)), pilot.name,
          pilot.competitionId >= 0 ? std::to_string(pilot.competitionId) : std::string());
    } catch (const std::bad_alloc&) {
      Fail(ui, &outcome.failure, "Memory allocation error");
      return outcome;
    }
    const FileStep step = PutFile(state, name, CompetitionFile::Igc, text, report, &outcome.failure);
    if (step == FileStep::Failed) return outcome;
    // A taken IGC name settles the whole flight: neither the trip search nor the KML file is
    // attempted.
    if (step == FileStep::AlreadyProcessed) {
      outcome.result = 0;
      outcome.alreadyProcessed = true;
      return outcome;
    }
    const std::string path = CompetitionFilePath(name, CompetitionFile::Igc);
    ui.SetProductLine(path);
    ui.SetStatusLine(SignatureStatus(source.GRecordAllowed == 1));
    outcome.written.push_back(path);
    SendCompetitionReport(report, CompetitionReportLine(name, CompetitionFile::Igc, CompetitionOutcome::Written));
  }

  const int trip = OptimiseTripOffUiThread(stats, SaveTripOptions(state));
  if (trip < 0) {
    // Only -1 is shown as a memory error; another negative result ends the save with no message
    // from here and failure left empty.
    if (trip == -1) Fail(ui, &outcome.failure, "Memory allocation error", "Analysing track");
    return outcome;
  }

  std::string document;
  if (BuildKmlDocument(document, stats, std::string_view(kCompetitionDescription),
                       std::string_view(source.DeviceDescription), KmlFolderOptionsFrom(state.settings)) != 0) {
    Fail(ui, &outcome.failure, "Memory allocation error");
    return outcome;
  }
  const FileStep step = PutFile(state, name, CompetitionFile::Kml, document, report, &outcome.failure);
  if (step == FileStep::Failed) return outcome;
  // Set before the next test because a file written now and one already processed both count as
  // success.
  outcome.result = 0;
  if (step == FileStep::AlreadyProcessed) {
    outcome.alreadyProcessed = true;
    return outcome;
  }
  const std::string path = CompetitionFilePath(name, CompetitionFile::Kml);
  ui.SetProductLine(path);
  ui.SetStatusLine(SignatureStatus(stats.isSigned != 0));
  outcome.written.push_back(path);
  SendCompetitionReport(report, CompetitionReportLine(name, CompetitionFile::Kml, CompetitionOutcome::Written));
  // Reached only when the KML file was written in this call. StartTrackDownload reads this flag
  // and then does not ask about an unsaved track.
  state.source.TrackSaved = 1;
  return outcome;
}

// Zero and empty mean "not given" and leave the present value: a job with filterStart 3600 and
// filterStop 0 moves the start of the window and keeps its stop.
void ApplyCompetitionCommandLine(CompetitionState& c, const CommandLineJob& job) {
  if (job.filterStart != 0) c.timeStart = job.filterStart;
  if (job.filterStop != 0) c.timeStop = job.filterStop;
  if (!job.competitionDir.empty()) c.folder = job.competitionDir;
}

}  // namespace kx
