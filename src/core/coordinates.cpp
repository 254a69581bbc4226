#include "core/coordinates.h"

#include <cmath>

namespace kx {

namespace {
constexpr double kAk0 = 6375585.7452;  // 6 378 137 x 0.9996
constexpr double kE2 = 0.006694379990141317;
constexpr double kInvOneMinusE2 = 1.006739496742276474;
constexpr double kA0 = 0.9983242984527952;
constexpr double kA2 = 0.002514607060518705;
constexpr double kA4 = 2.6390465943376217e-6;
constexpr double kA6 = 3.4180460865957886e-9;
}  // namespace

PlaneXY ProjectTransverseMercator(double lat, double lon, double centralMeridian) {
  const double dl = lon - centralMeridian;
  const double s = std::sin(lat);
  const double c = std::cos(lat);
  const double tn = std::tan(lat);
  const double t2 = tn * tn;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double w = 1.0 - kE2 * s * s;
  const double psi = w * kInvOneMinusE2;
  const double psi2 = psi * psi;
  const double psi3 = psi2 * psi;
  const double psi4 = psi2 * psi2;
  const double A2 = c * c * dl * dl;
  const double A4 = A2 * A2;
  const double A6 = A4 * A2;
  const double nu = kAk0 / std::sqrt(w);
  PlaneXY r;
  r.x = nu * c * dl *
        (1.0 + A2 / 6.0 * (psi - t2) +
         A4 / 120.0 * (4.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (1.0 + 8.0 * t2) - 2.0 * psi * t2 + t4) +
         A6 / 5040.0 * (61.0 - 479.0 * t2 + 179.0 * t4 - t6));
  const double m = kAk0 * (kA0 * lat - kA2 * std::sin(2.0 * lat) + kA4 * std::sin(4.0 * lat) -
                           kA6 * std::sin(6.0 * lat));
  r.y = m + nu * s * c * dl * dl *
                (0.5 + A2 / 24.0 * (4.0 * psi2 + psi - t2) +
                 A4 / 720.0 *
                     (8.0 * psi4 * (11.0 - 24.0 * t2) - 28.0 * psi3 * (1.0 - 6.0 * t2) +
                      psi2 * (1.0 - 32.0 * t2) - 2.0 * psi * t2 + t4) +
                 A6 / 40320.0 * (1385.0 - 3111.0 * t2 + 543.0 * t4 - t6));
  return r;
}

}  // namespace kx
