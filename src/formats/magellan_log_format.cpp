#include "formats/magellan_log_format.h"

#include "track_files/magellan_log.h"

namespace kx {

const FileFormat& MagellanLogFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "log";
    f.filterName = "Magellan";
    f.extension = ".log";
    f.importIndex = 6;
    f.readTrack = ReadMagellanLog;
    return f;
  }();
  return row;
}

}  // namespace kx
