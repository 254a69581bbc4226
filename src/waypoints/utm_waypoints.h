#pragma once
// "$FormatUTM" waypoint files: one line per waypoint with the UTM zone,
// easting and northing in whole metres, the altitude, and "[A]" after the
// comment of an airfield.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

inline constexpr std::string_view kUtmWaypointHeader = "$FormatUTM";

WaypointFileRead ReadUtmWaypoints(std::string_view text, const WaypointReadContext& context);
std::string WriteUtmWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
