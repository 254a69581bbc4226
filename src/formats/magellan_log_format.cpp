/*
 * Describes the .log track row, which sets no looksLike, so the extension alone picks it for
 * reading.
 */
#include "formats/magellan_log_format.h"

#include "track_files/magellan_log.h"

namespace kx {

const FileFormat& MagellanLogFormat() {
  static const FileFormat row{
      .name = "log",
      .filterName = "Magellan",
      .extension = ".log",
      .importIndex = 6,
      .readTrack = ReadMagellanLog,
  };
  return row;
}

}  // namespace kx
