/*
 * Describes the waypoint-only utm row, one of several on .wpt, where looksLike decides from the
 * text which row reads a file.
 */
#include "formats/utm_waypoint_format.h"

#include "waypoints/utm_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& UtmWaypointFormat() {
  static const FileFormat row{
      .name = "utm",
      .filterName = "UTM",
      .extension = ".wpt",
      .readWaypoints = ReadUtmWaypoints,
      .writeWaypoints = WriteUtmWaypoints,
      .looksLike = LooksLikeUtmWaypoints,
  };
  return row;
}

}  // namespace kx
