#include "devices/flytec/flytec_all_tracks.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/filters.h"
#include "analysis/flight_stats.h"
#include "analysis/trip_optimiser.h"
#include "core/clock.h"
#include "core/files.h"
#include "devices/common/igc_line.h"
#include "devices/common/track_choice.h"
#include "devices/flytec/flytec_link.h"
#include "devices/flytec/flytec_tracks.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_save.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr char kSaveTitle[] = "Save track for Volmark";
constexpr std::size_t kFolderBufferStart = 10000;
// A flight of this many points or fewer says nothing worth a folder.
constexpr std::size_t kFewestPointsAnalysed = 9;

// The record of one downloaded flight, analysed; 0, or -1 after its message.
int AnalyseFlight(AccessJob& job, std::vector<TrackPoint>&& points, bool isSigned, FlightStats& stats) {
  stats.count = static_cast<int>(points.size());
  stats.points = std::move(points);
  stats.firstTime = stats.points.front().time;
  stats.lastTime = stats.points.back().time;
  stats.duration = stats.lastTime - stats.firstTime;
  const std::int64_t now = job.clock ? job.clock->UnixTimeUtc() : SystemClock().UnixTimeUtc();
  stats.downloadStamp = static_cast<std::int32_t>(now - kUnixToTrackTime);
  stats.isSigned = isSigned ? 1 : 0;
  stats.competition = 0;
  stats.utcTimes = 1;
  stats.pressureAltitude = 1;
  ComputeFlightStats(stats);
  if (stats.maxClimb > 9999.0) stats.maxClimb = 9999.0;
  if (stats.minClimb < -9999.0) stats.minClimb = -9999.0;

  TripOptions options;
  options.loopFlightGap = job.settings.LoopFlightGap;
  options.halt = &job.abort;
  if (OptimiseTrip(stats, options) != 0) {
    ReportError(job, "Memory allocation error", "Analysing track");
    return -1;
  }
  // A halted search leaves its triangles empty: such a folder would tell
  // less than the flight holds, so the job ends instead.
  if (JobAborted(job)) {
    ReportStatus(job, "Transfer aborted");
    return -1;
  }
  return 0;
}

// Asks for the file and writes head, folders and tail to it. Every outcome
// has been told when it returns.
void SaveLogbook(AccessJob& job, const std::string& folders, TrackTime firstTime) {
  std::optional<std::string> path;
  if (!WithJobUi(job, [&](Ui& ui) {
        path = AskKmlSavePath(ui, job.settings, kSaveTitle, "Volmark files", firstTime);
      })) {
    return;
  }
  if (!path) return;  // cancelled, or the name was refused with its message

  std::string document;
  try {
    document.reserve(kKmlDocumentHead.size() + folders.size() + kKmlDocumentTail.size());
    document += kKmlDocumentHead;
    document += folders;
    document += kKmlDocumentTail;
  } catch (const std::bad_alloc&) {
    ReportError(job, "Memory allocation error", kReadAllTracksCaption);
    return;
  }
  int err = WriteFileNew(*path, document);
  if (err == EEXIST) {
    int answer = kIdNo;
    WithJobUi(job, [&](Ui& ui) { answer = ui.AskYesNo("File already exists. Overwrite ?", kSaveTitle); });
    if (answer != kIdYes) return;
    err = WriteFileReplacing(*path, document);
  }
  if (err != 0) {
    ReportSystemError(job, IsFileCreationError(err) ? "Error opening file" : "File write error", err);
    return;
  }
  WithJobUi(job, [](Ui& ui) { ui.ShowInfo("File written", "Save Volmark track"); });
  ReportProduct(job, *path);
}

// The whole sequence; the folders of every flight analysed so far live in
// one text that a failure discards, so a failed job writes no file.
void ReadAllTracks(AccessJob& job) {
  std::string folders;
  try {
    folders.reserve(kFolderBufferStart);
  } catch (const std::bad_alloc&) {
    ReportError(job, "Memory allocation error", kReadAllTracksCaption);
    return;
  }
  if (QueryFlytecProduct(job) != 0) return;
  TrackDirectory& directory = FlytecDataOf(job).directory;
  directory.listUsed = false;
  if (ReadFlytecTrackList(job) != 0) return;
  if (AskTrackChoice(job, directory, kReadAllTracksCaption) != 1) return;
  directory.listUsed = true;

  FlytecTrackFetch fetch;
  fetch.silence = std::chrono::milliseconds(3000);
  fetch.pointsStart = 1000;
  fetch.allTracks = true;
  fetch.caption = kReadAllTracksCaption;
  const KmlFolderOptions folderOptions = KmlFolderOptionsFrom(job.settings);

  // The text of each track only shows lost line ends; it is not kept.
  std::string raw;
  IgcReceiver receiver;
  receiver.raw = &raw;
  std::optional<TrackTime> firstTime;
  for (int n = 0; n < kTrackSlotCount; ++n) {
    if (!directory.selected.test(static_cast<std::size_t>(n))) continue;
    raw.clear();
    if (ReceiveFlytecTrack(job, n, true, receiver, fetch) != 0) return;
    const bool isSigned = receiver.track.gRecords > 0;
    std::vector<TrackPoint> points = std::move(receiver.track.points);
    receiver.track.points = {};
    std::size_t kept = points.size();
    if (job.settings.LogFilter != 0 && kept > kFewestPointsAnalysed) kept = ApplyTrackSpeedFilter(points);
    if (kept <= kFewestPointsAnalysed) continue;
    points.resize(kept);

    ReportStatus(job, FillPlaceholders("Analysing track log %", n + 1));
    FlightStats stats;
    try {
      if (AnalyseFlight(job, std::move(points), isSigned, stats) != 0) return;
    } catch (const std::bad_alloc&) {
      ReportError(job, "Memory allocation error", "Analysing track");
      return;
    }
    if (!firstTime) firstTime = stats.firstTime;
    const int built = WriteKmlTrackFolder(folders, stats, std::nullopt, job.DeviceDescription, folderOptions);
    if (built != 0) {
      ReportError(job, built == kKmlFolderBadDescription ? "Wide character conversion error" : "Memory allocation error",
                  "Making GoogleEarth track folder");
      return;
    }
  }
  ReportStatus(job, "Downloading completed");
  SaveLogbook(job, folders, firstTime.value_or(0));
}

}  // namespace

int FlytecReadAllTracks(AccessJob& job) {
  ReadAllTracks(job);
  return -1;
}

}  // namespace kx
