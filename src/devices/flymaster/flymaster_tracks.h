#pragma once
// The Flymaster track list and binary track download: the framing of its
// checksummed blocks, the conversion of its positions, and the read-track
// and flight-list routines.
#include <cstdint>
#include <vector>

#include "access/access_job.h"
#include "core/track_point.h"

namespace kx {

inline constexpr std::uint8_t kFlymasterFlightInfo = 0xA0;
inline constexpr std::uint8_t kFlymasterKeyPosition = 0xA1;
inline constexpr std::uint8_t kFlymasterDeltas = 0xA2;
inline constexpr std::uint8_t kFlymasterEndOfTrack = 0xA3;
inline constexpr std::uint8_t kFlymasterAck = 0xB1;
inline constexpr std::uint8_t kFlymasterBadCheck = 0xB2;
inline constexpr std::uint8_t kFlymasterCancel = 0xB3;

// Finds the blocks in the received bytes: the type byte twice, a length,
// the payload and a check byte (the XOR of length and payload); the end of
// track is the type byte twice alone.
class FlymasterBlockFramer {
 public:
  enum Result { kMore, kBlock, kBadCheck };
  Result Push(std::uint8_t byte);
  // Valid after kBlock (and, for its type, after kBadCheck).
  std::uint8_t Type() const { return type_; }
  const std::vector<std::uint8_t>& Payload() const { return payload_; }

 private:
  enum State { kWaiting, kTyped, kLength, kPayload, kCheck };
  State state_ = kWaiting;
  std::uint8_t type_ = 0;
  std::uint8_t length_ = 0;
  std::uint8_t sum_ = 0;
  std::vector<std::uint8_t> payload_;
};

// The instrument's values as they stand after a key position and its deltas.
struct FlymasterPosition {
  std::int32_t latitude = 0;   // 1/60000 degree, north positive
  std::int32_t longitude = 0;  // 1/60000 degree, west positive
  std::int32_t altitude = 0;   // GNSS metres
  std::int32_t pressure = 0;   // 10 Pa
  std::uint32_t time = 0;      // seconds since 2000-01-01 00:00:00 UTC
};

// The track point of a position: semicircles with east positive, decimetres,
// the pressure altitude in metres and the program's time.
TrackPoint FlymasterPoint(const FlymasterPosition& position);
// Metres of the standard atmosphere for a pressure in 10 Pa units.
std::int32_t FlymasterPressureAltitude(std::int32_t pressure);

// Asks for the track list and fills the job's directory. 0 when at least
// one track was listed, -1 otherwise (after its one message, or the status
// saying how many were found).
int ReadFlymasterTrackList(AccessJob& job);

// The job routines (the family's row names them).
int FlymasterReadTrack(AccessJob& job);
int FlymasterFlightList(AccessJob& job);

}  // namespace kx
