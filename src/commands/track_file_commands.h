#pragma once
// The track file commands of the File menu: Open log, Save log As, the two
// batch conversions and Copy track to clip board. Each reads and writes
// through the rows of the registry of formats, so a new format needs no
// change here.
#include <atomic>
#include <span>

#include "formats/file_formats.h"

namespace kx {

struct AppState;

// Open log: the open dialog with the import filters, the reader of the
// chosen format, the backward-time question and the install (replace or
// append). 0 when a track was installed, -1 otherwise (after its message,
// or silently when cancelled).
int OpenTrackFile(AppState& state, const FormatRegistry& registry = ProgramFormats());

// Save log As: the save dialog with the export filters, then the chosen
// format's writer over the selected rows of the track log view (or the raw
// data of the last Top Navigator download). 0 when written, -1 otherwise.
int SaveTrackFileAs(AppState& state, std::span<const int> selectedRows,
                    const FormatRegistry& registry = ProgramFormats());

inline constexpr int kConvertKmlToIgc = 0;
inline constexpr int kConvertIgcToKml = 1;

// Convert .kml files to .igc (kConvertKmlToIgc) or .igc files to .kml. An
// existing output is replaced only after "File already exists, overwrite ?"
// (a run without a person keeps it and skips that file); a logbook with
// several flights gives its first and the closing status says how many
// were not converted. The number of files converted, or -1 after the error
// that ended the batch (files converted before it stay). stop, when given,
// is looked at before each file: once it is set no further file is begun.
int ConvertTrackFiles(AppState& state, int direction, const FormatRegistry& registry = ProgramFormats(),
                      const std::atomic<bool>* stop = nullptr);

// Copy track to clip board: one text line per selected position. The
// number of lines copied, or -1.
int CopyTrackToClipboard(AppState& state, std::span<const int> selectedRows);

}  // namespace kx
