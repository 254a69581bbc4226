/*
 * Turns a flight into a KML document and puts it on disk, either with a person answering dialogs
 * or for jobs that run alone. The interactive path builds the folder first, then asks for a name,
 * tries to create the file and on EEXIST asks whether to replace or append. The job path checks
 * the point count, fills a FlightStats record, builds the document and writes it. Its failures
 * travel up as text, caption and errno, and the outer function shows them if it was given a ui.
 */
#include "track_files/kml_save.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "core/files.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

// Shares KmlFileResult::code with the kKmlFolder* codes, so it must stay different from them;
// errnum carries the system error only with this code.
constexpr int kKmlFileNotWritten = -10;

std::string DateText(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

}  // namespace

// Takes an errno value. Errors outside the list, such as ENOSPC, count as trouble while writing;
// the callers deal with EEXIST before they ask.
bool IsFileCreationError(int err) {
  return err == EACCES || err == EPERM || err == ENOENT || err == ENOTDIR || err == EROFS || err == EISDIR ||
         err == ENAMETOOLONG || err == ELOOP;
}

std::optional<std::string> AskKmlSavePath(Ui& ui, Settings& settings, std::string_view title,
                                          std::string_view filterName, TrackTime firstTime) {
  const CalendarTime c = TrackTimeToCalendar(firstTime);
  char name[40];
  std::snprintf(name, sizeof name, "%d-%02d-%02d_%02d-%02d", c.year, c.month, c.day, c.hour, c.minute);
  FileDialogRequest request;
  request.save = true;
  request.title = std::string(title);
  request.filterName = std::string(filterName);
  request.extension = ".kml";
  request.fileName = name;
  request.folder = settings.TrackLogDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen || chosen->path.empty()) return std::nullopt;
  std::string path = chosen->path;
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  // Only the last path component is searched for a dot, so /logs.d/flight still gets the extension
  // and becomes /logs.d/flight.kml.
  if (chosen->firstFilter && base.find('.') == std::string_view::npos) path += ".kml";
  // Measured with the added extension and before TrackLogDir changes, so a refused name leaves the
  // remembered folder alone.
  if (path.size() > 256) {
    ui.ShowError("Too long file name", "Error opening file");
    return std::nullopt;
  }
  // A file directly under the root has its slash at 0, where substr would give an empty folder. A
  // path without a slash leaves the setting as it is.
  if (slash != std::string::npos) settings.TrackLogDir = slash == 0 ? "/" : path.substr(0, slash);
  return path;
}

