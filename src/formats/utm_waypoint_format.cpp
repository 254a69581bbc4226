#include "formats/utm_waypoint_format.h"

#include "waypoints/utm_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& UtmWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "utm";
    r.filterName = "UTM";
    r.extension = ".wpt";
    r.readWaypoints = ReadUtmWaypoints;
    r.writeWaypoints = WriteUtmWaypoints;
    r.looksLike = LooksLikeUtmWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
