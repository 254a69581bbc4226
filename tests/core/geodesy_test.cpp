#include "core/geodesy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#endif

namespace kx {
namespace {

constexpr double kPi = 3.14159265358979323846;
LatLonRad Deg(double lat, double lon) { return {lat * kDegToRad, lon * kDegToRad}; }
double ExactDeg(double rad) { return rad * 180.0 / kPi; }

TEST(Geodesy, EdgeCases) {
  double d = -1;
  // Identical points, and points closer than the cut-off, are 0 on both.
  const LatLonRad p = Deg(46.5, 8.0);
  ASSERT_EQ(EllipsoidDistance(p, p, &d), 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(SphereDistance(p, p), 0.0);
  d = -1;
  ASSERT_EQ(EllipsoidDistance(p, {p.lat + 1.4e-9, p.lon + 0.9e-9}, &d), 0);
  EXPECT_EQ(d, 0.0);
  // Just beyond the cut-off the distance is computed (1e-8 rad is 6 cm).
  ASSERT_EQ(EllipsoidDistance(p, {p.lat + 1e-8, p.lon}, &d), 0);
  EXPECT_NEAR(d, 0.0637, 0.001);

  // One degree of latitude at the equator.
  ASSERT_EQ(EllipsoidDistance(Deg(0, 0), Deg(1, 0), &d), 0);
  EXPECT_NEAR(d, 110574.4, 0.1);
  EXPECT_NEAR(SphereDistance(Deg(0, 0), Deg(1, 0)), 111194.9, 0.1);

  // The classic test line of the method (Flinders Peak to Buninyong).
  const LatLonRad flinders = Deg(-(37 + 57 / 60.0 + 3.72030 / 3600), 144 + 25 / 60.0 + 29.52440 / 3600);
  const LatLonRad buninyong = Deg(-(37 + 39 / 60.0 + 10.15610 / 3600), 143 + 55 / 60.0 + 35.38390 / 3600);
  ASSERT_EQ(EllipsoidDistance(flinders, buninyong, &d), 0);
  EXPECT_NEAR(d, 54972.271, 0.001);

  // Symmetric, and across the antimeridian as near as it is.
  double back = 0;
  ASSERT_EQ(EllipsoidDistance(buninyong, flinders, &back), 0);
  EXPECT_NEAR(back, d, 1e-6);
  const double r = kPi / 180;  // exact, so both lines are the same shape
  ASSERT_EQ(EllipsoidDistance({10 * r, 179.9 * r}, {10 * r, -179.9 * r}, &d), 0);
  ASSERT_EQ(EllipsoidDistance({10 * r, -0.1 * r}, {10 * r, 0.1 * r}, &back), 0);
  EXPECT_NEAR(d, back, 1e-6);

  // Nearly antipodal points do not converge; the result says so.
  d = 123;
  EXPECT_EQ(EllipsoidDistance(Deg(0, 0), Deg(0, 179.5), &d), -1);
  EXPECT_EQ(EllipsoidDistance(Deg(0.1, 0), Deg(-0.1, 179.8), &d), -1);
  EXPECT_EQ(EllipsoidDistanceOrZero(Deg(0, 0), Deg(0, 179.5)), 0.0);
  // Short sphere distances keep their centimetres.
  EXPECT_NEAR(SphereDistance(p, {p.lat + 1e-8, p.lon}), 0.06371, 1e-6);
  // The sphere has no trouble near the antipode.
  EXPECT_NEAR(SphereDistance(Deg(0, 0), Deg(0, 180)), 6371000 * kPi, 1e-3);
}

TEST(Geodesy, SameMeridianGivesTheMeridianArc) {
  // L is nudged to 1e-10; the arc from the equator to 45 N is a known figure.
  double d = 0;
  ASSERT_EQ(EllipsoidDistance(Deg(0, 7), Deg(45, 7), &d), 0);
  EXPECT_NEAR(d, 4984944.378, 0.001);
  ASSERT_EQ(EllipsoidDistance(Deg(45, 7), Deg(0, 7), &d), 0);
  EXPECT_NEAR(d, 4984944.378, 0.001);
}

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB

double Oracle(LatLonRad a, LatLonRad b) {
  double s12 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(ExactDeg(a.lat), ExactDeg(a.lon), ExactDeg(b.lat), ExactDeg(b.lon), s12);
  return s12;
}

// Where the iteration converges it must agree with an exact geodesic to a
// millimetre (measured: at most 0.6 mm over 200 000 pairs up to 6 000 km).
TEST(GeodesyOracle, TableOfLines) {
  const struct {
    double lat1, lon1, lat2, lon2;
  } lines[] = {
      {46.5, 8.0, 46.5, 8.0000001},   // 1 cm
      {46.5, 8.0, 46.50001, 8.0},     // 1 m
      {46.5, 8.0, 46.53, 8.04},       // a thermal
      {-33.9, 18.4, -34.1, 18.9},
      {0, 0, 0, 1},                   // along the equator
      {0, 0, 0, 90},
      {0, -10, 0, 120},
      {0, 0, 1, 0},                   // along a meridian
      {-80, 30, 80, 30},
      {89.9, 0, 89.9, 180},           // over the pole
      {60, 5, 60, 25},
      {51.5, -0.1, 40.7, -74.0},      // an ocean
      {-37.8, 145.0, 35.7, 139.7},
      {10, 179.9, 10, -179.9},        // the antimeridian
      {-45, 170, -40, -175},
  };
  for (const auto& l : lines) {
    const LatLonRad a = Deg(l.lat1, l.lon1), b = Deg(l.lat2, l.lon2);
    double d = 0;
    ASSERT_EQ(EllipsoidDistance(a, b, &d), 0) << l.lat1 << ' ' << l.lon1 << ' ' << l.lat2 << ' ' << l.lon2;
    EXPECT_NEAR(d, Oracle(a, b), 0.001) << l.lat1 << ' ' << l.lon1 << ' ' << l.lat2 << ' ' << l.lon2;
  }
}

TEST(GeodesyOracle, GeneratedPairsFromMetresToContinents) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> u(-1, 1);
  int compared = 0, failed = 0;
  for (int k = 0; k < 4000; ++k) {
    const double lat1 = u(gen) * 85;
    double lon1 = u(gen) * 180;
    // Spans from about 10 cm to 40 degrees, evenly on a log scale.
    const double span = 40 * std::pow(10.0, -6.0 * (u(gen) + 1) / 2);
    double lat2 = std::clamp(lat1 + u(gen) * span, -89.9, 89.9), lon2 = lon1 + u(gen) * span;
    switch (k % 4) {
      case 1: lon2 = lon1; break;  // same meridian
      case 2: lat2 = 0; break;
      case 3:  // across the antimeridian, both longitudes within +-180
        lon1 = 180 - std::fabs(u(gen)) * span / 2;
        lon2 = lon1 + std::fabs(u(gen)) * span - 360;
        if (lon2 < -180) lon2 += 360;
        if (k % 8 == 3) std::swap(lon1, lon2);
        break;
      default: break;
    }
    LatLonRad a = Deg(lat1, lon1), b = Deg(lat2, lon2);
    if (k % 4 == 2) a.lat = 0;  // both on the equator
    double d = -1;
    if (std::fabs(a.lat - b.lat) < 1.5e-9 && std::fabs(a.lon - b.lon) < 1e-9) {
      // Closer than a centimetre counts as the same place.
      ASSERT_EQ(EllipsoidDistance(a, b, &d), 0);
      ASSERT_EQ(d, 0.0);
      ++compared;
      continue;
    }
    if (EllipsoidDistance(a, b, &d) != 0) {
      ++failed;
      continue;
    }
    ++compared;
    ASSERT_NEAR(d, Oracle(a, b), 0.001) << ExactDeg(a.lat) << ' ' << ExactDeg(a.lon) << ' ' << ExactDeg(b.lat)
                                        << ' ' << ExactDeg(b.lon);
  }
  EXPECT_EQ(failed, 0);  // nothing here is near antipodal
  EXPECT_EQ(compared, 4000);
}

TEST(GeodesyOracle, SphereDistanceIsTheGreatCircle) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180);
  for (int k = 0; k < 1000; ++k) {
    const LatLonRad a = Deg(lat(gen), lon(gen)), b = Deg(lat(gen), lon(gen));
    // Haversine form as an independent check of the cosine form.
    const double h = std::pow(std::sin((b.lat - a.lat) / 2), 2) +
                     std::cos(a.lat) * std::cos(b.lat) * std::pow(std::sin((b.lon - a.lon) / 2), 2);
    const double expected = 2 * 6371000 * std::asin(std::sqrt(h));
    ASSERT_NEAR(SphereDistance(a, b), expected, 0.01);
  }
}

#endif  // KESTRIX_HAVE_GEOGRAPHICLIB

}  // namespace
}  // namespace kx
