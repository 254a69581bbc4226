/*
 * Builds its row on the first call and hands out the same object afterwards; the dialog indexes
 * stay 0, so no file dialog lists it.
 */
#include "formats/compegps_waypoint_format.h"

#include "waypoints/compegps_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& CompeGpsWaypointFormat() {
  static const FileFormat row{
      .name = "compegps",
      .filterName = "CompeGPS",
      .extension = ".wpt",
      .readWaypoints = ReadCompeGpsWaypoints,
      .writeWaypoints = WriteCompeGpsWaypoints,
      .looksLike = LooksLikeCompeGpsWaypoints,
  };
  return row;
}

}  // namespace kx
