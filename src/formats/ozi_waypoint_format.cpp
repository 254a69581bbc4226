#include "formats/ozi_waypoint_format.h"

#include "waypoints/ozi_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& OziWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "ozi-wpt";
    r.filterName = "Ozi";
    r.extension = ".wpt";
    r.readWaypoints = ReadOziWaypoints;
    r.writeWaypoints = WriteOziWaypoints;
    r.looksLike = LooksLikeOziWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
