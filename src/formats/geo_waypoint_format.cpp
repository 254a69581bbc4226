#include "formats/geo_waypoint_format.h"

#include "waypoints/geo_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& GeoWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "geo";
    r.filterName = "Geographical";
    r.extension = ".wpt";
    r.readWaypoints = ReadGeoWaypoints;
    r.writeWaypoints = WriteGeoWaypoints;
    r.looksLike = LooksLikeGeoWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
