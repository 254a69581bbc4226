#include "formats/cup_waypoint_format.h"

#include "waypoints/cup_waypoints.h"
#include "waypoints/waypoint_file_kind.h"

namespace kx {

const FileFormat& CupWaypointFormat() {
  static const FileFormat row{
      .name = "cup",
      .filterName = "SeeYou",
      .extension = ".cup",
      .readWaypoints = ReadCupWaypoints,
      .writeWaypoints = WriteCupWaypoints,
      // Set although .cup is no shared extension: a SeeYou file saved as .wpt is
      // still told by its content.
      .looksLike = LooksLikeCupWaypoints,
  };
  return row;
}

}  // namespace kx
