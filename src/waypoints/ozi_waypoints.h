#pragma once
// OziExplorer waypoint files (.wpt): four header lines, then one line of
// comma-separated fields per waypoint, with the date as days since
// 1899-12-30 and the altitude in feet.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

inline constexpr std::string_view kOziWaypointHeader = "OziExplorer Waypoint File";

WaypointFileRead ReadOziWaypoints(std::string_view text, const WaypointReadContext& context);
std::string WriteOziWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
