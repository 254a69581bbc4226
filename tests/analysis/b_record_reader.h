#pragma once
// Test helper only: reads the fixes (B records) of an IGC file into track
// points, just enough for the analysis tests and benchmarks to run on real
// flights. It checks nothing and is not the program's IGC reader.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/track_point.h"

namespace kx::testing_igc {

inline bool Digits(const std::string& s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return false;
  for (std::size_t k = at; k < at + count; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

inline int Number(const std::string& s, std::size_t at, std::size_t count) {
  int v = 0;
  for (std::size_t k = at; k < at + count; ++k) v = v * 10 + (s[k] - '0');
  return v;
}

// Five characters, a sign allowed in the first.
inline int Altitude(const std::string& s, std::size_t at) {
  if (at + 5 > s.size()) return 0;
  if (s[at] == '-') return Digits(s, at + 1, 4) ? -Number(s, at + 1, 4) : 0;
  return Digits(s, at, 5) ? Number(s, at, 5) : 0;
}

inline std::int32_t Semicircles(int degrees, int milliMinutes, bool negative) {
  const double deg = degrees + milliMinutes / 60000.0;
  return RoundHalfAway((negative ? -deg : deg) / 180.0 * 2147483648.0);
}

// Empty when the file cannot be read.
inline std::vector<TrackPoint> ReadIgcFixes(const std::string& path) {
  std::vector<TrackPoint> pts;
  std::ifstream in(path, std::ios::binary);
  if (!in) return pts;
  CalendarTime day;
  day.year = 2000;
  day.month = 1;
  day.day = 1;
  std::string line;
  std::uint32_t dayStart = 0;
  std::int32_t lastSeconds = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HFDTE", 0) == 0) {
      std::size_t at = 5;
      while (at < line.size() && !Digits(line, at, 6)) ++at;
      if (Digits(line, at, 6)) {
        day.day = static_cast<std::uint16_t>(Number(line, at, 2));
        day.month = static_cast<std::uint16_t>(Number(line, at + 2, 2));
        day.year = static_cast<std::uint16_t>(2000 + Number(line, at + 4, 2));
      }
      continue;
    }
    if (line.size() < 35 || line[0] != 'B') continue;
    if (!Digits(line, 1, 6) || !Digits(line, 7, 7) || !Digits(line, 15, 8)) continue;
    if (dayStart == 0) dayStart = CalendarToTrackTime(day);
    const std::int32_t seconds = Number(line, 1, 2) * 3600 + Number(line, 3, 2) * 60 + Number(line, 5, 2);
    if (lastSeconds >= 0 && seconds + 43200 < lastSeconds) dayStart += 86400;  // past midnight
    lastSeconds = seconds;
    TrackPoint p;
    p.time = dayStart + static_cast<std::uint32_t>(seconds);
    p.latitude = Semicircles(Number(line, 7, 2), Number(line, 9, 5), line[14] == 'S');
    p.longitude = Semicircles(Number(line, 15, 3), Number(line, 18, 5), line[23] == 'W');
    p.pressureAltitude = Altitude(line, 25);
    p.altitude = Altitude(line, 30) * 10;
    pts.push_back(p);
  }
  if (!pts.empty()) pts[0].flags = kTrackPointStart;
  return pts;
}

}  // namespace kx::testing_igc
