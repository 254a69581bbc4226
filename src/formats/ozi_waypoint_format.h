#pragma once
// The registry row of OziExplorer waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& OziWaypointFormat();

}  // namespace kx
