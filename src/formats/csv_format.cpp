/*
 * Tracks both ways, as one static row; its nonzero indexes place it in the open and save lists.
 */
#include "formats/csv_format.h"

#include "track_files/csv_track.h"

namespace kx {

const FileFormat& CsvFormat() {
  static const FileFormat row{
      .name = "csv",
      .filterName = "CSV",
      .extension = ".csv",
      .importIndex = 9,
      .exportIndex = 5,
      .readTrack = ReadCsvTrack,
      .writeTrack = WriteCsvTrack,
  };
  return row;
}

}  // namespace kx
