#pragma once
// The registry row of SeeYou waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& CupWaypointFormat();

}  // namespace kx
