/*
 * Describes the .dat track row, which sets no writer; looksLike lets the text decide should
 * another row share the extension.
 */
#include "formats/old_logbook_format.h"

#include "track_files/old_logbook.h"

namespace kx {

const FileFormat& OldLogbookFormat() {
  static const FileFormat row{
      .name = "dat",
      .filterName = "Volmark (old)",
      .extension = ".dat",
      .importIndex = 3,
      .readTrack = ReadOldLogbookFile,
      .looksLike = LooksLikeOldLogbookFile,
  };
  return row;
}

}  // namespace kx
