#pragma once
// Units shared by every part of the program: track times, semicircle angles,
// altitudes, and the 28-byte track point the analysis and file code index
// directly.
#include <cstddef>
#include <cstdint>

namespace kx {

// Seconds since 1989-12-31 00:00:00 UTC.
using TrackTime = std::uint32_t;

// A Unix time becomes a TrackTime by subtracting this.
inline constexpr std::int64_t kUnixToTrackTime = 631065600;

inline constexpr std::uint32_t kTrackPointStart = 1u;  // bit 0 of flags

struct TrackPoint {
  std::uint32_t flags = 0;           // bit 0: begins a track segment
  TrackTime time = 0;
  std::int32_t latitude = 0;         // semicircles, north positive
  std::int32_t longitude = 0;        // semicircles, east positive
  std::int32_t altitude = 0;         // GPS altitude, decimetres
  std::int32_t pressureAltitude = 0; // metres, 0 where the source has none
  float depth = 0.0f;                // metres, Garmin depth only
};
static_assert(sizeof(TrackPoint) == 28, "TrackPoint must stay 28 bytes");
static_assert(offsetof(TrackPoint, flags) == 0);
static_assert(offsetof(TrackPoint, time) == 4);
static_assert(offsetof(TrackPoint, latitude) == 8);
static_assert(offsetof(TrackPoint, longitude) == 12);
static_assert(offsetof(TrackPoint, altitude) == 16);
static_assert(offsetof(TrackPoint, pressureAltitude) == 20);
static_assert(offsetof(TrackPoint, depth) == 24);

// Eight 16-bit fields in the order year, month, day of week, day, hour,
// minute, second, milliseconds.
struct CalendarTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
  friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};
static_assert(sizeof(CalendarTime) == 16);

// Valid from 1990 to 2099; never fills dayOfWeek, always sets milliseconds 0.
CalendarTime TrackTimeToCalendar(TrackTime t);
// Reads year, month, day, hour, minute, second only.
TrackTime CalendarToTrackTime(const CalendarTime& c);

// Calendar of a Unix time in UTC (for the clock and file stamps).
CalendarTime UnixTimeToCalendar(std::int64_t unixSeconds);

struct LatLonRad {
  double lat = 0.0;
  double lon = 0.0;
};
struct LatLonSemi {
  std::int32_t lat = 0;
  std::int32_t lon = 0;
};

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kSemicircleToRadian = kPi / 2147483648.0;
inline constexpr double kRadianToSemicircle = 683565275.5764316;  // 2^31 / pi
inline constexpr double kRadToDeg = 57.29577951308;
inline constexpr double kDegToRad = 0.01745329251994;

LatLonRad SemicirclesToRadians(LatLonSemi p);
LatLonSemi RadiansToSemicircles(LatLonRad p);
inline LatLonRad PointRadians(const TrackPoint& p) {
  return SemicirclesToRadians({p.latitude, p.longitude});
}

// Rounds half away from zero, then truncates toward zero; the rule every
// real-to-integer conversion of positions uses.
std::int32_t RoundHalfAway(double v);

// Decimetres to whole metres, halves away from zero.
constexpr std::int32_t DecimetresToMetres(std::int32_t d) {
  return d >= 0 ? (d + 5) / 10 : -((5 - d) / 10);
}

}  // namespace kx
