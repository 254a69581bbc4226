#pragma once
// Track file conversion for the command line: read a track file with the
// reader its extension names and write it with the writer the output's
// extension names, exactly as the menu commands read and write them.
#include <string>

namespace kx {

class Clock;

struct ConvertOutcome {
  int exitCode = 1;     // 0 written, 1 not
  std::string message;  // "%d positions written", or the failing step's message
};

// An existing output is replaced only with overwrite; the file is written
// to a temporary name and renamed into place, so a failure leaves what was
// there (input and output may be the same file). The clock stamps the
// writers' download time.
ConvertOutcome ConvertTrackFile(const std::string& input, const std::string& output, bool overwrite,
                                const Clock& clock);

}  // namespace kx
