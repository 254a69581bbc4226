#pragma once
// The registry row of "$FormatGEO" waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& GeoWaypointFormat();

}  // namespace kx
