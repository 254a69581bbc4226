#pragma once
// What a simulated Digifly Air or Leonardo Pro holds: its memory of 256
// pages of 4096 bytes, the flights laid into it as 23-byte records, the
// waypoint areas of 44-byte records, and the flight list that says where
// each flight lies. Its own encoders and its own small IGC reader: nothing
// of the program's decoders is shared.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // SimWaypoint, Recording

namespace kx::sim {

inline constexpr int kDigiflyPages = 256;
inline constexpr int kDigiflyPage = 4096;
inline constexpr int kDigiflyRecord = 23;
inline constexpr int kDigiflyWaypointRecord = 44;
inline constexpr int kDigiflyWaypointsPerPage = 93;
inline constexpr int kDigiflyUserArea = 230;
inline constexpr int kDigiflyCompArea = 228;
// Seconds between 1970-01-01 and the instrument's epoch, 1980-01-06.
inline constexpr std::int64_t kDigiflyEpoch = 315964800;

// A fix as the IGC file gives it.
struct DigiflyFix {
  std::int64_t time = 0;  // Unix seconds, UTC
  double latitude = 0;    // degrees
  double longitude = 0;
  int pressure = 0;       // metres
  int gnss = 0;
};
// The B records of an IGC file, dated by HFDTE (short or long form); a fix
// an hour or more earlier in the day than the one before is on the next
// day. Throws SimError naming `what` when there is no date or no fix.
std::vector<DigiflyFix> ReadDigiflyIgc(std::string_view text, const std::string& what);

struct DigiflyAddress {
  int page = 0;
  int offset = 0;
};

struct DigiflyFlightEntry {
  std::uint32_t start = 0;  // instrument epoch seconds
  std::uint32_t end = 0;
  DigiflyAddress first;
  DigiflyAddress last;      // the flight's last byte
};
std::string EncodeFlightEntry(const DigiflyFlightEntry& e);  // 14 bytes

std::string EncodeTrackRecord(const DigiflyFix& fix, bool segmentStart);  // 23 bytes

// Empty waypoint records are 0xFF throughout.
std::string EncodeWaypointRecord(const SimWaypoint& w, bool airfield);     // 44 bytes
// False for an empty record (0xFF first, or a blank identifier).
bool DecodeWaypointRecord(std::string_view record, SimWaypoint& w);

class DigiflyMemory {
 public:
  DigiflyMemory();
  // Lays the fixes as one flight from `at` on (records never cross a page;
  // the page number wraps after 255) and returns its flight list entry;
  // `at` moves past it. Throws SimError when it would reach a waypoint area.
  DigiflyFlightEntry AddFlight(const std::vector<DigiflyFix>& fixes, DigiflyAddress& at, const std::string& what);
  // Fills the waypoint area from its first record, passing over the record
  // numbers in `skip` (left empty); throws SimError past 186.
  void SetWaypoints(int basePage, const std::vector<SimWaypoint>& waypoints, const std::vector<int>& skip = {});
  std::vector<SimWaypoint> Waypoints(int basePage) const;

  std::string Read(int page, int offset, int count) const;
  void Write(int page, int offset, std::string_view bytes);

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kx::sim
