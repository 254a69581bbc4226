/*
 * Saves a track as signed IGC text, saves the instrument's stored IGC text, and checks the
 * security record of a chosen file. For a signed save the points run from the guard through row
 * selection and the vario filter into the writer, and reach the disk only after the file dialog.
 * Both saves check the typed values first and share the path, overwrite and folder helpers.
 * StayOpen covers a cancelled question as well as a failure, so the caller's dialog can try again.
 * IgcDir in the settings links the commands: each starts its file dialog there and updates it from
 * the chosen path.
 */
#include "commands/igc_commands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include "analysis/filters.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"
#include "ui/file_dialogs.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr std::size_t kRawFlightNumberMax = 7;
// PATH_MAX counts the terminating null byte, so the longest usable path is one byte shorter.
constexpr std::size_t kPathMax = PATH_MAX - 1;
constexpr char kSaveCaption[] = "Write IGC track log file";
constexpr char kCheckCaption[] = "Checking IGC parameters";
constexpr char kRawCaption[] = "Save IGC log";
constexpr char kRawCheckCaption[] = "IGC file parameter check";
constexpr char kIgcFilter[] = "IGC track log files";
constexpr char kSecurityCaption[] = "Security check";

// "/logs/a.igc" gives "/logs" and "/a.igc" gives "/", since cutting at a slash in first place
// would leave nothing. A bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The chosen name with the IGC extension when it has none and the IGC
// filter was selected; nothing (after the message) when it gets too long.
std::optional<std::string> ChosenPath(Ui& ui, const FileDialogResult& chosen) {
  std::string path = chosen.path;
  const auto slash = path.find_last_of('/');
  // Only the part after the last slash is searched for a dot, so "/logs.old/flight" still becomes
  // "/logs.old/flight.igc". A dot anywhere in the name itself counts as an extension.
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (chosen.firstFilter && base.find('.') == std::string_view::npos) path += ".igc";
  // Measured after the extension was added, because the four extra bytes can push a path over the
  // limit.
  if (path.size() > kPathMax) {
    ui.ShowError("Too long file name", "Error opening file");
    return std::nullopt;
  }
  return path;
}

// Codes that point to storing the data rather than opening the file; they decide which message
// WriteAsking shows.
bool IsWriteErrno(int e) { return e == EIO || e == ENOSPC || e == EDQUOT || e == EFBIG; }

// A new file, or an existing one replaced after the question. True once
// the text is in place; a failure has shown its message.
bool WriteAsking(Ui& ui, const std::string& path, std::string_view text) {
  // Creating comes first and EEXIST triggers the question, so an existing file is replaced only
  // after OK. Declining returns false without a further message.
  int err = WriteFileNew(path, text);
  if (err == EEXIST) {
    if (ui.AskOkCancel("File already exists, overwrite ?", "File creation") != kIdOk) return false;
    err = WriteFileReplacing(path, text);
  }
  if (err != 0) {
    ui.ShowSystemError(IsWriteErrno(err) ? "File write error" : "Error opening file", err);
    return false;
  }
  return true;
}

// A path without a folder part leaves IgcDir as it was.
void RememberFolder(Settings& settings, const std::string& path) {
  if (std::string folder = FolderOf(path); !folder.empty()) settings.IgcDir = std::move(folder);
}

}  // namespace

// The busy flag is tested before the track is looked at, because a running download may be
// changing it.
bool CanSaveIgcLog(AppState& state) {
  if (state.BusyFlag.load() != 0) {
    state.ui.ShowError("Busy GPS driver", kSaveCaption);
    return false;
  }
  if (state.viewMode != kViewTracklog) {
    state.ui.ShowError("Incorrect view mode", kSaveCaption);
    return false;
  }
  return !state.track.empty();
}

