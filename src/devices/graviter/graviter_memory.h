#pragma once
// The Graviter's flight memory as its image arrives: the frame of the
// image ("y", the first flight's address, the ring of flight records, "*",
// a check byte, CR LF) and the flights decoded from the ring into points.
// Pure: the routine hands it the bytes and shows what it finds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/track_point.h"

namespace kx {

// Byte k of the image stands for this address.
inline constexpr std::uint32_t kGraviterImageStart = 1696;
// The ring of flight records; the address after its last is its first.
inline constexpr std::uint32_t kGraviterRingFirst = 1700;
inline constexpr std::uint32_t kGraviterRingLast = 131071;
// The image is kept at its addresses in a buffer of this size.
inline constexpr std::size_t kGraviterBufferSize = 140000;
inline constexpr std::size_t kGraviterImageMax = kGraviterBufferSize - kGraviterImageStart;
inline constexpr std::uint32_t kGraviterNoFlight = 0xFFFFFF;
// The image of the whole memory: addresses 1696 to 131071, then "*", the
// check byte, CR and LF.
inline constexpr std::size_t kGraviterWholeImage = kGraviterRingLast + 1 - kGraviterImageStart + 4;

// What decoding can end with besides the format codes of the image (1 to
// 4) and of a flight record (10 to 37).
inline constexpr int kGraviterDecoded = 0;
inline constexpr int kGraviterNoMemory = -1;
// The flight list led back to a record already decoded: followed again it
// would never end.
inline constexpr int kGraviterListLoops = -2;

// The frame of a received image (its bytes from the "y" on): 0, or the
// format code 1 (too short), 2 (frame marks) or 3 (check byte).
int CheckGraviterImage(std::span<const std::uint8_t> image);

// The date and start of a flight, for the notice of a flight without
// positions.
struct GraviterFlightStart {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// Reads an n-bit value of a position record from the ring, least
// significant bit first, never at or past the end address (the next flight
// record).
class GraviterBitReader {
 public:
  GraviterBitReader(std::span<const std::uint8_t> memory, std::uint32_t at, std::uint32_t end)
      : memory_(memory), at_(at), end_(end) {}
  // False when the bits run into the end address.
  bool Read(int bits, std::uint32_t& value);
  bool ReadByte(std::uint8_t& value);
  // Records start at a byte boundary: the rest of the current byte is dropped.
  void Align() { bitsLeft_ = 0; }

 private:
  std::span<const std::uint8_t> memory_;
  std::uint32_t at_;
  std::uint32_t end_;
  std::uint32_t current_ = 0;
  int bitsLeft_ = 0;
};

inline std::uint32_t GraviterNextAddress(std::uint32_t a) { return a >= kGraviterRingLast ? kGraviterRingFirst : a + 1; }

// Decodes the flight list of memory (indexed by address, at least up to the
// ring's last address) from the first flight's address on, appending each
// flight's points (its first a segment start; a point that repeats the one
// before it is dropped). onEmpty is told of every flight that gave no
// point. kGraviterDecoded, a format code (4, 10 to 37), kGraviterNoMemory
// or kGraviterListLoops.
int DecodeGraviterFlights(std::span<const std::uint8_t> memory, std::uint32_t first, std::vector<TrackPoint>& points,
                          const std::function<void(const GraviterFlightStart&)>& onEmpty);

}  // namespace kx
