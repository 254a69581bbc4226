// The Top Navigator row. Its file is the instrument's own track log: Save
// log As writes what the last download kept (the track log's raw native
// buffer) unchanged, and Open log reads it as the download does.
#include "formats/format_rows.h"
#include "track_files/tncm_log.h"

namespace kx {

const FileFormat& TopNavigatorFormat() {
  static const FileFormat row{
      .name = "tnc",
      .filterName = "TopNavigator",
      .extension = ".tnc",
      .importIndex = 4,
      .exportIndex = 3,
      .readTrack = ReadTopNavigatorLog,
  };
  return row;
}

}  // namespace kx
