#pragma once
// File conversion for the command line: read a track or waypoint file with
// the reader of its format and write it with the writer of another, through
// the registry of formats, exactly as the menu commands read and write.
#include <cstdint>
#include <string>

#include "formats/file_formats.h"

namespace kx {

class Clock;

struct ConvertRequest {
  std::string input;
  std::string output;
  std::string from;        // a format name; empty: the input's extension and content
  std::string to;          // a format name; empty: the output's extension
  bool overwrite = false;  // an existing output is replaced only then
  std::string kmlSalt;     // empty: the built-in salt
  std::int32_t utcOffsetForTN = 0;  // UtcOffsetForTN, for Top Navigator logs
};

struct ConvertOutcome {
  int exitCode = 1;     // 0 written, 1 not
  std::string message;  // "%d positions written" (or waypoints), or the failing step's message
  std::string note;     // what the reader said besides (the first of several tracks was read)
};

// The output is written to a temporary name and renamed into place, so a
// failure leaves what was there (input and output may be the same file).
// The clock stamps the writers' download and metadata times. What both
// formats can carry goes across: the points with their flags, and the
// pilot, glider and competition values of an IGC header.
ConvertOutcome ConvertFile(const ConvertRequest& request, const Clock& clock,
                           const FormatRegistry& registry = ProgramFormats());

// The track conversion by extensions alone.
ConvertOutcome ConvertTrackFile(const std::string& input, const std::string& output, bool overwrite,
                                const Clock& clock);

}  // namespace kx
