#include "core/geodesy.h"

#include <cmath>

namespace kx {

namespace {
constexpr double kF = 0.0033528106647474805;
constexpr double kOneMinusF = 0.9966471893352525;
constexpr double kB = 6356752.314245179;
constexpr double kE2Second = 0.006739496742276435;
}  // namespace

int EllipsoidDistance(LatLonRad p1, LatLonRad p2, double* distance) {
  if (std::fabs(p1.lat - p2.lat) < 1.5e-9 && std::fabs(p1.lon - p2.lon) < 1e-9) {
    *distance = 0.0;
    return 0;
  }
  const double u1 = std::atan(kOneMinusF * std::tan(p1.lat));
  const double u2 = std::atan(kOneMinusF * std::tan(p2.lat));
  const double sinU1 = std::sin(u1), cosU1 = std::cos(u1);
  const double sinU2 = std::sin(u2), cosU2 = std::cos(u2);
  double L = p2.lon - p1.lon;
  // Across the antimeridian L is near 2 pi; the stop test is relative to
  // lambda, so it would stop about 1800 times too early (mm off).
  if (L > kPi) {
    L -= 2.0 * kPi;
  } else if (L < -kPi) {
    L += 2.0 * kPi;
  }
  if (std::fabs(L) < 1e-10) L = 1e-10;
  double lambda = L;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  for (int i = 0;; ++i) {
    if (i >= 100) return -1;
    const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    const double a = cosU2 * sinLambda;
    const double b = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(a * a + b * b);
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    const double ratio = sinSigma / cosSigma;
    sigma = std::atan(ratio);
    if (ratio < 0) sigma += kPi;
    const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    const double cosAlpha = std::cos(std::asin(sinAlpha));
    cos2Alpha = cosAlpha * cosAlpha;
    cos2SigmaM = cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha;
    const double C = kF / 16.0 * cos2Alpha * (4.0 + kF * (4.0 - 3.0 * cos2Alpha));
    const double next =
        L + (1.0 - C) * kF * sinAlpha *
                (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0)));
    if (i >= 1 && std::fabs((next - lambda) / next) < 1e-10) {
      break;
    }
    lambda = next;
  }
  const double u2sq = cos2Alpha * kE2Second;
  const double A = 1.0 + u2sq / 4.0 - 3.0 * u2sq * u2sq / 64.0 + 5.0 * u2sq * u2sq * u2sq / 256.0 -
                   175.0 * u2sq * u2sq * u2sq * u2sq / 16384.0;
  const double B = u2sq / 4.0 - u2sq * u2sq / 8.0 + 37.0 * u2sq * u2sq * u2sq / 512.0 -
                   47.0 * u2sq * u2sq * u2sq * u2sq / 1024.0;
  const double deltaSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4.0 *
                        (cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0) -
                         B / 6.0 * cos2SigmaM * (4.0 * sinSigma * sinSigma - 3.0) *
                             (4.0 * cos2SigmaM * cos2SigmaM - 3.0)));
  *distance = kB * A * (sigma - deltaSigma);
  return 0;
}

double SphereDistance(LatLonRad a, LatLonRad b) {
  // The central angle from its cosine alone, c = cos dlon cos lat2 cos lat1 +
  // sin lat2 sin lat1, loses everything below about 10 cm in double
  // precision (acos near 1): the same point came out 9 cm from itself. The
  // same angle from its sine and cosine together is exact to the last bit
  // at every distance and 0 for identical positions.
  const double dl = b.lon - a.lon;
  const double sinA = std::sin(a.lat), cosA = std::cos(a.lat);
  const double sinB = std::sin(b.lat), cosB = std::cos(b.lat);
  const double x = cosB * std::sin(dl);
  const double y = cosA * sinB - sinA * cosB * std::cos(dl);
  const double c = std::cos(dl) * cosB * cosA + sinB * sinA;
  return 6371000.0 * std::atan2(std::sqrt(x * x + y * y), c);
}

}  // namespace kx
