#pragma once
// The commands of the CTR menu that work on the airspace list: read an
// OpenAir file, edit, create and delete airspaces, show one as waypoints,
// write OpenAir (with or without arcs), GPX and the web-map script, and set
// the segment error. The instrument uploads and downloads are started by
// the access jobs, not here.
//
// The edit dialog is passed in: it gets what to show and gives back what
// its OK produced, or nothing on Cancel. A failing check shows its message
// and opens the dialog again with the person's input.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "airspace/airspace.h"
#include "state/app_state.h"

namespace kx {

struct CtrDialogInput {
  std::string text;             // the airspace as OpenAir text
  std::string warningDistance;  // metres, as typed
};
using CtrDialog = std::function<std::optional<CtrDialogInput>(const CtrDialogInput& shown)>;

// "&Read CTR(s) from file": the open dialog in CtrDir (path given: no
// dialog), the reader (lenient when OpenAirLenient is set), then the new
// airspaces go in front of the current ones or replace them ("Keep current
// CTR list ?"), equal names are offered a repair and the list view shows
// the airspaces. The number read, or -1 with the list unchanged.
int ReadCtrFile(AppState& state, const std::string* path = nullptr);

// Sets the selected flag of exactly the selected rows. The count, or -1
// after "Program error" (title caption) for a row beyond the list.
int MarkSelectedCtrs(AppState& state, std::span<const int> selectedRows, std::string_view caption);

// "&Edit CTR": the first selected airspace as OpenAir text with its warning
// distance; the first airspace of the accepted text replaces it. 0 or -1.
int EditCtr(AppState& state, std::span<const int> selectedRows, const CtrDialog& dialog);
// "&New CTR": the template and 200 m; the new airspace goes in front.
int NewCtr(AppState& state, const CtrDialog& dialog);
// "&Delete CTR(s)": the number removed, or -1.
int DeleteSelectedCtrs(AppState& state, std::span<const int> selectedRows);
// "&Show CTR as waypoints": the outline of the first selected airspace
// replaces the waypoint list. The number of waypoints, or -1.
int ShowCtrAsWaypoints(AppState& state, std::span<const int> selectedRows);

// "&Write CTR(s) to OpenAir file" (withArcs) and "... (no arcs)", through
// the save dialog in CtrDir. 0 or -1.
int WriteCtrOpenAir(AppState& state, std::span<const int> selectedRows, bool withArcs);
// "Write CTR(s) to .gpx file".
int WriteCtrGpx(AppState& state, std::span<const int> selectedRows);
// "Write CTR(s) to Google API file".
int WriteCtrMapScript(AppState& state, std::span<const int> selectedRows);

// "Set accuracy for segments": asks until a valid value or Cancel. 0 when a
// value was stored.
int SetSegmentError(AppState& state);

}  // namespace kx