std::optional<std::vector<TrackPoint>> GatherIgcPositions(AppState& state, std::span<const int> selectedRows) {
  Ui& ui = state.ui;
  std::vector<TrackPoint> copy;
  const int n = CollectSelectedPositions(ui, state.settings, state.track, state.source, selectedRows, false, &copy);
  if (n < 0) {
    ui.ShowSystemError("Track log memory allocation", ENOMEM);
    return std::nullopt;
  }
  // From here the size of copy equals the count returned, which the confirmation and the filter go
  // by.
  copy.resize(static_cast<std::size_t>(n));
  if (!ConfirmIgcPositions(ui, copy.size())) return std::nullopt;
  const std::size_t kept = ApplyVarioFilter(copy, state.settings.VarioFilter);
  if (kept < copy.size()) {
    char text[80];
    // The message needs the size before the cut: 500 positions with 480 kept report 20 removed.
    // Shrinking copy first would make the difference zero.
    std::snprintf(text, sizeof text, "%d positions have been removed due to vario filtering",
                  static_cast<int>(copy.size() - kept));
    // The filter may leave no positions at all; SaveIgcLogFile then stays open without writing.
    copy.resize(kept);
    ui.ShowInfo(text, kSaveCaption);
  }
  return copy;
}

IgcDialogOutcome SaveIgcLogFile(AppState& state, std::span<const TrackPoint> points, const IgcParameters& typed) {
  Ui& ui = state.ui;
  // Everything below uses the normalized values, so what is checked, written and later remembered
  // is the same.
  const IgcParameters p = NormalizeIgcParameters(typed);
  if (const std::string m = CheckIgcParameters(p); !m.empty()) {
    ui.ShowError(m, kCheckCaption);
    return IgcDialogOutcome::StayOpen;
  }
  // The proposed names take their date from the first point, so an empty span must not get past
  // here.
  if (points.empty()) return IgcDialogOutcome::StayOpen;
  // Reading the number without a test relies on CheckIgcParameters having refused one that cannot
  // be read.
  const int flight = static_cast<int>(*ReadIgcFlightNumber(p.flightNumber));

  FileDialogRequest request;
  request.save = true;
  request.title = "Save track log";
  request.filterName = kIgcFilter;
  request.extension = ".igc";
  // The long name wins when both boxes are set; with neither, no name is proposed.
  if (p.longName) request.fileName = IgcLongName(points.front().time, p.frSerial, flight);
  else if (p.shortName) request.fileName = IgcShortName(points.front().time, p.frSerial, flight);
  request.folder = state.settings.IgcDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return IgcDialogOutcome::StayOpen;
  const auto path = ChosenPath(ui, *chosen);
  if (!path) return IgcDialogOutcome::StayOpen;
  // Remembered before the write, so the next dialog opens in this folder even when the overwrite
  // is declined or the write fails.
  RememberFolder(state.settings, *path);

  const IgcSecurityKey key = IgcSecurityKeyFromSettings(state.settings, ui);
  IgcWriteOptions o;
  o.gRecordAllowed = state.source.GRecordAllowed;
  o.pilot = p.pilot;
  o.gliderType = p.gliderType;
  o.gliderId = p.gliderId;
  o.competitionClass = p.competitionClass;
  o.site = p.site;
  o.instrumentText = state.source.DeviceDescription;
  o.frSerial = p.frSerial;
  o.downloaded = state.source.DownloadTime;
  o.wantG = true;
  o.addEnl = p.addEnl;
  // The options hold only a pointer, so key must stay alive until WriteIgcText has returned.
  o.key = &key;
  std::string text;
  try {
    // The whole text is built in memory before the disk is touched, so running out of memory here
    // neither leaves a partial file nor harms an existing one.
    text = WriteIgcText(points, o);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", "Encoding .igc file");
    return IgcDialogOutcome::StayOpen;
  }
  if (!WriteAsking(ui, *path, text)) return IgcDialogOutcome::StayOpen;

  // Only a completed write gets this far; after a failed one the stored parameters keep their
  // earlier values.
  StoreIgcParameters(p, state.settings);

  char status[48];
  std::snprintf(status, sizeof status, "%d positions written", static_cast<int>(points.size()));
  ui.SetProductLine(*path);
  ui.SetStatusLine(status);
  state.source.TrackSaved = 1;
  // Any value other than 1 brings this notice. The file is already written by then, so the outcome
  // is still Saved.
  if (state.source.GRecordAllowed != 1)
    ui.ShowInfo("Track log source is not valid for G-record", "Security record NOT included");
  return IgcDialogOutcome::Saved;
}

