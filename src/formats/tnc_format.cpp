// The Top Navigator row. Its file is the instrument's own track data: Save
// log As writes what the last download kept (the track log's raw native
// buffer) unchanged, and reading it waits for the instrument's own reader.
#include "formats/format_rows.h"

namespace kx {

const FileFormat& TopNavigatorFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "tnc";
    f.filterName = "TopNavigator";
    f.extension = ".tnc";
    f.importIndex = 4;
    f.exportIndex = 3;
    f.notAvailable = "The Top Navigator file format is not available yet";
    return f;
  }();
  return row;
}

}  // namespace kx
