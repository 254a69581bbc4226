#include "formats/mapsource_format.h"

#include "track_files/mapsource.h"
#include "waypoints/mapsource_waypoints.h"

namespace kx {

const FileFormat& MapSourceFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "mps";
    f.filterName = "MapSource";
    f.extension = ".mps";
    f.importIndex = 5;
    f.exportIndex = 2;
    f.readTrack = ReadMapSourceTrack;
    f.writeTrack = WriteMapSourceTrack;
    f.readWaypoints = ReadMapSourceWaypoints;
    f.writeWaypoints = WriteMapSourceWaypoints;
    f.looksLike = LooksLikeMapSource;
    return f;
  }();
  return row;
}

}  // namespace kx
