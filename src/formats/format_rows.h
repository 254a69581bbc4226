#pragma once
// Every row of the registry of file formats, one function per format file.
// Each row lives beside its reader and writer in src/formats/<format>_format.cpp;
// file_formats.cpp lists them in the order the file dialogs show them.
#include "formats/file_format.h"

namespace kx {

// The rows defined here.
const FileFormat& IgcFormat();           // .igc, IGC flight recorder file
const FileFormat& KmlFormat();           // .kml, logbook file
const FileFormat& TopNavigatorFormat();  // .tnc, the instrument's own track data

// The rows of the other format files. Declared here so that the list in
// file_formats.cpp names them all in one place once their files exist.
const FileFormat& GpxFormat();           // .gpx, tracks and waypoints
const FileFormat& CsvFormat();           // .csv
const FileFormat& OziFormat();           // .plt
const FileFormat& MapSourceFormat();     // .mps, tracks and waypoints
const FileFormat& MagellanLogFormat();   // .log, read only
const FileFormat& OldLogbookFormat();    // .dat, read only

}  // namespace kx
