#pragma once
// A recorded flight as a Flymaster instrument hands it out: the fixes of an
// IGC file as binary blocks (flight information, key positions, position
// deltas, end of track), each sent on its own and acknowledged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_error.h"

namespace kx::sim {

inline constexpr std::uint8_t kFmFlightInfo = 0xA0;
inline constexpr std::uint8_t kFmKey = 0xA1;
inline constexpr std::uint8_t kFmDeltas = 0xA2;
inline constexpr std::uint8_t kFmEnd = 0xA3;

// One fix as the instrument keeps it.
struct FmFix {
  std::int32_t latitude = 0;   // 1/60000 degree, north positive
  std::int32_t longitude = 0;  // 1/60000 degree, WEST positive
  std::int32_t gnss = 0;       // metres
  std::int32_t pressure = 0;   // 10 Pa
  std::uint32_t time = 0;      // seconds since 2000-01-01 00:00:00 UTC
};

struct FmTrack {
  std::string name;             // for messages
  std::uint32_t start = 0;      // seconds since 2000-01-01, of the first fix
  std::uint32_t duration = 0;   // seconds
  // The blocks in the order sent; each is sent whole and waits for its
  // acknowledgement, except the last, the end of track.
  std::vector<std::string> blocks;
  std::size_t fixes = 0;
};

// The 10 Pa units whose standard-atmosphere altitude is closest to metres.
std::int32_t FmPressureFor(int metres);
// The standard-atmosphere altitude of a pressure, as the instrument's
// readers compute it.
int FmAltitudeOf(std::int32_t pressure);

// The bytes of a block: type twice, length, payload, check byte (XOR of
// length and payload); the end of track is its type twice alone.
std::string FmBlock(std::uint8_t type, std::string_view payload);
std::string FmEndOfTrack();
std::string FmFlightInfoPayload(int major, int minor, std::uint32_t serial);
std::string FmKeyPayload(const FmFix& fix);

// The fixes of an IGC file (date from HFDTE, a day added when the clock runs
// back by an hour or more). Throws SimError without a date or a fix.
std::vector<FmFix> FmFixesOfIgc(std::string_view file, const std::string& name);

// The blocks of a track: flight information, then a key position and as
// many delta records as fit (a new key where a change does not fit in a
// byte), up to 40 records a block, then the end.
FmTrack FmEncodeTrack(const std::vector<FmFix>& fixes, const std::string& name, int major, int minor,
                      std::uint32_t serial);

// Seconds since 2000-01-01 of a UTC date and time of day, and back.
std::uint32_t FmSecondsOf(int year, int month, int day, std::uint32_t secondOfDay);
struct FmDate {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
FmDate FmDateOf(std::uint32_t seconds);

}  // namespace kx::sim