int SaveLogbookFile(Ui& ui, Settings& settings, const FlightStats& stats, std::optional<std::string_view> description,
                    std::optional<std::string_view> instrument) {
  constexpr const char* kSaveCaption = "Save Logbook file";
  std::string folder;
  // Built before the dialog opens, so a flight that yields no folder is reported without asking
  // for a name first.
  const int built = WriteKmlTrackFolder(folder, stats, description, instrument, KmlFolderOptionsFrom(settings));
  if (built == kKmlFolderNoPoints) {
    ui.ShowError("No positions", kSaveCaption);
    return -1;
  }
  if (built != 0) {
    ui.ShowError(built == kKmlFolderBadDescription ? "Wide character conversion error" : "Memory allocation error",
                 "Make GoogleEarth track folder");
    return -1;
  }
  const TrackTime firstTime = stats.points.empty() ? stats.firstTime : stats.points.front().time;
  const auto path = AskKmlSavePath(ui, settings, "Save track for Volmark", "Volmark files", firstTime);
  if (!path) return -1;

  std::string document;
  try {
    document.reserve(kKmlDocumentHead.size() + folder.size() + kKmlDocumentTail.size());
    document += kKmlDocumentHead;
    document += folder;
    document += kKmlDocumentTail;
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kSaveCaption);
    return -1;
  }
  // The test for an existing file is part of the write itself. Only EEXIST leads to the question;
  // other errors go straight to the message at the end.
  int err = WriteFileNew(*path, document);
  if (err == EEXIST) {
    switch (ui.AskOverwriteAppend("File already exists", *path)) {
      case OverwriteAppend::Cancel:
        return -1;
      case OverwriteAppend::Overwrite:
        err = WriteFileReplacing(*path, document);
        break;
      case OverwriteAppend::Append: {
        // The old content is read whole and the combined document built in memory before anything
        // is replaced, so a file that can't be read or parsed stays untouched.
        const auto existing = ReadWholeFile(*path);
        if (!existing) {
          ui.ShowSystemError("Error opening existing file", errno);
          return -1;
        }
        if (existing->empty()) {
          ui.ShowError("Existing file is empty", kSaveCaption);
          return -1;
        }
        std::string appended;
        try {
          if (BuildAppendedKmlDocument(*existing, folder, appended) != 0) {
            ui.ShowError("Error(s) parsing existing file", kSaveCaption);
            return -1;
          }
        } catch (const std::bad_alloc&) {
          ui.ShowSystemError("File buffer memory allocation", ENOMEM);
          return -1;
        }
        err = WriteFileReplacing(*path, appended);
        break;
      }
    }
  }
  if (err != 0) {
    ui.ShowSystemError(IsFileCreationError(err) ? "Error opening new file" : "File write error", err);
    return -1;
  }
  ui.ShowInfo(stats.isSigned ? "Track saved (Signature OK)" : "Track saved (NO signature)", "Save Volmark track");
  return 0;
}

KmlFileResult WriteKmlDocumentFile(const std::string& path, const FlightStats& stats,
                                   std::optional<std::string_view> description,
                                   std::optional<std::string_view> instrument, const KmlFolderOptions& options,
                                   KmlFileMode mode) {
  std::string document;
  const int built = BuildKmlDocument(document, stats, description, instrument, options);
  // A build failure returns its folder code with errnum 0, before the path has been touched.
  if (built != 0) return {built, 0};
  const int err = mode == KmlFileMode::Replace ? WriteFileReplacing(path, document) : WriteFileNew(path, document);
  if (err != 0) return {kKmlFileNotWritten, err};
  return {};
}

int FillUnattendedFlightStats(FlightStats& stats, const UnattendedKmlInput& input,
                              const KmlFlightAnalysis& analysis) {
  stats.points = input.points;
  stats.count = static_cast<int>(input.points.size());
  stats.competition = 0;
  stats.competitionPilotId = -1;
  stats.civlPilotId = -1;
  stats.downloadStamp = -1;
  stats.isSigned = input.isSigned ? 1 : 0;
  stats.utcTimes = input.utcTimes ? 1 : 0;
  stats.pressureAltitude = input.pressureAltitude ? 1 : 0;
  if (!input.points.empty()) {
    stats.firstTime = input.points.front().time;
    stats.lastTime = input.points.back().time;
    stats.duration = stats.lastTime - stats.firstTime;
    // Each starts beyond the far end of the expected range so that the first point replaces it;
    // this holds for heights within a million decimetres of zero.
    std::int32_t lo = 1000000, hi = -1000000;
    for (const auto& p : input.points) {
      if (p.altitude < lo) lo = p.altitude;
      if (p.altitude > hi) hi = p.altitude;
    }
    // Decimetres to whole metres: 1234 gives 1239 / 10 = 123, and 1235 gives 1240 / 10 = 124.
    stats.minAltitude = (lo + 5) / 10;
    stats.maxAltitude = (hi + 5) / 10;
  }
  // Comes after the basic fields because the callback works from count and points, and it may
  // overwrite what was set above. An empty callback is skipped, as calling it would throw.
  if (analysis.computeStats) analysis.computeStats(stats);
  // Has to follow computeStats, which fills the climbs; clamping earlier would be overwritten.
  if (stats.maxClimb > 9999.0) stats.maxClimb = 9999.0;
  if (stats.minClimb < -9999.0) stats.minClimb = -9999.0;
  stats.haltRequest = 0;
  if (analysis.optimiseTrip && analysis.optimiseTrip(stats) != 0) return -1;
  return 0;
}

