/*
 * Ties the WinPilot reader, writer and content check to the ".dat" extension in one row, built on
 * the first call and shared afterwards.
 */
#include "formats/winpilot_waypoint_format.h"

#include "waypoints/winpilot_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& WinPilotWaypointFormat() {
  static const FileFormat row{
      .name = "winpilot",
      .filterName = "WinPilot",
      .extension = ".dat",
      .readWaypoints = ReadWinPilotWaypoints,
      .writeWaypoints = WriteWinPilotWaypoints,
      .looksLike = LooksLikeWinPilotWaypoints,
  };
  return row;
}

}  // namespace kx
