#pragma once
// The "$PMLR" receivers' side of the wire, as the MLR and the LogIt
// simulators share it: binary dump frames, the 18-byte track record, the
// fixes of a recorded flight in the receivers' units, commands with their
// 16-bit check, and the sentences the receivers send.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // Recording, SimWaypoint

namespace kx::sim {

// Seconds between 1970-01-01 and the receivers' epoch, 1980-01-06.
inline constexpr std::int64_t kPmlrEpoch = 315964800;

// A fix in the receivers' units.
struct PmlrFix {
  std::uint32_t time = 0;      // seconds since 1980-01-06 (UTC)
  std::int32_t latitude = 0;   // semicircles
  std::int32_t longitude = 0;
  std::int32_t altitude = 0;   // decimetres
};
// The fixes of a recorded flight (GPS altitude).
std::vector<PmlrFix> PmlrFixes(const Recording& recording);

// 0x8B, sequence, letter, type, body, the 16-bit sum MSB first (one more
// when bad), CR LF.
std::string PmlrFrameBytes(int sequence, char letter, std::uint8_t type, std::string_view body, bool badCheck = false);
// The body of a data frame: 0, the count byte, the records.
std::string PmlrDataBody(int count, std::string_view records);
std::string PmlrTrackRecordBytes(int number, const PmlrFix& fix, std::uint8_t flag);
// A waypoint record: identifier (6, blank-padded), the fix's last 16 bytes.
std::string PmlrWaypointRecordBytes(const SimWaypoint& w);

// "$" body "*" XOR in upper-case hexadecimal (one more when bad), CR LF.
std::string NmeaLine(std::string_view body, bool badChecksum = false);
// The 16-bit check of a command without its check field: the sum of every
// character from "$" to the last comma.
unsigned PmlrCommandCheck(std::string_view upToLastComma);

// Collects the program's lines: "$" to LF, without CR LF.
class PmlrLineCollector {
 public:
  // Lines completed by these bytes.
  std::vector<std::string> Push(std::string_view bytes);
  void Reset() { line_.clear(), inLine_ = false; }

 private:
  std::string line_;
  bool inLine_ = false;
};

}  // namespace kx::sim
