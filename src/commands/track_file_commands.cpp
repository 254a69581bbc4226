/*
 * Moves track points between files, the one track log in AppState and the clipboard. The
 * interactive commands follow one path: guard, dialog, remembered settings, then a reader or
 * writer taken from the chosen FileFormat, with failures shown through the Ui and returned as -1.
 * Opening hands its points to InstallFileTrack, which alone replaces the log; saving and copying
 * work on a private copy of the selected positions. The batch conversion bypasses the track log
 * and goes from reader to writer file by file. The dialogs share TrackLogDir, so a folder chosen
 * in one is where the next one starts.
 */
#include "commands/track_file_commands.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "analysis/filters.h"
#include "analysis/flight_stats.h"
#include "commands/track_store.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/csv_track.h"
#include "track_files/kml_format.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_save.h"
#include "ui/file_dialogs.h"
#include "ui/guards.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr const char* kReadCaption = "Read track log";
constexpr const char* kReadBusyCaption = "Read track log file";
constexpr const char* kSaveCaption = "Save track log";
constexpr const char* kClipboardCaption = "Copy track to clip board";
// Upper bound for the summed path lengths of a batch, with one extra byte counted for each name.
constexpr std::size_t kBatchNamesMax = 100000;
constexpr std::size_t kBatchPathMax = 260;
// Shortens the path in status lines only; the file itself is opened under its full path.
constexpr std::size_t kStatusNameMax = 70;

// Splits errno values into failures to reach or open the file and failures while reading it. It
// only picks the wording of the message. A value outside this list, including 0, counts as a read
// error.
bool IsOpeningErrno(int e) {
  return e == ENOENT || e == EACCES || e == ENOTDIR || e == EISDIR || e == ELOOP || e == ENAMETOOLONG ||
         e == EPERM;
}

// The format must hold exactly one %ld conversion, because the value is passed as a long. Output
// is cut at 95 characters, so longer questions need a larger buffer.
std::string Printed(const char* format, long value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Bundles what an interactive read needs from the settings, the clock and the Ui. The batch
// conversion builds its own context instead, so that its reader asks nobody.
TrackReadContext ReadContextFor(AppState& state) {
  TrackReadContext context;
  context.ui = &state.ui;
  context.kmlSalt = KmlHashSalt(state.settings);
  context.utcOffsetForTN = state.settings.UtcOffsetForTN;
  context.now = state.clock.UtcCalendar();
  // The lambda outlives this function, so it captures this pointer by value; a reference to a
  // local would dangle by the time the reader calls it.
  Ui* ui = &state.ui;
  // Without a person the first track is preselected, and the headless
  // interface says that it took it.
  context.chooseTrack = [ui](const std::vector<std::string>& lines) {
    ChoiceRequest request;
    request.caption = "Track List";
    request.prompt = "Select one of these tracks";
    request.kind = ChoiceKind::FileTracks;
    request.columns = {"Date / time"};
    request.items = lines;
    request.preselected = {0};
    const std::vector<int> picked = ui->AskChoice(request);
    // -1 tells the reader that no track was taken. An empty answer is silent, while an index
    // outside the offered lines shows an error first; with 3 lines, 0 to 2 are accepted and 3 is
    // refused.
    if (picked.empty()) return -1;
    if (picked.front() < 0 || static_cast<std::size_t>(picked.front()) >= lines.size()) {
      ui->ShowError("Dialog box error", "Select track");
      return -1;
    }
    return picked.front();
  };
  return context;
}

// Used when a save ends early, so that the two lines do not go on describing an earlier file.
void ClearStatusFields(Ui& ui) {
  ui.SetProductLine("");
  ui.SetStatusLine("");
}

// The chosen path with the format's extension where the first group was
// chosen and none was typed; the folder becomes TrackLogDir.
std::optional<std::string> ChosenPath(AppState& state, const FileDialogResult& chosen, const FormatFilters& filters,
                                      const FileFormat& format) {
  std::string path = chosen.path;
  // The extension rule may change path in place, so it has to run before the folder is taken from
  // it. A nonzero result ends the command. For other filter groups the path is used exactly as
  // typed.
  if (filters.FirstGroup(chosen.filterIndex) && ApplyExtensionRule(state.ui, path, format.extension) != 0) {
    return std::nullopt;
  }
  // A bare file name yields no folder and leaves the remembered one as it was. The folder is
  // stored before the file is read or written, so it is kept even if that later fails.
  if (std::string folder = FolderOfPath(path); !folder.empty()) state.settings.TrackLogDir = std::move(folder);
  return path;
}

}  // namespace