int WriteUnattendedKmlFile(const Settings& settings, const UnattendedKmlInput& input,
                           const KmlFlightAnalysis& analysis, const std::string& path, KmlFileMode mode,
                           UnattendedKmlFailure& failure) {
  auto fail = [&](const char* text, const char* caption, int errnum = 0) {
    failure = {caption, text, errnum};
    return -1;
  };
  // Also keeps the front() further down valid, since an empty track can't get past this line.
  if (input.points.size() < 5) return fail("Too few track positions", kUnattendedKmlCaption);
  FlightStats stats;
  // Copying the points into the record can throw as well, so the handler covers that copy along
  // with the analysis callbacks.
  try {
    if (FillUnattendedFlightStats(stats, input, analysis) != 0) return fail("Memory allocation error", "Analysing track");
  } catch (const std::bad_alloc&) {
    return fail("Memory allocation error", "Analysing track");
  }
  const std::string description = DateText(input.points.front().time);
  std::optional<std::string_view> instrument;
  // A view into the string held by input, which outlives the write.
  if (input.instrument) instrument = *input.instrument;
  const KmlFileResult r =
      WriteKmlDocumentFile(path, stats, description, instrument, KmlFolderOptionsFrom(settings), mode);
  if (r.code == kKmlFolderBadDescription) return fail("Wide character conversion error", "Making GoogleEarth track folder");
  if (r.code == kKmlFolderNoMemory || r.code == kKmlFolderNoPoints) {
    return fail("Memory allocation error", "Making GoogleEarth track folder");
  }
  if (r.code != 0) {
    if (r.errnum == EEXIST) return fail("File already exists", kUnattendedKmlCaption, EEXIST);
    // Only Replace has a separate creation message; in CreateNew mode the same errno, EACCES for
    // example, is reported as a write error.
    if (mode == KmlFileMode::Replace && IsFileCreationError(r.errnum)) {
      return fail("File creation error", kUnattendedKmlCaption, r.errnum);
    }
    return fail("File write error", kUnattendedKmlCaption, r.errnum);
  }
  return 0;
}

int WriteUnattendedKml(Ui* ui, const Settings& settings, const UnattendedKmlInput& input,
                       const KmlFlightAnalysis& analysis, const std::string& path, KmlFileMode mode) {
  UnattendedKmlFailure failure;
  if (WriteUnattendedKmlFile(settings, input, analysis, path, mode, failure) == 0) return 0;
  if (ui) {
    // The case is recognised by its exact text, so the wording here and in WriteUnattendedKmlFile
    // must change together. EEXIST and creation failures carry an errno too, but are shown as
    // plain messages under their caption.
    if (failure.errnum != 0 && failure.errnum != EEXIST && failure.text == "File write error") {
      ui->ShowSystemError(failure.text, failure.errnum);
    } else {
      ui->ShowError(failure.text, failure.caption);
    }
  }
  return -1;
}

int WriteUnattendedKmlForJob(Ui* ui, const Settings& settings, const UnattendedKmlInput& input,
                             const KmlFlightAnalysis& analysis, const std::string& jobFileName,
                             bool overwriteAllowed) {
  // Added whatever the name ends in: flight.igc becomes flight.igc.kml. The limit below counts
  // these four characters, so the job name itself may have up to 252.
  const std::string path = jobFileName + ".kml";
  if (path.size() > 256) {
    if (ui) ui->ShowError("File name too long", "Write GoogleEarth file");
    return -1;
  }
  return WriteUnattendedKml(ui, settings, input, analysis, path,
                            overwriteAllowed ? KmlFileMode::Replace : KmlFileMode::CreateNew);
}

}  // namespace kx
