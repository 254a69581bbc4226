#pragma once
// SeeYou waypoint files (.cup): a header line, then comma-separated fields
// with the name in double quotes, positions as DDMM.mmm with the
// hemisphere letter, and the style that tells an airfield. A line of
// dashes starts the task section, which holds no waypoints.
#include <string>
#include <string_view>

#include "waypoints/waypoint_format.h"

namespace kx {

// The header the writer puts first; files from elsewhere may start with
// "Title" instead.
inline constexpr std::string_view kCupWaypointHeader = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc";

WaypointFileRead ReadCupWaypoints(std::string_view text, const WaypointReadContext& context);
std::string WriteCupWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context);

// A field as the format quotes it: in double quotes, with each quote inside
// doubled. Exposed for the tests of the quoting.
std::string QuotedCupField(std::string_view text);

}  // namespace kx
