#include "analysis/rotation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kx {

namespace {

// The far-side reflection is taken about this rounded value of pi.
constexpr double kHalfTurn = 3.14159265358979;
constexpr double kOneArcSecond = 3314.017975309;  // semicircles

// Rounding can push a sine a hair beyond 1; asin would return NaN there.
double SafeAsin(double v) { return std::asin(std::clamp(v, -1.0, 1.0)); }

}  // namespace

RotationConstants RotationConstantsFor(const RotationVector& v) {
  const LatLonRad s = SemicirclesToRadians(v.start);
  const LatLonRad e = SemicirclesToRadians(v.end);
  const double dl = e.lon - s.lon;
  const double north = std::sin(e.lat) * std::cos(s.lat) - std::sin(s.lat) * std::cos(e.lat) * std::cos(dl);
  const double east = std::cos(e.lat) * std::sin(dl);
  const double d = std::sqrt(north * north + east * east);
  RotationConstants k;
  k.startLat = s.lat;
  k.startLon = s.lon;
  // Only start and end at the same place (or exactly opposite) leave no
  // direction; the dialog refuses the first, and east is as good as any.
  if (d > 0) {
    k.cosTheta = north / d;
    k.sinTheta = east / d;
  }
  return k;
}

LatLonRad RotatePosition(const RotationConstants& k, LatLonRad p) {
  const double dl = p.lon - k.startLon;
  const double sinP = std::sin(p.lat), cosP = std::cos(p.lat);
  const double sinS = std::sin(k.startLat), cosS = std::cos(k.startLat);
  const double north = sinP * cosS - sinS * cosP * std::cos(dl);
  const double east = cosP * std::sin(dl);
  LatLonRad r;
  r.lat = SafeAsin(north * k.sinTheta - east * k.cosTheta);
  const double f = SafeAsin(north * k.cosTheta + east * k.sinTheta);
  const bool nearSide = sinP * sinS + cosS * cosP * std::cos(dl) >= 0;
  r.lon = nearSide ? f : kHalfTurn - f;
  if (r.lon > kPi) r.lon -= 2 * kPi;
  return r;
}

void RotatePoints(std::span<TrackPoint> points, const RotationVector& v) {
  const RotationConstants k = RotationConstantsFor(v);
  for (TrackPoint& p : points) {
    const LatLonSemi moved = RadiansToSemicircles(RotatePosition(k, PointRadians(p)));
    p.latitude = moved.lat;
    p.longitude = moved.lon;
  }
}

bool RotationPositionsTooClose(LatLonSemi start, LatLonSemi end) {
  const double dLat = std::fabs(static_cast<double>(start.lat) - end.lat);
  const double dLon = std::fabs(static_cast<double>(start.lon) - end.lon);
  return !(dLat >= kOneArcSecond || dLon >= kOneArcSecond);
}

void InstallRotatedTrack(TrackLog& log, TrackSource& source, std::vector<TrackPoint> moved) {
  const int pressure = source.HasPressureAltitude;
  ClearTrackLog(log, source);
  log.points = std::move(moved);
  source.SourceKind = kSourceFile;
  source.DeviceIdentity.clear();
  source.HasPressureAltitude = pressure;
}

}  // namespace kx