// Every check, the read and the question about backward times come before InstallFileTrack, so
// leaving at any earlier return keeps the current track log untouched.
int OpenTrackFile(AppState& state, const FormatRegistry& registry) {
  Ui& ui = state.ui;
  if (RequireNotBusy(ui, kReadBusyCaption, state.BusyFlag) != 0) return -1;
  const FormatFilters filters = ImportFilters(registry);
  // Without formats there is no filter to look up, and the FormatAt result below is dereferenced
  // without a test.
  if (filters.formats.empty()) return -1;
  FileDialogRequest request;
  request.title = kReadCaption;
  request.filters = filters.filters;
  request.filterIndex = filters.PositionOf(state.settings.LogImportExt, true);
  request.folder = state.settings.TrackLogDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return -1;
  const FileFormat& format = *filters.FormatAt(chosen->filterIndex);
  // Remembered as soon as the dialog is accepted, so the same filter is offered next time even
  // when this read fails.
  state.settings.LogImportExt = format.importIndex;
  const auto path = ChosenPath(state, *chosen, filters, format);
  if (!path) return -1;

  // Cleared so that a value left by an earlier call is not reported for this file. If the read
  // fails without setting errno, EIO stands in for it.
  errno = 0;
  const auto text = ReadWholeFile(*path);
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    ui.ShowSystemError(IsOpeningErrno(e) ? "Error opening track log file" : "Track log file read error", e);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty", kReadCaption);
    return -1;
  }
  // A row of the registry may lack a reader. Calling an empty std::function would throw, so the
  // row's own explanation is shown, or a general one if it has none.
  if (!format.readTrack) {
    ui.ShowError(format.notAvailable ? format.notAvailable : "This format holds no track", kReadCaption);
    return -1;
  }

  // Declared outside the try block because the points are used long after it. The handler covers
  // the reader and the building of its context, not the later install.
  TrackFileRead read;
  try {
    read = format.readTrack(*text, ReadContextFor(state));
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", "Track log memory allocation");
    return -1;
  }
  ui.SetProductLine(*path);
  // Tested before the error text, so a reader that was cancelled ends the command without a
  // message. A note, by contrast, is shown as a warning and the read goes on.
  if (read.cancelled) return -1;
  if (!read.error.empty()) {
    ui.ShowError(read.error, read.caption.empty() ? kReadCaption : read.caption);
    return -1;
  }
  if (!read.note.empty()) ui.ShowWarning(read.note, kReadCaption);
  if (read.points.empty()) {
    ui.SetStatusLine("No positions found");
    return -1;
  }

  FileTrackFlags flags;
  flags.timesAreUtc = read.timesAreUtc;
  flags.hasPressureAltitude = read.hasPressureAltitude;
  flags.signatureVerified = read.signatureOk;
  std::ptrdiff_t first = -1;
  // first is a zero-based index and the question counts from one: an index of 4 is shown as pos.
  // 5.
  if (CountBackwardTimestamps(read.points, &first) > 0) {
    const std::string question =
        Printed("One or more positions (the first at pos. %ld) go backwards in time. Remove ?", first + 1);
    const int answer = ui.AskYesNoCancel(question, kReadCaption);
    if (answer == kIdCancel) {
      ui.SetStatusLine("Operation aborted");
      return -1;
    }
    // Yes shortens the track to the count returned by the removal. The points then no longer match
    // what the file's signature covered, so the verified flag is dropped with them. No keeps all
    // points and both flags.
    if (answer == kIdYes) {
      read.points.resize(RemoveBackwardTimestamps(read.points));
      flags.pointsRemoved = true;
      flags.signatureVerified = false;
    }
  }
  return InstallFileTrack(state, std::move(read.points), flags, RawIgcOf(format, *text));
}

