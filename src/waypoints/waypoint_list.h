#pragma once
// The rules for waypoint identifiers and comments, the list operations
// every command and reader shares, and the identity waypoints that carry a
// pilot's numbers into an instrument.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "ui/ui.h"
#include "waypoints/waypoint.h"

namespace kx {

// Results of the identifier readers.
inline constexpr int kWaypointIdOk = 0;
inline constexpr int kWaypointIdEmpty = -1;
inline constexpr int kWaypointIdInvalid = -2;

// An identifier typed by a person: leading blanks skipped, letters made
// upper case, then at most 6 of A-Z, 0-9 and "-", followed by nothing but
// blanks. "lake1" gives LAKE1; "lake 1" and "ABCDEFG" are invalid.
int ReadTypedWaypointId(std::string_view text, std::string& identifier);

// An identifier read from a file. Without fix it must already be valid
// (lower case included is not); a blank ends it and only blanks may follow.
// With fix it is repaired: lower case raised, other characters made "-",
// cut at the first blank and after 6 characters.
int ReadWaypointId(std::string_view text, std::string& identifier, bool fix);

// Leading blanks skipped, anything but letters, digits and blanks made "-"
// (each byte of a multi-byte character alike), at most 40 characters,
// trailing blanks removed.
std::string CleanWaypointComment(std::string_view text);

// Appends record. Each record already holding its identifier is offered
// for replacement ("Waypoint %s already exists, overwrite ?", Yes/No, title
// "Insert waypoint"); the first Yes replaces that one and ends, so answering
// No to all keeps every duplicate. 0, or -1 after "Waypoint memory
// allocation".
int InsertWaypoint(Ui& ui, WaypointList& list, const Waypoint& record);

// Name modes of uploads and saves: which text goes into the comment.
enum WaypointNameMode : int {
  kNamePlain = 0,      // the comment as it is
  kNameOnlyName = 1,   // the comment, or the identifier when it is empty
  kNameIdAndName = 2,  // identifier, blank, comment, cut to 40
  kNameOnlyId = 3,     // the identifier
};
void ApplyWaypointNameMode(Waypoint& record, int nameMode);

// Copies the selected rows in list order (each once, rows outside the list
// ignored) and applies the name mode to the copies. The count, or -1 after
// "Waypoint memory allocation".
int CollectSelectedWaypoints(Ui& ui, const WaypointList& list, std::span<const int> selectedRows, int nameMode,
                             WaypointList& out);

// The identity waypoints for an upload, altitude 0, type Point, time now:
// "COMPID" (comment "COMPID <n>") and "CIVLID" (comment "CIVLID <n>") at the
// positions their numbers spell, for the numbers of 0 or more; then, with
// withNnn, "-<n>" at 0/0 for the competition number. A number no position
// or identifier can carry gives no waypoint rather than a wrong identity.
WaypointList MakeIdentityWaypoints(std::int32_t competitionId, std::int32_t civlId, bool withNnn, TrackTime now);

// The instruments to which the "No pilot ID" offer uploads identities.
bool TakesPilotIdUpload(int protocolId);

}  // namespace kx
