/*
 * Carries out the two waypoint file commands; each returns 0 on success and -1 when refused,
 * cancelled or failed. Saving collects the selected rows, asks for a file, lets the dialog's
 * filter index pick the format and its writer, and writes the text only once it has been built
 * completely. Reading loads the whole file, decodes it into a separate list and only then appends
 * to or replaces the list in the state. The last folder and filter are kept in the settings before
 * the file itself is written or read, so a later failure does not undo them.
 */
#include "commands/waypoint_file_commands.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "core/files.h"
#include "formats/waypoint_dispatch.h"
#include "state/app_state.h"
#include "track_files/google_earth.h"
#include "track_files/kml_save.h"
#include "ui/file_dialogs.h"
#include "ui/guards.h"
#include "waypoints/compegps_waypoints.h"
#include "waypoints/cup_waypoints.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/gpx_waypoints.h"
#include "waypoints/mapsource_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/utm_waypoints.h"
#include "waypoints/waypoint_list.h"
#include "waypoints/winpilot_waypoints.h"

namespace kx {

// Indexed by WptExportExt - 1 and in step with kWriters: an entry moved here without its writer
// would save one format under another's name. Four formats share ".wpt", so the extension alone
// does not tell the format.
const WaypointExportFormat kWaypointExportFormats[kWaypointExportCount] = {
    {"Ozi", ".wpt"}, {"UTM", ".wpt"},         {"Geographical", ".wpt"}, {"MapSource", ".mps"}, {"SeeYou", ".cup"},
    {"GPX", ".gpx"}, {"GoogleEarth", ".kml"}, {"WinPilot", ".dat"},     {"CompeGPS", ".wpt"},
};

namespace {

constexpr const char* kSaveCaption = "Save waypoints";
constexpr const char* kReadCaption = "Read waypoint file";
constexpr const char* kReadDialogTitle = "Read waypoints";
constexpr const char* kGoogleEarthCaption = "Save GoogleEarth waypoint file";

struct ImportFilter {
  const char* filterName;
  const char* extension;
};
constexpr int kWaypointImportCount = 6;
// The dialog's filter index less one is the index here, so the order also fixes what a stored
// WptImportExt means.
constexpr ImportFilter kImportFilters[kWaypointImportCount] = {
    {"Ozi/Kestrix", ".wpt"},  {"MapSource", ".mps"},   {"SeeYou", ".cup"},
    {"GPS exchange", ".gpx"}, {"GoogleEarth", ".kml"}, {"WinPilot", ".dat"},
};

// The context goes unused; the parameter is there so that the function fits into kWriters beside
// the other writers.
std::string GoogleEarthText(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::vector<KmlWaypoint> records;
  records.reserve(waypoints.size());
  for (const Waypoint& w : waypoints) {
    KmlWaypoint k;
    k.identifier = std::string(w.Identifier());
    k.comment = std::string(w.Comment());
    k.latitude = w.latitude;
    k.longitude = w.longitude;
    k.altitude = w.altitude;
    k.time = w.time;
    k.airfield = w.type == kWaypointAirfield ? 1 : 0;
    records.push_back(std::move(k));
  }
  return BuildGoogleEarthWaypointsText(records);
}

// The writers in the order of kWaypointExportFormats.
constexpr WaypointWriter kWriters[kWaypointExportCount] = {
    WriteOziWaypoints, WriteUtmWaypoints, WriteGeoWaypoints,      WriteMapSourceWaypoints, WriteCupWaypoints,
    WriteGpxWaypoints, GoogleEarthText,   WriteWinPilotWaypoints, WriteCompeGpsWaypoints,
};

// Separates failures to reach or open the path from failures while reading; the answer only
// changes the wording of the message.
bool IsOpeningErrno(int e) {
  return e == ENOENT || e == EACCES || e == ENOTDIR || e == EISDIR || e == ELOOP || e == ENAMETOOLONG || e == EPERM;
}

// The format must hold exactly one %d, which the cast to int matches; a result beyond 63
// characters is cut.
std::string Counted(const char* format, std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(n));
  return text;
}

// "SeeYou" with ".cup" gives the label "SeeYou files (*.cup)" and the pattern "*.cup".
FileFilter OwnFilter(const char* name, const char* extension) {
  return {std::string(name) + " files (*" + extension + ")", std::string("*") + extension};
}

// The chosen path, with the extension appended where the filter carries
// one and none was typed; the folder becomes WaypointDir.
std::optional<std::string> ChosenPath(AppState& state, const FileDialogResult& chosen, const char* extension) {
  std::string path = chosen.path;
  if (extension && ApplyExtensionRule(state.ui, path, extension) != 0) return std::nullopt;
  // A path without a folder part leaves WaypointDir as it was.
  if (std::string folder = FolderOfPath(path); !folder.empty()) state.settings.WaypointDir = std::move(folder);
  return path;
}

}  // namespace

// Positions 1-9 are the formats with their extension, 10-18 the same formats with "*.*".
// SaveWaypointFile counts on both groups having the same order and length.
std::vector<FileFilter> WaypointExportFilters() {
  std::vector<FileFilter> filters;
  for (const WaypointExportFormat& f : kWaypointExportFormats) filters.push_back(OwnFilter(f.filterName, f.extension));
  for (const WaypointExportFormat& f : kWaypointExportFormats) {
    filters.push_back({std::string(f.filterName) + " files (*.*)", "*.*"});
  }
  return filters;
}

std::vector<FileFilter> WaypointImportFilters() {
  std::vector<FileFilter> filters;
  for (const ImportFilter& f : kImportFilters) filters.push_back(OwnFilter(f.filterName, f.extension));
  filters.push_back({"All files (*.*)", "*.*"});
  return filters;
}

