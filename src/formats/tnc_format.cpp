// The Top Navigator row. Its file is the instrument's own track data: Save
// log As writes what the last download kept (the track log's raw native
// buffer) unchanged, and reading it waits for the instrument's own reader.
#include "formats/format_rows.h"

namespace kx {

const FileFormat& TopNavigatorFormat() {
  static const FileFormat row{
      .name = "tnc",
      .filterName = "TopNavigator",
      .extension = ".tnc",
      .importIndex = 4,
      .exportIndex = 3,
      .notAvailable = "The Top Navigator file format is not available yet",
  };
  return row;
}

}  // namespace kx