// The complete output text is built before the target file is asked about or written, so a refusal
// or a failed writer ends the command before that step.
int SaveTrackFileAs(AppState& state, std::span<const int> selectedRows, const FormatRegistry& registry) {
  Ui& ui = state.ui;
  const FormatFilters filters = ExportFilters(registry);
  if (filters.formats.empty()) return -1;
  FileDialogRequest request;
  request.save = true;
  request.title = kSaveCaption;
  request.filters = filters.filters;
  request.filterIndex = filters.PositionOf(state.settings.LogExportExt, false);
  request.folder = state.settings.TrackLogDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return -1;
  const FileFormat& format = *filters.FormatAt(chosen->filterIndex);
  state.settings.LogExportExt = format.exportIndex;
  const auto path = ChosenPath(state, *chosen, filters, format);
  if (!path) return -1;

  std::string text;
  std::size_t positions = 0;
  // Raw native data is written as it was stored, so this branch needs no track view, selection or
  // vario filter. positions stays 0 here, and the closing status line is left out for the same
  // reason.
  if (WritesRawNativeData(format)) {
    if (state.source.rawNative.empty()) {
      ui.ShowError("No TopNav log downloaded", kSaveCaption);
      return -1;
    }
    text = state.source.rawNative;
  } else {
    // The view is checked after the dialog because the chosen format decides whether selected rows
    // matter at all.
    if (RequireView(ui, kSaveCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return -1;
    if (!format.writeTrack) {
      ui.ShowError(format.notAvailable ? format.notAvailable : "This format holds no track", kSaveCaption);
      return -1;
    }
    std::vector<TrackPoint> copy;
    const int n = CollectSelectedPositions(ui, state.settings, state.track, state.source, selectedRows, false, &copy);
    if (n < 0) {
      ui.ShowSystemError("Track log memory allocation", ENOMEM);
      return -1;
    }
    // n is the number of usable positions, so the vector is trimmed to it before its size is
    // trusted. A negative n has to be caught first, since the cast would turn it into a huge size.
    copy.resize(static_cast<std::size_t>(n));
    if (copy.empty()) {
      ui.ShowError("No position(s) selected", kSaveCaption);
      return -1;
    }
    if (copy.size() == 1 && ui.AskOkCancel("Only one position selected, continue ?", kSaveCaption) != kIdOk) {
      return -1;
    }
    // The filter works on the copy, so the track log keeps its points. It returns how many to
    // keep: with 200 selected and 190 kept, the message says 10 and the last 10 elements are cut
    // off.
    const std::size_t kept = ApplyVarioFilter(copy, state.settings.VarioFilter);
    if (kept < copy.size()) {
      ui.ShowInfo(Printed("%ld positions have been removed due to vario filtering",
                          static_cast<long>(copy.size() - kept)),
                  kSaveCaption);
      copy.resize(kept);
    }
    try {
      TrackWriteContext context;
      context.now = state.clock.UtcCalendar();
      context.csv = CsvColumnsOf(state.settings);
      text = format.writeTrack(copy, context);
    } catch (const std::bad_alloc&) {
      ui.ShowError("Memory allocation error", kSaveCaption);
      ClearStatusFields(ui);
      return -1;
    }
    // Taken after filtering, so the status line reports what was written and not what was
    // selected.
    positions = copy.size();
  }

  // CreateFileAsking settles through mode how the path may be written, and WriteChosenFile must
  // get that same mode.
  SaveMode mode = SaveMode::New;
  if (CreateFileAsking(ui, *path, &mode) != 0) {
    ClearStatusFields(ui);
    return -1;
  }
  if (const int err = WriteChosenFile(*path, mode, text); err != 0) {
    ui.ShowSystemError(IsFileCreationError(err) ? "Error opening file" : "File write error", err);
    ClearStatusFields(ui);
    return -1;
  }
  ui.SetProductLine(*path);
  if (!WritesRawNativeData(format)) ui.SetStatusLine(Printed("%ld positions written", static_cast<long>(positions)));
  // Set only after the write succeeded; every failure above returns with the old value.
  state.source.TrackSaved = 1;
  return 0;
}

namespace {

// One row for each conversion direction. inExtension has its dot and must be lower case, because
// EndsWithNoCase folds only the path. reader and writer are looked up in the registry by name.
struct Direction {
  const char* caption;
  const char* dialogTitle;
  const char* filter;
  const char* inExtension;
  const char* outExtension;  // without the dot
  const char* reader;        // format names
  const char* writer;
};
constexpr Direction kDirections[] = {
    {"Convert .kml to .igc", "Convert .kml file(s) to .igc", "Log files (*.kml)", ".kml", "igc", "kml", "igc"},
    {"Convert .igc to .kml", "Convert .igc file(s) to .kml", "Log files (*.igc)", ".igc", "kml", "igc", "kml"},
};

// Folds ASCII capitals of s only, so suffix must already be lower case: "Flight.KML" matches
// ".kml", but nothing matches ".KML". The size test keeps the index from running below zero.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

}  // namespace

int ConvertTrackFiles(AppState& state, int direction, const FormatRegistry& registry,
                      const std::atomic<bool>* stop) {
  Ui& ui = state.ui;
  // Any value other than kConvertIgcToKml selects the first row, .kml to .igc.
  const Direction& d = kDirections[direction == kConvertIgcToKml ? 1 : 0];
  const FileFormat* reader = registry.ByName(d.reader);
  const FileFormat* writer = registry.ByName(d.writer);
  if (!reader || !reader->readTrack || !writer || !writer->writeTrack) {
    ui.ShowError("The file format is not available yet", d.caption);
    return -1;
  }
  // Read once, so all files of the batch are read and written with the same time.
  const CalendarTime started = state.clock.UtcCalendar();
  FileDialogRequest request;
  request.title = d.dialogTitle;
  request.filters = {{d.filter, std::string("*") + d.inExtension}};
  request.multiple = true;
  request.folder = state.settings.TrackLogDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return -1;
  std::vector<std::string> files = chosen->paths;
  // The dialog may answer with a single path instead of a list; both become one list here.
  if (files.empty() && !chosen->path.empty()) files.push_back(chosen->path);
  std::size_t names = 0;
  // Three paths of 10 characters count as 33.
  for (const auto& f : files) names += f.size() + 1;
  if (names > kBatchNamesMax) {
    ui.ShowError("Too many files selected", d.caption);
    return -1;
  }
  if (files.empty()) {
    ui.ShowError("No file(s) selected", d.caption);
    return -1;
  }
  if (std::string folder = FolderOfPath(files.front()); !folder.empty()) state.settings.TrackLogDir = folder;

  int converted = 0;
  int skipped = 0;
  int tracksLeft = 0;
  // Shows the message and yields -1, so that "return fail(...)" ends the whole batch. Files
  // already converted are not undone.
  auto fail = [&](const char* message) {
    ui.ShowError(message, d.caption);
    return -1;
  };
  std::size_t left = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file once begun is finished, so no output is left half written.
    if (stop && stop->load()) {
      // The file at i has not been begun and is counted too: with 5 files and a stop seen at i =
      // 2, left is 3.
      left = files.size() - i;
      break;
    }
    const std::string& path = files[i];
    if (path.size() > kBatchPathMax) return fail("Too long filename");
    // This check also guarantees that the path holds a dot, which the building of the target name
    // below relies on.
    if (!EndsWithNoCase(path, d.inExtension)) return fail("File contains invalid extension");
    // The number counts down: for 3 files the lines start with (3), (2) and (1).
    const std::string shown = "(" + std::to_string(files.size() - i) + ") " + CutUtf8(path, kStatusNameMax);
    ui.SetStatusLine(shown + ": Reading");
    errno = 0;
    const auto text = ReadWholeFile(path);
    if (!text) return fail(IsOpeningErrno(errno) ? "File open error" : "File read error");
    if (text->empty()) return fail("Empty file");

    // Read silently: a batch takes a logbook's first flight and counts the rest.
    TrackReadContext context;
    context.kmlSalt = KmlHashSalt(state.settings);
    context.utcOffsetForTN = state.settings.UtcOffsetForTN;
    context.now = started;
    // Stays 1 when the reader never asks for a choice. When it does, the lambda records how many
    // tracks were offered and takes index 0 without a dialog.
    int tracks = 1;
    context.chooseTrack = [&tracks](const std::vector<std::string>& lines) {
      tracks = static_cast<int>(lines.size());
      return 0;
    };
    std::string out;
    try {
      TrackFileRead read = reader->readTrack(*text, context);
      if (read.points.empty()) return fail("File decode error");
      if (direction == kConvertIgcToKml) ui.SetStatusLine(shown + ": Analysing");
      TrackWriteContext write;
      write.now = started;
      out = writer->writeTrack(read.points, write);
    } catch (const std::bad_alloc&) {
      return fail("Memory allocation  error");
    }
    ui.SetStatusLine(shown + ": Saving");
    const auto dot = path.find_last_of('.');
    // Keeps everything up to and including the last dot: "a.b.KML" becomes "a.b.igc".
    const std::string target = path.substr(0, dot + 1) + d.outExtension;
    // A signed file or a logbook of many flights may stand under the new
    // name: it is replaced only when the person says so.
    int err = WriteFileNew(target, out);
    // Only an existing target leads to the question and the replacing write. Any other error goes
    // on to the test below and ends the batch, while a declined overwrite skips just this file.
    if (err == EEXIST) {
      if (ui.AskOkCancel("File already exists, overwrite ?", "File creation") != kIdOk) {
        ++skipped;
        ui.SetStatusLine(shown + ": Skipped, the file exists");
        continue;
      }
      err = WriteFileReplacing(target, out);
    }
    if (err != 0) return fail(IsFileCreationError(err) ? "File open error" : "File write error");
    ++converted;
    // Reached only after a successful write, so skipped files add nothing. A file with 5 tracks
    // adds 4, one with a single track adds 0.
    tracksLeft += tracks - 1;
  }

  std::string status = std::to_string(converted) + " file(s) converted";
  if (skipped > 0) status += ", " + std::to_string(skipped) + " skipped (file exists)";
  if (left > 0) status += ", stopped before " + std::to_string(left) + " more";
  ui.SetStatusLine(status);
  if (tracksLeft > 0) {
    ui.ShowWarning(std::to_string(tracksLeft) + " further track(s) not converted: only the first track of a file is",
                   d.caption);
  }
  return converted;
}

int CopyTrackToClipboard(AppState& state, std::span<const int> selectedRows) {
  Ui& ui = state.ui;
  if (RequireView(ui, kClipboardCaption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return -1;
  // The lines are built from this copy, so the climb figures come from the selected positions
  // rather than from their neighbours in the whole log.
  std::vector<TrackPoint> copy;
  const int n = CollectSelectedPositions(ui, state.settings, state.track, state.source, selectedRows, false, &copy);
  if (n < 0) {
    ui.ShowError("Failed to allocate memory for clipboard", kClipboardCaption);
    return -1;
  }
  copy.resize(static_cast<std::size_t>(n));
  if (copy.empty()) {
    ui.ShowError("No position(s) selected", kClipboardCaption);
    return -1;
  }
  std::string text;
  try {
    // A starting estimate of 64 bytes a line to avoid repeated growth; longer lines still fit, as
    // the string grows.
    text.reserve(copy.size() * 64);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const TrackPoint& p = copy[i];
      const CalendarTime c = TrackTimeToCalendar(p.time);
      char stamp[40];
      std::snprintf(stamp, sizeof stamp, "%4d-%02d-%02d, %02d:%02d:%02d, ", c.year, c.month, c.day, c.hour, c.minute,
                    c.second);
      text += stamp;
      AppendFixed(text, SemicirclesToDegrees(p.latitude), 6);
      text += ", ";
      AppendFixed(text, SemicirclesToDegrees(p.longitude), 6);
      text += ", ";
      const std::int64_t dm = p.altitude;
      // The altitude is in tenths and is printed without floating point. The sign is written
      // separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5", and 12345 gives "
      // 1234.5" with a blank in place of the sign.
      const std::int64_t magnitude = dm < 0 ? -dm : dm;
      text += dm < 0 ? '-' : ' ';
      AppendInt(text, magnitude / 10);
      text += '.';
      AppendInt(text, magnitude % 10);
      text += ", ";
      AppendFixed(text, MinuteRates(copy, static_cast<int>(i)).climb, 1);
      text += "\r\n";
    }
  } catch (const std::bad_alloc&) {
    ui.ShowError("Failed to allocate memory for clipboard", kClipboardCaption);
    return -1;
  }
  // The Ui returns the failure text itself; an empty string means the copy succeeded.
  if (const std::string failure = ui.CopyToClipboard(text); !failure.empty()) {
    ui.ShowError(failure, kClipboardCaption);
    return -1;
  }
  return static_cast<int>(copy.size());
}

}  // namespace kx
