#pragma once
// The registry row of CompeGPS waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& CompeGpsWaypointFormat();

}  // namespace kx
