#include "formats/winpilot_waypoint_format.h"

#include "waypoints/winpilot_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& WinPilotWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "winpilot";
    r.filterName = "WinPilot";
    r.extension = ".dat";
    r.readWaypoints = ReadWinPilotWaypoints;
    r.writeWaypoints = WriteWinPilotWaypoints;
    r.looksLike = LooksLikeWinPilotWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
