#pragma once
// Distances between positions given in radians: on the WGS84 ellipsoid
// (every track computation) and on the 6 371 000 m sphere (the "FAI" figure).
#include "core/track_point.h"

namespace kx {

// Returns 0 and stores metres in *distance, or -1 when the iteration does not
// converge (nearly antipodal points). Allocates nothing.
int EllipsoidDistance(LatLonRad a, LatLonRad b, double* distance);

// Ellipsoid distance or 0 where it fails to converge, as track sums count it.
inline double EllipsoidDistanceOrZero(LatLonRad a, LatLonRad b) {
  double d = 0.0;
  return EllipsoidDistance(a, b, &d) == 0 ? d : 0.0;
}

double SphereDistance(LatLonRad a, LatLonRad b);

}  // namespace kx
