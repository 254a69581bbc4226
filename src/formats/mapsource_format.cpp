/*
 * Describes the .mps row, which serves tracks and waypoints alike. Its import index 5 and export
 * index 2 belong to two separately numbered dialog lists, so one cannot stand in for the other.
 */
#include "formats/mapsource_format.h"

#include "track_files/mapsource.h"
#include "waypoints/mapsource_waypoints.h"

namespace kx {

const FileFormat& MapSourceFormat() {
  static const FileFormat row{
      .name = "mps",
      .filterName = "MapSource",
      .extension = ".mps",
      .importIndex = 5,
      .exportIndex = 2,
      .readTrack = ReadMapSourceTrack,
      .writeTrack = WriteMapSourceTrack,
      .readWaypoints = ReadMapSourceWaypoints,
      .writeWaypoints = WriteMapSourceWaypoints,
      .looksLike = LooksLikeMapSource,
  };
  return row;
}

}  // namespace kx
