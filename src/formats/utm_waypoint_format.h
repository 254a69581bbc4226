#pragma once
// The registry row of "$FormatUTM" waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& UtmWaypointFormat();

}  // namespace kx
