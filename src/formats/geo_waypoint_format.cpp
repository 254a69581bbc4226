/*
 * Describes the waypoint-only geo row. It shares .wpt with other rows, so looksLike has to tell
 * its text from theirs.
 */
#include "formats/geo_waypoint_format.h"

#include "waypoints/geo_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& GeoWaypointFormat() {
  static const FileFormat row{
      .name = "geo",
      .filterName = "Geographical",
      .extension = ".wpt",
      .readWaypoints = ReadGeoWaypoints,
      .writeWaypoints = WriteGeoWaypoints,
      .looksLike = LooksLikeGeoWaypoints,
  };
  return row;
}

}  // namespace kx
