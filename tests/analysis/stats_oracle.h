/*
 * Computes flight statistics in the most direct way, as reference values for exact comparison.
 * FlightStatistics goes through the points once and, for each one late enough in the flight, has
 * Walk step back over the last 10 or 60 seconds to get speeds and climb. Because results are
 * compared to the bit, the order of the floating-point operations matters as much as the formulas.
 */
#pragma once
// Test oracle: the flight statistics as the plain backward walks, every
// distance measured on the spot. The statistics must equal these to the bit.
#include <algorithm>
#include <cstdint>
#include <span>

#include "analysis/flight_stats.h"
#include "core/geodesy.h"

namespace kx::oracle {

// A failed distance calculation counts as 0, so the sums carry on.
inline double StatsDistance(std::span<const TrackPoint> p, int a, int b) {
  double d = 0;
  return EllipsoidDistance(PointRadians(p[a]), PointRadians(p[b]), &d) == 0 ? d : 0.0;
}

struct Window {
  double distance = 0;
  double startAltitude = 0;
};

inline Window Walk(std::span<const TrackPoint> pts, int i, std::uint32_t w) {
  Window r;
  r.startAltitude = pts[i].altitude;
  int current = i;
  std::uint64_t t = 0;
  for (int p = i - 1; p >= 0; --p) {
    const double d = StatsDistance(pts, p, current);
    const std::uint32_t dt = pts[current].time - pts[p].time;
    // A point with the same time as current is passed over: current stays, and the next distance
    // is measured straight from it to the older point. A start flag on the skipped point still
    // ends the walk below.
    if (dt != 0) {
      if (t + dt >= w) {
        // Only the part of this leg inside the window counts: with w = 10, t = 8 and dt = 4, half
        // of it. Multiplying d by f instead could change the last bit.
        r.distance += d * static_cast<double>(w - t) / static_cast<double>(dt);
        const double f = static_cast<double>(w - t) / static_cast<double>(dt);
        r.startAltitude = r.startAltitude + f * (pts[p].altitude - r.startAltitude);
        break;
      }
      r.distance += d;
      t += dt;
      current = p;
      r.startAltitude = pts[p].altitude;
    }
    if ((pts[p].flags & kTrackPointStart) != 0 || p == 0) break;
  }
  return r;
}

inline double WindowSpeed(std::span<const TrackPoint> pts, int i, int w) {
  if (i == 0 || (pts[i].flags & kTrackPointStart) != 0) return 0;
  // The divisor is the full window even when a start flag cut the walk short; 100 m in 10 s gives
  // 36 km/h.
  return Walk(pts, i, static_cast<std::uint32_t>(w)).distance * 3.6 / w;
}

inline MinuteRate MinuteRates(std::span<const TrackPoint> pts, int i) {
  if (i == 0 || (pts[i].flags & kTrackPointStart) != 0) return {};
  const Window r = Walk(pts, i, 60);
  // 0.06 is 3.6 / 60. The climb factor is a rounded 1/600, for altitudes in tenths, and writing
  // 1.0 / 600 would change the bits.
  return {r.distance * 0.06, (pts[i].altitude - r.startAltitude) * 0.001666667};
}

struct Stats {
  std::uint32_t firstTime = 0, lastTime = 0, duration = 0;
  std::int32_t minAltitude = 0, maxAltitude = 0;
  double topSpeed = 0, maxMeanSpeed = 0, totalDistance = 0, minClimb = 0, maxClimb = 0;
};

// Needs at least one point, as the first and last are read unchecked.
inline Stats FlightStatistics(std::span<const TrackPoint> pts) {
  Stats s;
  const int n = static_cast<int>(pts.size());
  s.firstTime = pts[0].time;
  s.lastTime = pts[n - 1].time;
  s.duration = s.lastTime - s.firstTime;
  std::int32_t lo = 1000000, hi = -1000000;
  for (const TrackPoint& p : pts) {
    if (p.altitude < lo) lo = p.altitude;
    if (p.altitude > hi) hi = p.altitude;
  }
  s.minAltitude = (lo + 5) / 10;
  s.maxAltitude = (hi + 5) / 10;
  for (int i = 1; i < n; ++i) {
    s.totalDistance += StatsDistance(pts, i - 1, i);
    // The limit is strict, so a point exactly 10 s after the first is left out. The oracle::
    // prefix keeps argument-dependent lookup from adding functions of namespace kx.
    if (pts[i].time - s.firstTime > 10u) s.topSpeed = std::max(s.topSpeed, oracle::WindowSpeed(pts, i, 10));
    if (pts[i].time - s.firstTime > 60u) {
      const MinuteRate r = oracle::MinuteRates(pts, i);
      s.maxMeanSpeed = std::max(s.maxMeanSpeed, r.speed);
      // Both climbs start at 0, so a flight that only rises keeps a minimum of 0.
      s.minClimb = std::min(s.minClimb, r.climb);
      s.maxClimb = std::max(s.maxClimb, r.climb);
    }
  }
  if (s.maxClimb > 9999) s.maxClimb = 9999.0;
  if (s.minClimb < -9999) s.minClimb = -9999.0;
  return s;
}

}  // namespace kx::oracle
