#pragma once
// Number texts for the KML writers, independent of the process locale.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/track_point.h"

namespace kx {

// "%.<precision>f" with '.' whatever the locale says.
inline void AppendFixed(std::string& out, double value, int precision) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (r.ec == std::errc()) {
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
  } else {
    out += "0";
  }
}

inline std::string Fixed(double value, int precision) {
  std::string s;
  AppendFixed(s, value, precision);
  return s;
}

inline void AppendInt(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Degrees of a semicircle angle, as every KML coordinate prints it.
inline double SemicirclesToDegrees(std::int32_t s) { return s * kSemicircleToRadian * kRadToDeg; }

// Metres printed for a height in decimetres: halves round up. This is the
// plain (dm + 5) / 10 for heights of -0.5 m and above; below that, integer
// division would round toward zero and print -1.0 m as 0, and a track read
// back and saved again would climb a metre each time.
constexpr std::int32_t KmlCoordinateHeight(std::int32_t dm) {
  const std::int64_t v = static_cast<std::int64_t>(dm) + 5;
  return static_cast<std::int32_t>(v >= 0 ? v / 10 : -((-v + 9) / 10));
}

// "%d-%02d-%02dT%02d:%02d:%02d" with 'Z' when asked.
inline std::string IsoTimeText(TrackTime t, bool zulu) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02dT%02d:%02d:%02d%s", c.year, c.month, c.day, c.hour, c.minute,
                c.second, zulu ? "Z" : "");
  return buf;
}

}  // namespace kx
