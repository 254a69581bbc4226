#pragma once
// A recorded flight as a Flytec instrument hands it out: its own A record,
// the short date header, the fixes, its own G record lines, CR LF ends.
// Files of other recorders (long date headers, long A or L records,
// extension fields) come out in that shape.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sim_error.h"

namespace kx::sim {

struct PresentOptions {
  std::string manufacturer = "FLY";  // A record: 3 letters or digits
  std::string loggerId = "001";      // A record: 3 letters or digits
  bool gRecords = true;
  // Keep the fixes' extension fields (and the I record declaring them)
  // instead of the 35 characters a Flytec writes.
  bool keepFixExtensions = false;
};

struct FlytecTrack {
  std::string name;          // where it came from, for messages
  std::string text;          // exactly the bytes sent for this slot
  int day = 0, month = 0, year = 0;  // year 0..99 (20yy), of the first fix
  std::uint32_t start = 0;   // time of day of the first fix, seconds
  std::uint32_t duration = 0;
  std::size_t fixes = 0;
  std::size_t skippedFixes = 0;  // B records of the file that were unusable
};

// Throws SimError when the file has no date or no usable fix.
FlytecTrack PresentAsFlytec(std::string_view name, std::string_view file, const PresentOptions& options);

}  // namespace kx::sim
