#pragma once
// The two waypoint file commands of the Waypoints menu: Save waypoints and
// Read waypoint file. The save dialog's filter picks the writer; the read
// dialog's filter only picks the extension of a typed name, because the
// format of a file that is read is told from its content.
#include <span>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace kx {

struct AppState;

// The save dialog's formats, in the order of WptExportExt (1-9).
struct WaypointExportFormat {
  const char* filterName;
  const char* extension;
};
inline constexpr int kWaypointExportCount = 9;
extern const WaypointExportFormat kWaypointExportFormats[kWaypointExportCount];

// The filters of the two dialogs: the save dialog lists each format with its
// extension and then again with "*.*"; the open dialog its six own filters
// and "All files".
std::vector<FileFilter> WaypointExportFilters();
std::vector<FileFilter> WaypointImportFilters();

// Save waypoints: writes the selected rows of the waypoint view (names as
// they are) in the format chosen in the dialog. Refused while busy or
// outside the waypoint view; an empty list does nothing; "No waypoints
// selected" without a selection. 0 when written, -1 otherwise.
int SaveWaypointFile(AppState& state, std::span<const int> selectedRows);

// Read waypoint file: the chosen file, recognised by its content, replaces
// the list or, when the person says so, is appended to it; the waypoint view
// follows. A file that gives no waypoint leaves the list as it was. 0 when
// waypoints were taken, -1 otherwise.
int ReadWaypointFile(AppState& state);

}  // namespace kx
