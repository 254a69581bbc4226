#pragma once
// WinPilot waypoint files (.dat): no header; per waypoint its number, the
// position as degrees:minutes with the hemisphere letter, the altitude, "A"
// for an airfield or "T", the name and a comment.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

// The file's first field is the waypoint's number and becomes the
// identifier on reading; the name field (where the writer puts the
// identifier) becomes the comment.
WaypointFileRead ReadWinPilotWaypoints(std::string_view text, const WaypointReadContext& context);
// Name and comment are cut to 12 characters, never inside a character.
std::string WriteWinPilotWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
