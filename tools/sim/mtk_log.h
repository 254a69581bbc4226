#pragma once
// What a simulated MTK logger keeps in its flash: the chip maker's binary
// log of 64 KiB sectors, each a 512-byte header and records of the fields
// its log format chooses. Its own encoder: nothing of the program's parser
// is shared.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/digifly_memory.h"  // DigiflyFix and its IGC reader

namespace kx::sim {

inline constexpr std::uint32_t kMtkSectorSize = 65536;
inline constexpr std::uint32_t kMtkHeaderSize = 512;
inline constexpr std::uint32_t kMtkFlashSize = 16u * kMtkSectorSize;

// Field bits of the log format.
inline constexpr std::uint32_t kMtkUtc = 1u << 0, kMtkValid = 1u << 1, kMtkLat = 1u << 2, kMtkLon = 1u << 3,
                               kMtkHeight = 1u << 4, kMtkSpeed = 1u << 5, kMtkHeading = 1u << 6,
                               kMtkHdop = 1u << 10, kMtkNsat = 1u << 12, kMtkSid = 1u << 13,
                               kMtkElevation = 1u << 14, kMtkAzimuth = 1u << 15, kMtkSnr = 1u << 16,
                               kMtkReason = 1u << 17, kMtkMillis = 1u << 18;

// The format the logger starts with, and the one the separator of
// midwaySeparator changes to (satellites and their details added).
inline constexpr std::uint32_t kMtkFormat = kMtkUtc | kMtkValid | kMtkLat | kMtkLon | kMtkHeight | kMtkSpeed;
inline constexpr std::uint32_t kMtkMidwayFormat =
    kMtkFormat | kMtkHeading | kMtkHdop | kMtkNsat | kMtkSid | kMtkElevation | kMtkAzimuth | kMtkSnr | kMtkReason;

struct MtkLayout {
  bool holux = false;             // the Holux marker first, then the short fields
  std::uint32_t sectorRecords = 0;  // records a sector takes before the next (0: as many as fit)
  bool midwaySeparator = false;   // half-way through the first sector the format changes
  bool noFixRecord = false;       // a record of validity 0x0001 after the first fix
  bool badHeader = false;         // the first sector's header lacks its "*"
};

class MtkFlash {
 public:
  MtkFlash();
  // Writes the fixes of all flights one after the other from the first
  // sector on. Throws SimError when they do not fit.
  void Log(const std::vector<DigiflyFix>& fixes, const MtkLayout& layout);
  // Bytes in use (0 after an erase).
  std::uint32_t Used() const { return used_; }
  // count bytes from address on; 0xFF past the end of the flash.
  std::string Read(std::uint32_t address, std::uint32_t count) const;
  // Every byte back to 0xFF.
  void Erase();
  // The used sectors, whole: what a dump holds.
  std::string Image() const;
  // Fixes written (the no-fix record not counted).
  std::size_t Fixes() const { return fixes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t used_ = 0;
  std::size_t fixes_ = 0;
};

}  // namespace kx::sim
