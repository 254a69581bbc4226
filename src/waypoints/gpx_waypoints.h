#pragma once
// GPX 1.1 waypoint files: one wpt element per waypoint under the gpx root,
// with the header the GPX track file has (track_files/gpx_track.h).
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

inline constexpr const char* kGpxWaypointWriteCaption = "Save GPX waypoint file";
inline constexpr const char* kGpxWaypointReadCaption = "Parsing waypoint file";

std::string WriteGpxWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

// A name that is no valid identifier asks "Modify waypoint ID" through
// context.ui (Yes, Yes to All, No (skip), Cancel); without a ui every such
// name is modified as Yes to All would.
WaypointFileRead ReadGpxWaypoints(std::string_view text, const WaypointReadContext& context);

}  // namespace kx
