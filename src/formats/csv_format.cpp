#include "formats/csv_format.h"

#include "track_files/csv_track.h"

namespace kx {

const FileFormat& CsvFormat() {
  static const FileFormat row = [] {
    FileFormat f;
    f.name = "csv";
    f.filterName = "CSV";
    f.extension = ".csv";
    f.importIndex = 9;
    f.exportIndex = 5;
    f.readTrack = ReadCsvTrack;
    f.writeTrack = WriteCsvTrack;
    return f;
  }();
  return row;
}

}  // namespace kx
