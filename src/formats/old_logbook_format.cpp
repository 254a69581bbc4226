#include "formats/old_logbook_format.h"

#include "track_files/old_logbook.h"

namespace kx {

const FileFormat& OldLogbookFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "dat";
    f.filterName = "Volmark (old)";
    f.extension = ".dat";
    f.importIndex = 3;
    f.readTrack = ReadOldLogbookFile;
    f.looksLike = LooksLikeOldLogbookFile;
    return f;
  }();
  return row;
}

}  // namespace kx
