#pragma once
// The registry row of WinPilot waypoint files: waypoints only.
#include "formats/file_format.h"

namespace kx {

const FileFormat& WinPilotWaypointFormat();

}  // namespace kx
