#pragma once
// "$FormatGEO" waypoint files: one line per waypoint with the position in
// degrees, minutes and seconds to the hundredth, the altitude in metres,
// and "[A]" after the comment of an airfield.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

inline constexpr std::string_view kGeoWaypointHeader = "$FormatGEO";

WaypointFileRead ReadGeoWaypoints(std::string_view text, const WaypointReadContext& context);
std::string WriteGeoWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
