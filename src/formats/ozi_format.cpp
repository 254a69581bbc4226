#include "formats/ozi_format.h"

#include "track_files/ozi_track.h"

namespace kx {

const FileFormat& OziFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "plt";
    f.filterName = "Ozi";
    f.extension = ".plt";
    f.importIndex = 2;
    f.exportIndex = 1;
    f.readTrack = ReadOziTrack;
    f.writeTrack = WriteOziTrack;
    return f;
  }();
  return row;
}

}  // namespace kx
