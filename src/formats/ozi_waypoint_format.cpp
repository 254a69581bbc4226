/*
 * Describes the waypoint-only ozi-wpt row. Its filter name equals that of the plt row, so only the
 * name tells them apart in a lookup.
 */
#include "formats/ozi_waypoint_format.h"

#include "waypoints/ozi_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& OziWaypointFormat() {
  static const FileFormat row{
      .name = "ozi-wpt",
      .filterName = "Ozi",
      .extension = ".wpt",
      .readWaypoints = ReadOziWaypoints,
      .writeWaypoints = WriteOziWaypoints,
      .looksLike = LooksLikeOziWaypoints,
  };
  return row;
}

}  // namespace kx
