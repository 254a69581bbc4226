#pragma once
// The logger's binary log as read from its flash: sectors of 64 KiB, each
// a 512-byte header and records whose fields the log format chooses,
// separators that change the format half-way, and the marker after which a
// Holux logger writes shorter fields.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/track_point.h"

namespace kx {

inline constexpr std::size_t kMtkSector = 65536;
inline constexpr std::size_t kMtkSectorHeader = 512;

enum class MtkParseEnd {
  kDone,
  kBadHeader,    // "Bad header block"
  kBadRecord,    // "Bad data block (%)" with MtkParseResult::detail
  kNoMemory,     // "Track log memory allocation"
};

struct MtkParseResult {
  MtkParseEnd end = MtkParseEnd::kDone;
  // kBadRecord: 1 the record runs past its sector, 2 no "*" before the
  // check byte, 3 a wrong check byte.
  int detail = 0;
};

// Appends the fixes of the image (its size a multiple of a sector; a
// shorter tail is read as far as it goes) to points: the first one starts
// a segment. Records that say they have no fix are passed over.
MtkParseResult ParseMtkLog(std::span<const std::uint8_t> image, std::vector<TrackPoint>& points);

}  // namespace kx
