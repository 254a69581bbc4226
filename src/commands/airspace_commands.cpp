/*
 * Carries out the commands on the airspace list: reading, editing, deleting, showing as waypoints
 * and exporting. The rows picked in the view are turned into selected marks on the records, and
 * deletion and the exports work from those marks or from the checked rows. Editing and creating
 * share one dialog loop that ends with a parsed record or a cancel. The exports build their whole
 * text in memory first and then share one save step. A return of -1 covers both a failure and a
 * cancelled dialog.
 */
#include "commands/airspace_commands.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "airspace/segmentation.h"
#include "core/files.h"
#include "ui/file_dialogs.h"
#include "ui/file_failure.h"
#include "ui/guards.h"

namespace kx {

namespace {

constexpr const char* kEditCaption = "Edit CTR";

// Each DY notice may silence the rest of the same reading.
CtrNotice CtrNoticeFor(Ui& ui) {
  return [&ui](std::string_view text) { return ui.ShowNotice(text, kCtrNoticeCaption); };
}

OpenAirOptions ReaderOptions(const AppState& state) {
  OpenAirOptions o;
  o.lenient = state.settings.OpenAirLenient != 0;
  return o;
}

// The first selected row inside the list, or -1.
int FirstSelectedRow(const AirspaceList& list, std::span<const int> rows) {
  // First means lowest in the list, not first picked: rows 7, 2 and 40 in a list of 10 give 2.
  // Rows outside the list are skipped here, whereas MarkSelectedCtrs refuses them.
  int first = -1;
  for (int row : rows) {
    if (row >= 0 && static_cast<std::size_t>(row) < list.size() && (first < 0 || row < first)) first = row;
  }
  return first;
}

// The guards every list action shares, then the selection marked. The
// number selected, or -1 after the message.
int GuardAndMark(AppState& state, std::span<const int> rows, std::string_view caption) {
  // The view and busy check comes before the marking, so a refused command leaves the earlier
  // marks alone.
  if (RequireView(state.ui, caption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  const int count = MarkSelectedCtrs(state, rows, caption);
  if (count < 0) return -1;
  if (count == 0) {
    state.ui.ShowError("No CTR(s) selected", caption);
    return -1;
  }
  return count;
}

// True when text holds an unsigned decimal integer that fits 31 bits.
bool ReadWarningDistance(std::string_view text, std::int32_t& value) {
  // Only spaces at the ends are dropped. " 500 " reads as 500, while "5 0", "-5" and "1.5" are
  // refused, and value is written only on success.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  if (i == end) return false;
  std::int64_t v = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Testing after each digit keeps v far inside 64 bits however long the input is. 2147483647
    // passes and 2147483648 is refused.
    if (v > 0x7FFFFFFF) return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

// Runs the dialog until its input reads as an airspace or it is cancelled.
std::optional<CtrRecord> RunCtrDialog(AppState& state, CtrDialogInput shown, const CtrDialog& dialog) {
  for (;;) {
    std::optional<CtrDialogInput> input = dialog(shown);
    if (!input) return std::nullopt;
    // What was typed becomes the next round's starting text, so a rejected entry can be corrected
    // instead of typed again.
    shown = *input;
    std::int32_t distance = 0;
    // An empty field also leaves this true, so it is reported as missing and not as badly
    // formatted.
    bool blank = true;
    for (char c : input->warningDistance) blank = blank && c == ' ';
    if (blank) {
      state.ui.ShowError("Missing warning distance input", kEditCaption);
      continue;
    }
    if (!ReadWarningDistance(input->warningDistance, distance)) {
      state.ui.ShowError("Bad warning distance format", kEditCaption);
      continue;
    }
    if (input->text.empty()) {
      state.ui.ShowError("Missing text", kEditCaption);
      continue;
    }
    AirspaceList read;
    const int count = ParseOpenAir(state.ui, input->text, ReaderOptions(state), read, CtrNoticeFor(state.ui));
    // No message is added here for a failed parse; the dialog simply opens again with the same
    // text.
    if (count < 0) continue;
    if (count == 0) {
      state.ui.ShowError("Missing airspace name", kParseCtrCaption);
      continue;
    }
    // Only the first airspace is taken, even when the text describes several.
    CtrRecord record = std::move(read.front());
    // The distance has its own dialog field, so it is set after the parse and replaces whatever
    // the parsed record held.
    record.warningDistance = distance;
    return record;
  }
}

// The save dialog in CtrDir, then the text written under the chosen name.
int SaveCtrText(AppState& state, std::string_view caption, std::string_view extension, const std::string& text,
                bool announce) {
  std::string path;
  std::string folder = state.settings.CtrDir;
  SaveMode mode = SaveMode::New;
  if (AskSaveFile(state.ui, "Save CTR(s)", "CTR files", extension, path, folder, &mode) != 0) return -1;
  // Remembered as soon as a file is chosen, so the next dialog starts in this folder even if the
  // write below fails.
  state.settings.CtrDir = folder;
  const int err = WriteChosenFile(path, mode, text);
  if (err != 0) {
    ShowFileFailure(state.ui, caption, "File write error", path, err);
    return -1;
  }
  if (announce) state.ui.SetStatusLine(path + " written");
  return 0;
}

// The rows come out in list order and without duplicates, whatever order they were picked in.
std::vector<int> MarkedRows(const AirspaceList& list) {
  std::vector<int> rows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].selected) rows.push_back(static_cast<int>(i));
  }
  return rows;
}

}  // namespace

int ReadCtrFile(AppState& state, const std::string* givenPath) {
  constexpr const char* kCaption = "Read CTR file";
  if (RequireNotBusy(state.ui, kCaption, state.BusyFlag) != 0) return -1;
  std::string path;
  // A given path skips the dialog and leaves the remembered folder unchanged.
  if (givenPath) {
    path = *givenPath;
  } else {
    std::string folder = state.settings.CtrDir;
    if (AskOpenFile(state.ui, "Read CTR", "OpenAir files", ".txt", path, folder) != 0) return -1;
    state.settings.CtrDir = folder;
  }
  // The file is read into a separate list, so a failed read leaves the current airspaces in place.
  AirspaceList read;
  const int count = ReadOpenAirFile(state.ui, path, ReaderOptions(state), read, CtrNoticeFor(state.ui));
  if (count < 0) return -1;
  state.ui.SetProductLine(path);
  // A file with no airspaces also keeps the current list; the view still changes and 0 is
  // returned.
  if (count > 0) {
    state.ui.SetStatusLine(std::to_string(count) + " CTRs read");
    try {
      if (!state.airspaces.empty() &&
          state.ui.AskYesNo("Keep current CTR list ?", kCaption, kIdYes) == kIdYes) {
        // The newly read airspaces come first and the kept ones follow. With 3 read and 5 kept,
        // the old row 0 becomes row 3.
        read.insert(read.end(), std::make_move_iterator(state.airspaces.begin()),
                    std::make_move_iterator(state.airspaces.end()));
      }
    } catch (const std::bad_alloc&) {
      state.ui.ShowError("Memory allocation error", kCaption);
      return -1;
    }
    state.airspaces = std::move(read);
    // Runs after the merge, so that it sees old and new airspaces together.
    FixEqualCtrNames(state.ui, state.airspaces);
  }
  state.viewMode = kViewCtr;
  return count;
}

int MarkSelectedCtrs(AppState& state, std::span<const int> selectedRows, std::string_view caption) {
  // All rows are checked before any mark changes, so one bad row leaves the previous selection
  // whole.
  for (int row : selectedRows) {
    if (row < 0 || static_cast<std::size_t>(row) >= state.airspaces.size()) {
      state.ui.ShowError("Program error", "CTR list action");
      (void)caption;
      return -1;
    }
  }
  // Old marks are cleared first; otherwise an earlier selection would be deleted or exported along
  // with this one.
  for (CtrRecord& r : state.airspaces) r.selected = false;
  for (int row : selectedRows) state.airspaces[static_cast<std::size_t>(row)].selected = true;
  int count = 0;
  // Marked records are counted, not rows, so a row given twice counts once: rows 3, 3 and 5 give
  // 2.
  for (const CtrRecord& r : state.airspaces) count += r.selected ? 1 : 0;
  return count;
}

int EditCtr(AppState& state, std::span<const int> selectedRows, const CtrDialog& dialog) {
  if (RequireView(state.ui, kEditCaption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  if (state.airspaces.empty()) {
    state.ui.ShowError("No CTR in list", kEditCaption);
    return -1;
  }
  // With several rows selected, only the topmost is edited.
  const int row = FirstSelectedRow(state.airspaces, selectedRows);
  if (row < 0) {
    state.ui.ShowError("No CTR selected", kEditCaption);
    return -1;
  }
  const CtrRecord& current = state.airspaces[static_cast<std::size_t>(row)];
  CtrDialogInput shown{WriteOpenAirEditText(current), std::to_string(current.warningDistance)};
  std::optional<CtrRecord> record = RunCtrDialog(state, std::move(shown), dialog);
  if (!record) return -1;
  // The whole record is replaced, so the new one holds only what the parsed text and the distance
  // field gave. A cancelled dialog has already returned and changes nothing.
  state.airspaces[static_cast<std::size_t>(row)] = std::move(*record);
  state.viewMode = kViewCtr;
  return 0;
}

int NewCtr(AppState& state, const CtrDialog& dialog) {
  // No selection is used, so unlike editing this works from any view as long as no job is busy.
  if (RequireNotBusy(state.ui, kEditCaption, state.BusyFlag) != 0) return -1;
  std::optional<CtrRecord> record =
      RunCtrDialog(state, CtrDialogInput{NewCtrTemplate(), std::to_string(kCtrDefaultWarningDistance)}, dialog);
  if (!record) return -1;
  // Inserting at the front moves every existing airspace down by one, so row numbers taken before
  // this call no longer match.
  state.airspaces.insert(state.airspaces.begin(), std::move(*record));
  state.viewMode = kViewCtr;
  return 0;
}

int DeleteSelectedCtrs(AppState& state, std::span<const int> selectedRows) {
  if (GuardAndMark(state, selectedRows, kEditCaption) < 0) return -1;
  const std::size_t before = state.airspaces.size();
  // GuardAndMark has just set the marks afresh, so exactly the picked rows go and the others keep
  // their order.
  std::erase_if(state.airspaces, [](const CtrRecord& r) { return r.selected; });
  return static_cast<int>(before - state.airspaces.size());
}

int ShowCtrAsWaypoints(AppState& state, std::span<const int> selectedRows) {
  constexpr const char* kCaption = "Show CTR";
  if (RequireView(state.ui, kCaption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  if (state.airspaces.empty()) return -1;
  const int row = FirstSelectedRow(state.airspaces, selectedRows);
  if (row < 0) {
    state.ui.ShowError("No CTR selected", kCaption);
    return -1;
  }
  CtrOutline outline;
  if (SegmentCtr(state.airspaces[static_cast<std::size_t>(row)], state.settings.CtrSegError, outline) != 0) {
    state.ui.ShowError("No points for CTR", kCaption);
    return -1;
  }
  WaypointList points;
  try {
    points.reserve(outline.size());
    // Taken once before the loop, so all points of the outline carry the same time.
    const TrackTime now = state.clock.UtcTrackTime();
    for (std::size_t i = 0; i < outline.size(); ++i) {
      Waypoint w;
      // The outline is in degrees and the conversion takes radians, hence the factor on both
      // values.
      const LatLonSemi p = RadiansToSemicircles({outline[i].lat * kDegToRad, outline[i].lon * kDegToRad});
      w.latitude = p.lat;
      w.longitude = p.lon;
      w.altitude = 0;
      w.SetIdentifier(OutlinePointId(row, static_cast<int>(i)));
      w.time = now;
      w.type = kWaypointPoint;
      points.push_back(w);
    }
  } catch (const std::bad_alloc&) {
    state.ui.ShowError("Memory allocation error", kCaption);
    return -1;
  }
  // The waypoint list is replaced only when all points are built, so the failures above leave the
  // earlier waypoints in place.
  state.waypoints = std::move(points);
  state.viewMode = kViewWaypoints;
  return static_cast<int>(state.waypoints.size());
}

int WriteCtrOpenAir(AppState& state, std::span<const int> selectedRows, bool withArcs) {
  constexpr const char* kCaption = "Write CTR";
  if (GuardAndMark(state, selectedRows, kCaption) < 0) return -1;
  std::string text;
  try {
    // With arcs the shapes are written as they are; without them the outline writer gets the
    // segment error that limits how far straight lines may stray. Memory failure can arrive as a
    // return code or as an exception, and both end in the same message.
    if (withArcs) {
      text = WriteOpenAirText(state.airspaces, true);
    } else if (WriteOpenAirOutline(state.airspaces, state.settings.CtrSegError, text) != 0) {
      state.ui.ShowError("File buffer memory allocation error", "Make CTR file buffer");
      return -1;
    }
  } catch (const std::bad_alloc&) {
    state.ui.ShowError("File buffer memory allocation error", "Make CTR file buffer");
    return -1;
  }
  return SaveCtrText(state, kCaption, ".txt", text, true);
}

int WriteCtrGpx(AppState& state, std::span<const int> selectedRows) {
  constexpr const char* kCaption = "Save CTR(s) in .gpx file";
  if (RequireView(state.ui, kCaption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  // An empty list ends quietly here, before GuardAndMark would complain that nothing is selected.
  if (state.airspaces.empty()) return -1;
  if (GuardAndMark(state, selectedRows, kCaption) < 0) return -1;
  std::string text;
  // MarkedRows reads the marks just set, so the export follows list order and not the order of
  // picking.
  if (ExportCtrGpx(state.airspaces, MarkedRows(state.airspaces), state.settings.CtrSegError,
                   state.clock.UtcCalendar(), text) != 0) {
    state.ui.ShowError("Memory allocation error", kCaption);
    return -1;
  }
  return SaveCtrText(state, kCaption, ".gpx", text, true);
}

int WriteCtrMapScript(AppState& state, std::span<const int> selectedRows) {
  constexpr const char* kCaption = "Save CTR(s) in Google API file";
  if (RequireView(state.ui, kCaption, state.viewMode, kViewCtr, state.BusyFlag) != 0) return -1;
  if (state.airspaces.empty()) return -1;
  // This also proves every row to be inside the list, which matters because the picked rows
  // themselves are passed on below.
  if (GuardAndMark(state, selectedRows, kCaption) < 0) return -1;
  // Equal floors and ceilings keep the order in which the rows were picked.
  std::vector<int> rows;
  for (int row : selectedRows) {
    // Keeps the first occurrence of each row: picks 4, 1, 4 become 4, 1.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  std::string text;
  if (ExportCtrMapScript(state.airspaces, rows, state.settings.CtrSegError, text) != 0) {
    state.ui.ShowError("Memory allocation error", kCaption);
    return -1;
  }
  return SaveCtrText(state, kCaption, ".txt", text, true);
}

int SetSegmentError(AppState& state) {
  constexpr const char* kCaption = "Set segment error";
  TextRequest request;
  request.caption = "Set max. segment error";
  request.prompt =
      "Set the maximum error (in meters) allowed when approximating circles/arcs with straight lines. Minimum "
      "value is 1 meter.\nThe number of segments for a full circle can be found from N=2.2*sqrt(radius/error). "
      "For a 10km circle and 10m error this gives 70 segments.";
  request.initial = std::to_string(state.settings.CtrSegError);
  for (;;) {
    const std::optional<std::string> typed = state.ui.AskText(request);
    if (!typed) return -1;
    // Keeps the rejected text in the box for the next try.
    request.initial = *typed;
    std::int32_t value = 0;
    bool blank = true;
    for (char c : *typed) blank = blank && c == ' ';
    if (blank) {
      state.ui.ShowError("Missing input", kCaption);
      continue;
    }
    // The distance parser serves here as well: it accepts whole metres only, so "2.5" is bad
    // input.
    if (!ReadWarningDistance(*typed, value)) {
      state.ui.ShowError("Bad input", kCaption);
      continue;
    }
    // "0" parses as a number, so the lower limit needs its own test.
    if (value < kCtrSegErrorMin) {
      state.ui.ShowError("Use 1m or greater", kCaption);
      continue;
    }
    // Stored only after all checks. The airspaces themselves do not change; later outlines and
    // exports pick up the new value.
    state.settings.CtrSegError = value;
    return 0;
  }
}

}  // namespace kx
