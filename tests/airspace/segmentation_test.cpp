#include "airspace/segmentation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/geodesy.h"

namespace kx {
namespace {

constexpr GeoDeg kCentre{47.0, 8.0};

double Metres(GeoDeg a, GeoDeg b) {
  double d = 0;
  EXPECT_EQ(EllipsoidDistance({a.lat * kDegToRad, a.lon * kDegToRad}, {b.lat * kDegToRad, b.lon * kDegToRad}, &d), 0);
  return d;
}

// Bearing from the centre in degrees, clockwise from north, on a small
// local plane (good enough to tell which quarter a point is in).
double Bearing(GeoDeg c, GeoDeg p) {
  const double dx = (p.lon - c.lon) * std::cos(c.lat * kDegToRad);
  const double dy = p.lat - c.lat;
  double b = std::atan2(dx, dy) * kRadToDeg;
  return b < 0 ? b + 360 : b;
}

CtrSegment Circle(GeoDeg centre, std::int32_t radius) {
  CtrSegment s;
  s.kind = CtrSegmentKind::Circle;
  s.centre = centre;
  s.radius = radius;
  return s;
}

CtrSegment Point(double lat, double lon) {
  CtrSegment s;
  s.position = {lat, lon};
  return s;
}

// A point dNorth, dEast metres from kCentre (small offsets).
GeoDeg Offset(double dNorth, double dEast) {
  return {kCentre.lat + dNorth / 111195.0, kCentre.lon + dEast / (111195.0 * std::cos(kCentre.lat * kDegToRad))};
}

TEST(Segmentation, WholeCircleChordCountFollowsTheError) {
  CtrRecord r;
  r.segments = {Circle(kCentre, 10000)};
  CtrOutline out;
  ASSERT_EQ(SegmentCtr(r, 10, out), 0);
  ASSERT_EQ(out.size(), 71u);
  EXPECT_EQ(out.front(), out.back());
  for (const GeoDeg& p : out) EXPECT_NEAR(Metres(kCentre, p), 10000.0, 10000.0 * 0.0005);
  ASSERT_EQ(SegmentCtr(r, 1000, out), 0);
  EXPECT_EQ(out.size(), 9u);  // never fewer than 8 chords
  // An arc by angles all the way round is the same whole circle.
  CtrSegment da = r.segments[0];
  da.kind = CtrSegmentKind::ArcByAngles;
  da.startBearing = 0;
  da.endBearing = 360;
  r.segments = {da, Point(48, 8)};
  ASSERT_EQ(SegmentCtr(r, 10, out), 0);
  EXPECT_EQ(out.size(), 71u);
}

TEST(Segmentation, ThinsClosesAndFailsAsTheSpacingRuleSays) {
  CtrRecord square;
  square.segments = {Point(Offset(0, 0).lat, Offset(0, 0).lon), Point(Offset(50, 0).lat, Offset(50, 0).lon),
                     Point(Offset(50, 50).lat, Offset(50, 50).lon), Point(Offset(0, 50).lat, Offset(0, 50).lon)};
  CtrOutline out;
  EXPECT_EQ(SegmentCtr(square, 10, out), -1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(SegmentCtr(CtrRecord{}, 10, out), -1);

  for (const auto& [gap, closed] : {std::pair{80.0, false}, std::pair{150.0, true}}) {
    CtrRecord poly;
    const GeoDeg a = Offset(0, 0), b = Offset(1000, 0), c = Offset(1000, 1000), d = Offset(gap, 0);
    poly.segments = {Point(a.lat, a.lon), Point(b.lat, b.lon), Point(c.lat, c.lon), Point(d.lat, d.lon)};
    ASSERT_EQ(SegmentCtr(poly, 10, out), 0);
    ASSERT_EQ(out.size(), closed ? 5u : 4u) << gap;
    if (closed) EXPECT_EQ(out.back(), out.front());
  }
}

// An arc whose end lies on the other side of the globe once gave points of
// 10^18 degrees, which the OpenAir outline could not write (the fuzzer's
// find); such a curve, and a circle of the largest radius a file may give,
// have no outline.
TEST(Segmentation, CurvesReachingRoundTheGlobeHaveNoOutline) {
  CtrSegment db;
  db.kind = CtrSegmentKind::ArcByPoints;
  db.centre = {46.25, 6.0833};
  db.start = {46.3333, 6.0833};
  db.end = {-46.25, -170.0};
  db.direction = '-';
  CtrRecord far;
  far.segments = {Point(46.25, 6.0), Point(46.3333, 6.0833), db, Circle({-45.0833, -170.0833}, 3704)};
  CtrRecord wide;
  wide.segments = {Circle(kCentre, 18521850)};
  for (const CtrRecord* r : {&far, &wide}) {
    CtrOutline out;
    EXPECT_EQ(SegmentCtr(*r, 10, out), -1);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Segmentation, ArcByPointsSweepsTheWayItsDirectionSays) {
  const GeoDeg north = Offset(5000, 0), east = Offset(0, 5000);
  CtrSegment db;
  db.kind = CtrSegmentKind::ArcByPoints;
  db.centre = kCentre;
  db.start = north;
  db.end = east;
  for (char dir : {'+', '-'}) {
    db.direction = dir;
    CtrRecord r;
    r.segments = {db};
    CtrOutline out;
    ASSERT_EQ(SegmentCtr(r, 10, out), 0);
    EXPECT_EQ(out.front(), north);
    int inside = 0;
    const double r1 = Metres(kCentre, north), r2 = Metres(kCentre, east);
    for (const GeoDeg& p : out) {
      EXPECT_GE(Metres(kCentre, p), std::min(r1, r2) - 3.0);
      EXPECT_LE(Metres(kCentre, p), std::max(r1, r2) + 3.0);
      const double b = Bearing(kCentre, p);
      if (b > 1 && b < 89) ++inside;
    }
    // Clockwise: the quarter from north to east; counter-clockwise: the
    // other three quarters, so no point falls inside the first one.
    if (dir == '+') {
      EXPECT_EQ(inside + 3, static_cast<int>(out.size()));  // start, end, closing point
    } else {
      EXPECT_EQ(inside, 0);
      EXPECT_GT(out.size(), 3 * 8u);
    }
  }
}

TEST(Segmentation, ACircleAfterOtherSegmentsIsItsWholeRing) {
  CtrRecord r;
  const GeoDeg far = Offset(-20000, 0);
  r.segments = {Point(far.lat, far.lon), Circle(kCentre, 3000)};
  CtrOutline out;
  ASSERT_EQ(SegmentCtr(r, 10, out), 0);
  bool quarter[4] = {};
  int onRing = 0;
  for (const GeoDeg& p : out) {
    if (std::fabs(Metres(kCentre, p) - 3000.0) < 3.0) {
      ++onRing;
      quarter[static_cast<int>(Bearing(kCentre, p) / 90.0) % 4] = true;
    }
  }
  EXPECT_GE(onRing, 20);
  EXPECT_TRUE(quarter[0] && quarter[1] && quarter[2] && quarter[3]);
}

TEST(Segmentation, OutlinePointIdentifiers) {
  EXPECT_EQ(OutlinePointId(2, 0), "CACAAA");
  EXPECT_EQ(OutlinePointId(2, 1), "CACAAB");
  EXPECT_EQ(OutlinePointId(2, 2), "CACAAC");
  EXPECT_EQ(OutlinePointId(27, 677), "CBBBAB");
}

}  // namespace
}  // namespace kx
