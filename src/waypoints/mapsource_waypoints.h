#pragma once
// Waypoints in a MapSource file (.mps): one 'W' record each, framed as the
// track files are (track_files/mapsource.h).
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

// A version 'i' file with a 'W' record per waypoint: identifier, position,
// altitude and comment; the time and the airfield mark are not written.
std::string WriteMapSourceWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

// Every 'W' record of a file of versions 'd' to 'i'. The identifier is the
// name's first 6 bytes and the comment its first 40, never cut inside a
// character; time and airfield mark are 0. A file without waypoints gives
// none and no error.
WaypointFileRead ReadMapSourceWaypoints(std::string_view data, const WaypointReadContext& context);

}  // namespace kx
