#pragma once
// CompeGPS waypoint files (.wpt): a datum line and a unit line, then per
// waypoint a "W" line (position in degrees or UTM, date, altitude,
// comment) and a "w" line whose symbol name tells an airfield.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

// Whether any line starts with the "W" token: without one the file holds
// no CompeGPS waypoint and is taken as WinPilot.
bool HasCompeGpsWaypointLine(std::string_view text);

WaypointFileRead ReadCompeGpsWaypoints(std::string_view text, const WaypointReadContext& context);
// Every line carries the moment of writing (context.now).
std::string WriteCompeGpsWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
