#pragma once
// The waypoint commands: New, Edit and Delete waypoint(s) on the one list,
// Upload waypoints, and the offer to upload a pilot's identity. The edit
// dialog is passed in: it gets the record to show and gives back the
// record its OK produced (CheckWaypointFields), or nothing on Cancel.
#include <functional>
#include <optional>
#include <span>

#include "competition/pilot_list.h"
#include "state/app_state.h"
#include "waypoints/waypoint.h"

namespace kx {

using WaypointDialog = std::function<std::optional<Waypoint>(const Waypoint& shown)>;

// What the edit dialog remembers between uses: the position last shown.
struct WaypointDialogMemory {
  LatLonSemi position;
};

// New waypoint: the dialog shows an empty identifier and comment, altitude
// 0, time now, type Point and the position last shown; OK inserts the
// record (with the duplicate question) and shows the waypoints. 0 when a
// record was added or replaced, -1 otherwise.
int NewWaypoint(AppState& state, WaypointDialogMemory& memory, const WaypointDialog& dialog);

// Edit waypoint: the first selected row, replaced on OK without a
// duplicate check. Refused while busy, outside the waypoint view, with an
// empty list ("No waypoints in list") or no selection ("No waypoint
// selected"). 0 or -1.
int EditWaypoint(AppState& state, std::span<const int> selectedRows, WaypointDialogMemory& memory,
                 const WaypointDialog& dialog);

// Delete waypoint(s): removes every selected row, the others keep their
// order. The refusals of Edit waypoint. The number removed, or -1.
int DeleteSelectedWaypoints(AppState& state, std::span<const int> selectedRows);

// Upload waypoints for a protocol and a name mode (Digifly Air / Leonardo
// take mode 0 and get variant as the job value instead). In competition mode
// the pilot is chosen first and the identity waypoints are appended; a
// cancelled choice ends the command. "No waypoints selected" with nothing
// to send. 0 when the job runs, -1 otherwise.
int UploadWaypoints(AppState& state, std::span<const int> selectedRows, int protocolId, int nameMode,
                    int variant = 0);

// Is the "No pilot ID" offer made after a competition download? Only when
// the instrument held no identity, a number is known and the instrument
// takes identity uploads.
bool OffersPilotIdUpload(int protocolId, bool identityFound, std::int32_t competitionId, std::int32_t civlId);

inline constexpr const char* kNoPilotIdCaption = "No pilot ID";
inline constexpr const char* kNoPilotIdText = "The GPS did not contain any COMPID or CIVLID.";
inline constexpr const char* kNoPilotIdQuestion = "Do you want to upload the following ID(s) ?";

// What the "No pilot ID" dialog shows: the ids offered (-1: none), the
// pilot's name and the instrument's product.
struct PilotIdOfferForm final : ChoiceForm {
  UploadPilotChoice choice;
  std::string product;
};

// The one-line question a Ui without that dialog asks instead: "The GPS did
// not contain any COMPID or CIVLID. Upload COMPID 12 CIVLID 34 (<name>) ?"
// (cut at the box limit, so a long name loses its end first).
std::string PilotIdOfferQuestion(const UploadPilotChoice& choice);

// The "No pilot ID" question; on OK the identity waypoints of choice are
// sent with a write-waypoints job. 0 when the job runs, -1 when declined or
// refused.
int UploadPilotId(AppState& state, int protocolId, const UploadPilotChoice& choice);

}  // namespace kx
