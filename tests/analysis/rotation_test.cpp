/*
 * Checks the rotation that carries a vector's start to latitude 0, longitude 0 and its end onto
 * the equator to the east. Most tests build constants from a vector, rotate positions whose place
 * relative to it is known from the spherical formulas here, and compare the results in radians.
 * RotatePoints is also run on whole track points in semicircles, and the last tests cover the
 * minimum vector length and the replacement of a loaded track by rotated points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/rotation.h"

namespace kx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Degrees to semicircles, where 180 degrees is 2^31, so one degree becomes 11930465 after
// rounding.
LatLonSemi Deg(double lat, double lon) {
  return {RoundHalfAway(lat / 180.0 * 2147483648.0), RoundHalfAway(lon / 180.0 * 2147483648.0)};
}

// Central angle between two positions, in radians.
double Angle(LatLonRad a, LatLonRad b) {
  const double x = std::cos(a.lat) * std::cos(b.lat) * std::cos(b.lon - a.lon) + std::sin(a.lat) * std::sin(b.lat);
  const double cx = std::cos(b.lat) * std::sin(b.lon - a.lon);
  const double cy = std::cos(a.lat) * std::sin(b.lat) - std::sin(a.lat) * std::cos(b.lat) * std::cos(b.lon - a.lon);
  // The atan2 of sine and cosine stays precise for small angles, where acos of a cosine near 1
  // would lose digits.
  return std::atan2(std::sqrt(cx * cx + cy * cy), x);
}

// The position `angle` radians from `from` in the initial direction `bearing`.
LatLonRad Travel(LatLonRad from, double bearing, double angle) {
  // A negative angle flips the sign of sin(angle) and so travels backwards along the same great
  // circle.
  const double lat = std::asin(std::sin(from.lat) * std::cos(angle) +
                               std::cos(from.lat) * std::sin(angle) * std::cos(bearing));
  // The longitude is not wrapped: travelling east from 179.5 degrees gives values above pi, and
  // RotatePosition has to cope with them.
  const double lon = from.lon + std::atan2(std::sin(bearing) * std::sin(angle) * std::cos(from.lat),
                                           std::cos(angle) - std::sin(from.lat) * std::sin(lat));
  return {lat, lon};
}

const RotationVector kVectors[] = {
    RotationVector{},                                // the initial one
    {Deg(-33.9, 18.4), Deg(-33.2, 19.9)},            // south and east
    {Deg(61.2, -149.9), Deg(64.8, -147.7)},          // far north and west
    {Deg(-17.0, 179.5), Deg(-16.2, -179.4)},         // across the date line
    {Deg(0.0, 0.0), Deg(0.0, 1.0)},                  // already in place
};

TEST(TrackRotation, VectorEndsLandAtTheOriginAndOnTheEquatorEastwards) {
  for (const RotationVector& v : kVectors) {
    const RotationConstants k = RotationConstantsFor(v);
    const LatLonRad s = SemicirclesToRadians(v.start), e = SemicirclesToRadians(v.end);
    const LatLonRad s2 = RotatePosition(k, s), e2 = RotatePosition(k, e);
    EXPECT_NEAR(s2.lat, 0, 1e-12);
    EXPECT_NEAR(s2.lon, 0, 1e-12);
    EXPECT_NEAR(e2.lat, 0, 1e-12);
    // A rotation keeps distances, so the end's new longitude must be the central angle between the
    // original positions.
    EXPECT_NEAR(e2.lon, Angle(s, e), 1e-12);
    EXPECT_GT(e2.lon, 0);
  }
}

TEST(TrackRotation, GreatCircleOfTheVectorBecomesTheEquator) {
  for (const RotationVector& v : kVectors) {
    const RotationConstants k = RotationConstantsFor(v);
    const LatLonRad s = SemicirclesToRadians(v.start);
    // Theta is the vector's initial bearing; taking atan2 of both parts keeps the quadrant, which
    // the vectors heading south or west of north depend on.
    const double bearing = std::atan2(k.sinTheta, k.cosTheta);
    // Along the vector, forwards and backwards, within a quarter circle.
    for (double along : {-1.2, -0.3, 0.001, 0.4, 1.5}) {
      const LatLonRad r = RotatePosition(k, Travel(s, bearing, along));
      EXPECT_NEAR(r.lat, 0, 1e-9) << along;
      EXPECT_NEAR(r.lon, along, 1e-9) << along;
    }
    // Square to it from the start: straight north or south of the origin.
    for (double side : {-0.2, 0.05, 0.7}) {
      // Bearing minus a quarter turn is left of the vector. Once the vector points east, left is
      // north, so a positive side must come out as a positive latitude.
      const LatLonRad r = RotatePosition(k, Travel(s, bearing - kPi / 2, side));
      EXPECT_NEAR(r.lat, side, 1e-9) << side;
      EXPECT_NEAR(r.lon, 0, 1e-9) << side;
    }
  }
}

// Points more than a quarter circle along the vector need a longitude taken from the full circle:
// an arcsine would fold 120 degrees back to 60.
TEST(TrackRotation, FarSideLongitudesStayWithinHalfATurn) {
  const RotationVector v{Deg(10, 20), Deg(10.5, 21)};
  const RotationConstants k = RotationConstantsFor(v);
  const LatLonRad s = SemicirclesToRadians(v.start);
  const double bearing = std::atan2(k.sinTheta, k.cosTheta);
  struct Case {
    double along, lon;
  } cases[] = {{120 * kPi / 180, 120 * kPi / 180}, {-120 * kPi / 180, -120 * kPi / 180}, {179 * kPi / 180, 179 * kPi / 180}};
  for (const Case& c : cases) {
    const LatLonRad r = RotatePosition(k, Travel(s, bearing, c.along));
    EXPECT_NEAR(r.lat, 0, 1e-9);
    EXPECT_NEAR(r.lon, c.lon, 1e-9);
    EXPECT_LE(std::fabs(r.lon), kPi);
  }
  TrackPoint p;
  const LatLonSemi opposite = RadiansToSemicircles(Travel(s, bearing, -150 * kPi / 180));
  p.latitude = opposite.lat;
  p.longitude = opposite.lon;
  std::vector<TrackPoint> pts{p};
  RotatePoints(pts, v);
  // One semicircle is about 8.4e-8 degrees, so the tolerance leaves room for some twelve units of
  // rounding on the way in and out of integers.
  EXPECT_NEAR(pts[0].longitude / 2147483648.0 * 180, -150, 1e-6);
}

TEST(TrackRotation, OnlyLatitudeAndLongitudeMove) {
  TrackPoint p;
  p.flags = kTrackPointStart;
  p.time = 600000123;
  p.latitude = 741000000;
  p.longitude = 100000000;
  p.altitude = 15234;
  p.pressureAltitude = 1500;
  p.depth = 2.5f;
  std::vector<TrackPoint> pts{p, p};
  pts[1].flags = 0;
  const RotationVector v;
  // A point exactly on the vector's start must become exactly 0, 0 in whole semicircles, with no
  // tolerance.
  pts.push_back({0, 7, v.start.lat, v.start.lon, 0, 0, 0});
  RotatePoints(pts, v);
  EXPECT_EQ(pts[0].flags, kTrackPointStart);
  EXPECT_EQ(pts[1].flags, 0u);
  EXPECT_EQ(pts[0].time, 600000123u);
  EXPECT_EQ(pts[0].altitude, 15234);
  EXPECT_EQ(pts[0].pressureAltitude, 1500);
  EXPECT_EQ(pts[0].depth, 2.5f);
  EXPECT_NE(pts[0].latitude, 741000000);
  // The first two points differ only in their flags, so equal latitudes show that the start flag
  // does not influence the rotation.
  EXPECT_EQ(pts[0].latitude, pts[1].latitude);
  EXPECT_EQ(pts[2].latitude, 0);
  EXPECT_EQ(pts[2].longitude, 0);
}

TEST(TrackRotation, VectorNeedsOneArcSecondInSomeCoordinate) {
  // One arc second in semicircles: 2^31 / (180 * 3600). The casts below truncate, so the cases
  // test 3313 and 3315 units, just either side of it.
  const double arcSecond = 3314.017975309;
  const LatLonSemi s{738402973, 109070960};
  struct Case {
    double dLat, dLon;
    bool tooClose;
  } cases[] = {{0, 0, true},
               {arcSecond - 1, arcSecond - 1, true},
               {-(arcSecond - 1), 0, true},
               {arcSecond + 1, 0, false},
               {0, -(arcSecond + 1), false},
               {5e6, 5e6, false}};
  for (const Case& c : cases) {
    const LatLonSemi e{s.lat + static_cast<std::int32_t>(c.dLat), s.lon + static_cast<std::int32_t>(c.dLon)};
    EXPECT_EQ(RotationPositionsTooClose(s, e), c.tooClose) << c.dLat << " " << c.dLon;
  }
}

TEST(TrackRotation, InstalledTrackIsAFileTrackKeepingOnlyThePressureFlag) {
  // Both values are tried so that a flag forced to a constant would fail; the other source fields
  // start with values that differ from the expected ones.
  for (int pressure : {0, 1}) {
    TrackLog log;
    TrackSource source;
    log.points.resize(10);
    source.SourceKind = kSourceFlytec;
    source.DeviceIdentity = "Compeo 1234";
    source.HasPressureAltitude = pressure;
    source.rawIgc.text = "AXXX\r\n";
    source.TrackSaved = 1;
    std::vector<TrackPoint> moved(1);
    moved[0].latitude = 42;
    InstallRotatedTrack(log, source, moved);
    ASSERT_EQ(log.points.size(), 1u);
    EXPECT_EQ(log.points[0].latitude, 42);
    EXPECT_EQ(source.SourceKind, kSourceFile);
    EXPECT_TRUE(source.DeviceIdentity.empty());
    EXPECT_EQ(source.HasPressureAltitude, pressure);
    EXPECT_TRUE(source.rawIgc.empty());
    EXPECT_EQ(source.TrackSaved, 0);
  }
}

}  // namespace
}  // namespace kx
