#include "formats/cup_waypoint_format.h"

#include "waypoints/cup_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& CupWaypointFormat() {
  static const FileFormat row = [] {
    FileFormat r;
    r.name = "cup";
    r.filterName = "SeeYou";
    r.extension = ".cup";
    r.readWaypoints = ReadCupWaypoints;
    r.writeWaypoints = WriteCupWaypoints;
  // Set although .cup is no shared extension: a SeeYou file saved as .wpt is
  // still told by its content.
    r.looksLike = LooksLikeCupWaypoints;
    return r;
  }();
  return row;
}

}  // namespace kx