int SaveWaypointFile(AppState& state, std::span<const int> selectedRows) {
  Ui& ui = state.ui;
  if (RequireView(ui, kSaveCaption, state.viewMode, kViewWaypoints, state.BusyFlag) != 0) return -1;
  if (state.waypoints.empty()) return -1;
  WaypointList chosenRows;
  const int n = CollectSelectedWaypoints(ui, state.waypoints, selectedRows, kNamePlain, chosenRows);
  if (n < 0) return -1;
  if (chosenRows.empty()) {
    ui.ShowError("No waypoints selected", kSaveCaption);
    return -1;
  }

  // A stored value outside 1-9 falls back to the first format, so the dialog is given a position
  // that exists.
  if (state.settings.WptExportExt < 1 || state.settings.WptExportExt > kWaypointExportCount) {
    state.settings.WptExportExt = 1;
  }
  FileDialogRequest request;
  request.save = true;
  request.title = kSaveCaption;
  request.filters = WaypointExportFilters();
  request.filterIndex = state.settings.WptExportExt;
  request.folder = state.settings.WaypointDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return -1;
  const int position =
      chosen->filterIndex >= 1 && chosen->filterIndex <= 2 * kWaypointExportCount ? chosen->filterIndex : 1;
  // Either group names the same format; only the first carries an extension.
  const int format = (position - 1) % kWaypointExportCount;
  // Position 5 gives format 4, SeeYou, and ".cup" for a name typed without extension; position 14
  // gives format 4 too, but the typed name is left alone.
  const bool ownFilter = position <= kWaypointExportCount;
  // Stored as a position in the first group, so 14 is remembered as 5 and the next dialog opens on
  // the filter that carries the extension.
  state.settings.WptExportExt = format + 1;
  const auto path = ChosenPath(state, *chosen, ownFilter ? kWaypointExportFormats[format].extension : nullptr);
  if (!path) return -1;

  SaveMode mode = SaveMode::New;
  // This has to come before WriteChosenFile, because it settles the mode the file is then written
  // with. A nonzero result ends the command without a further message from here.
  if (CreateFileAsking(ui, *path, &mode) != 0) return -1;
  std::string text;
  try {
    WaypointWriteContext context;
    context.now = state.clock.UtcCalendar();
    text = kWriters[format](chosenRows, context);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kWriters[format] == GoogleEarthText ? kGoogleEarthCaption : kSaveCaption);
    return -1;
  }
  // The text is complete at this point, so running out of memory while building it ends the
  // command before this write.
  if (const int err = WriteChosenFile(*path, mode, text); err != 0) {
    ui.ShowSystemError(IsFileCreationError(err) ? "Error opening file" : "File write error", err);
    return -1;
  }
  ui.SetStatusLine(Counted("%d waypoints written", chosenRows.size()));
  ui.SetProductLine(*path);
  // An unattended run gets no message box; the status line alone carries the count.
  if (!state.commandLineJob) ui.ShowInfo("File written", kSaveCaption);
  return 0;
}

int ReadWaypointFile(AppState& state) {
  Ui& ui = state.ui;
  if (RequireNotBusy(ui, kReadCaption, state.BusyFlag) != 0) return -1;
  if (state.settings.WptImportExt < 1 || state.settings.WptImportExt > kWaypointImportCount) {
    state.settings.WptImportExt = 1;
  }
  FileDialogRequest request;
  request.title = kReadDialogTitle;
  request.filters = WaypointImportFilters();
  request.filterIndex = state.settings.WptImportExt;
  request.folder = state.settings.WaypointDir;
  const auto chosen = ui.AskFile(request);
  if (!chosen) return -1;
  const bool ownFilter = chosen->filterIndex >= 1 && chosen->filterIndex <= kWaypointImportCount;
  // "All files" keeps the remembered filter: it names no format.
  if (ownFilter) state.settings.WptImportExt = chosen->filterIndex;
  const auto path = ChosenPath(state, *chosen, ownFilter ? kImportFilters[chosen->filterIndex - 1].extension : nullptr);
  if (!path) return -1;

  ui.SetProductLine(*path);
  std::optional<std::string> text;
  // Cleared first so that a value left by an earlier call is not reported as the reason; if the
  // read fails without setting errno, EIO stands in below.
  errno = 0;
  try {
    text = ReadWholeFile(*path);
  } catch (const std::bad_alloc&) {
    ui.ShowSystemError("File buffer memory allocation", ENOMEM);
    return -1;
  }
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    ui.ShowSystemError(IsOpeningErrno(e) ? "Error opening waypoint file" : "Waypoint file read error", e);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty", kReadCaption);
    return -1;
  }

  // Decoding goes into a list of its own, so a failed or empty decode leaves state.waypoints
  // untouched.
  WaypointList read;
  int count = 0;
  try {
    count = DecodeWaypointText(ui, *text, true, state.clock.UtcCalendar(), read);
  } catch (const std::bad_alloc&) {
    ui.ShowSystemError("Waypoint memory allocation", ENOMEM);
    return -1;
  }
  if (count <= 0) return -1;
  ui.SetStatusLine(Counted("%d waypoints read", read.size()));

  // Appending keeps what the list holds, so it is also the answer taken
  // when nobody is there to give one.
  if (!state.waypoints.empty() &&
      ui.AskYesNo("Append new waypoints to existing list ?", kReadCaption, kIdYes) == kIdYes) {
    for (const Waypoint& w : read) {
      // The first waypoint that is not accepted ends the append; those inserted before it stay in
      // the list.
      if (InsertWaypoint(ui, state.waypoints, w) != 0) break;
    }
  } else {
    state.waypoints = std::move(read);
  }
  state.viewMode = kViewWaypoints;
  return 0;
}

}  // namespace kx
