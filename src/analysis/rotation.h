#pragma once
// Track rotation: moves positions on the sphere so that a chosen vector
// starts at latitude 0, longitude 0 and points east along the equator; the
// same rotation moves every other position.
#include <span>
#include <vector>

#include "core/track_log.h"
#include "core/track_point.h"

namespace kx {

// Kept while the program runs (never saved); a confirmed dialog replaces it.
struct RotationVector {
  LatLonSemi start{738402973, 109070960};
  LatLonSemi end{741584430, 75095647};
};

struct RotationConstants {
  double startLat = 0, startLon = 0;  // radians
  double cosTheta = 1, sinTheta = 0;  // direction from the start to the end
};

RotationConstants RotationConstantsFor(const RotationVector& v);

// The moved position, its longitude wrapped into [-pi, pi] (a position more
// than a quarter circle from the start can land beyond it).
LatLonRad RotatePosition(const RotationConstants& k, LatLonRad p);

// Moves latitude and longitude of every point; time, altitudes and flags stay.
void RotatePoints(std::span<TrackPoint> points, const RotationVector& v);

// True when neither coordinate differs by one arc second: the vector would
// have no usable direction ("Positions are too close").
bool RotationPositionsTooClose(LatLonSemi start, LatLonSemi end);

// Replaces the track log with the moved points: the log becomes a file track
// without a device identity, keeping only whether it carries pressure altitudes.
void InstallRotatedTrack(TrackLog& log, TrackSource& source, std::vector<TrackPoint> moved);

}  // namespace kx
