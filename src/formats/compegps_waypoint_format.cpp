#include "formats/compegps_waypoint_format.h"

#include "waypoints/compegps_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& CompeGpsWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "compegps";
    r.filterName = "CompeGPS";
    r.extension = ".wpt";
    r.readWaypoints = ReadCompeGpsWaypoints;
    r.writeWaypoints = WriteCompeGpsWaypoints;
    r.looksLike = LooksLikeCompeGpsWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