bool CanSaveRawIgcLog(AppState& state) {
  // A download may be handing over a new buffer right now.
  if (state.BusyFlag.load() != 0) {
    state.ui.ShowError("Busy GPS driver", kRawCaption);
    return false;
  }
  if (state.source.rawIgc.empty()) {
    state.ui.ShowError("No raw IGC log stored", kRawCaption);
    return false;
  }
  return true;
}

IgcDialogOutcome SaveRawIgcLog(AppState& state, const RawIgcSaveParameters& typed) {
  Ui& ui = state.ui;
  const std::string flightText =
      NormalizeIgcField(typed.flightNumber.substr(0, kRawFlightNumberMax), kRawFlightNumberMax);
  if (const std::string m = CheckRawIgcParameters(typed); !m.empty()) {
    ui.ShowError(m, kRawCheckCaption);
    return IgcDialogOutcome::StayOpen;
  }
  // Asked again because a download may have started, or the buffer may have gone, since the guard
  // ran before the dialog.
  if (!CanSaveRawIgcLog(state)) return IgcDialogOutcome::StayOpen;
  const RawIgcBuffer& raw = state.source.rawIgc;
  const int flight = static_cast<int>(*ReadIgcFlightNumber(flightText));
  const bool longName = typed.longName;
  // At most one of the two flags remains set, and this resolved pair is what gets stored after the
  // save.
  const bool shortName = !longName && typed.shortName;

  FileDialogRequest request;
  request.save = true;
  request.title = "Save track log";
  request.filterName = kIgcFilter;
  request.extension = ".igc";
  if (longName) request.fileName = RawIgcLongName(raw.firstFixTime, raw.manufacturer, raw.identifier, flight);
  else if (shortName) request.fileName = IgcShortName(raw.firstFixTime, raw.identifier, flight);
  request.folder = state.settings.IgcDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return IgcDialogOutcome::StayOpen;
  const auto path = ChosenPath(ui, *chosen);
  if (!path) return IgcDialogOutcome::StayOpen;
  RememberFolder(state.settings, *path);
  if (!WriteAsking(ui, *path, raw.text)) return IgcDialogOutcome::StayOpen;

  StoreRawIgcSaveParameters(flightText, longName, shortName, state.settings);
  state.source.TrackSaved = 1;
  return IgcDialogOutcome::Saved;
}

std::optional<IgcSecurityCheck> VerifyIgcLogFile(AppState& state) {
  Ui& ui = state.ui;
  FileDialogRequest request;
  request.title = "Read track log";
  request.filterName = kIgcFilter;
  request.extension = ".igc";
  request.folder = state.settings.IgcDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return std::nullopt;
  const std::string& path = chosen->path;
  const auto text = ReadWholeFile(path);
  if (!text) {
    // Copied at once, since later calls may overwrite errno.
    const int e = errno;
    // These codes mean the file could not be opened; anything else, such as EIO, is reported as a
    // read error.
    const bool opening = e == ENOENT || e == EACCES || e == ENOTDIR || e == EISDIR || e == ELOOP ||
                         e == ENAMETOOLONG || e == EPERM;
    ui.ShowSystemError(opening ? "Error opening track log file" : "Track log file read error", e);
    return std::nullopt;
  }
  // An empty file still updates the folder, because it could be read.
  RememberFolder(state.settings, path);
  if (text->empty()) {
    ui.ShowError("File is empty", "Reading track log file");
    return std::nullopt;
  }
  const IgcSecurityKey key = IgcSecurityKeyFromSettings(state.settings, ui);
  // A failed check or a missing record is still a result for the caller; nothing is returned only
  // when no check took place.
  const IgcSecurityCheck result = VerifyIgcSecurity(*text, key);
  switch (result) {
    case IgcSecurityCheck::Passed:
      ui.ShowInfo("Security check PASSED", kSecurityCaption);
      break;
    case IgcSecurityCheck::Failed:
      ui.ShowError("Security check FAILED", kSecurityCaption);
      break;
    case IgcSecurityCheck::NoRecord:
      ui.ShowInfo("No security record", kSecurityCaption);
      break;
  }
  return result;
}

}  // namespace kx
