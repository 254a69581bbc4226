/*
 * Describes the .plt track row, picked by extension alone as it sets no looksLike; waypoints have
 * their own row.
 */
#include "formats/ozi_format.h"

#include "track_files/ozi_track.h"

namespace kx {

const FileFormat& OziFormat() {
  static const FileFormat row{
      .name = "plt",
      .filterName = "Ozi",
      .extension = ".plt",
      .importIndex = 2,
      .exportIndex = 1,
      .readTrack = ReadOziTrack,
      .writeTrack = WriteOziTrack,
  };
  return row;
}

}  // namespace kx
