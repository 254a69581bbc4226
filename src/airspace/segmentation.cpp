#include "airspace/segmentation.h"

#include <cmath>
#include <new>

#include "core/coordinates.h"
#include "core/geodesy.h"

namespace kx {

namespace {

LatLonRad Rad(GeoDeg p) { return {p.lat * kDegToRad, p.lon * kDegToRad}; }
GeoDeg Deg(LatLonRad p) { return {p.lat * kRadToDeg, p.lon * kRadToDeg}; }

// The plane every curve is drawn in: the UTM zone of its centre. Angles are
// counter-clockwise from grid east.
class CentreFrame {
 public:
  explicit CentreFrame(GeoDeg centre) {
    const LatLonRad c = Rad(centre);
    centre_ = LatLonToUtm(c.lat, c.lon, 0);
  }
  GeoDeg At(double radius, double angle) const {
    UtmPosition p = centre_;
    p.easting += radius * std::cos(angle);
    p.northing += radius * std::sin(angle);
    return Deg(UtmToLatLon(p));
  }
  // Distance and angle of p from the centre in the same zone.
  void Polar(GeoDeg p, double& radius, double& angle) const {
    const LatLonRad r = Rad(p);
    const UtmPosition u = LatLonToUtm(r.lat, r.lon, centre_.zone);
    // Northings of both hemispheres on one scale, so an arc may cross the
    // equator.
    const double n = u.northing - (r.lat < 0 ? 10000000.0 : 0.0);
    const double cn = centre_.northing - (centre_.band <= 'M' ? 10000000.0 : 0.0);
    const double dx = u.easting - centre_.easting;
    const double dy = n - cn;
    radius = std::hypot(dx, dy);
    angle = std::atan2(dy, dx);
  }

 private:
  UtmPosition centre_;
};

double DegToRadAngle(double degrees) { return degrees * kPi / 180.0; }

// The bearing (clockwise from north) as a grid angle counter-clockwise from
// east, in degrees.
double BearingToAngle(double bearing) { return bearing >= 270.0 ? 450.0 - bearing : 90.0 - bearing; }

class OutlineBuilder {
 public:
  OutlineBuilder(int segError, CtrOutline& out) : segError_(segError), out_(out) {}

  void Add(GeoDeg p) {
    if (out_.empty()) {
      out_.push_back(p);
      return;
    }
    double d = 0.0;
    if (EllipsoidDistance(Rad(out_.back()), Rad(p), &d) == 0 && d >= kOutlineMinSpacing) out_.push_back(p);
  }

  // An arc from start (r1, a1) to end (r2, a2) sweeping sweep radians in
  // direction dir.
  void Arc(const CentreFrame& f, GeoDeg start, GeoDeg end, double r1, double r2, double a1, double sweep, char dir) {
    const double R = std::max(r1, r2);
    const double chord = std::sqrt(8.0 * segError_ / R);
    const double kReal = sweep / chord;
    const long k = std::isfinite(kReal) ? static_cast<long>(kReal) : 0;
    const long steps = k <= 0 ? 2 : k + 1;
    double step = sweep / static_cast<double>(steps);
    if (dir == '+') step = -step;
    Add(start);
    for (long j = 1; j < steps; ++j) {
      const double r = r1 + static_cast<double>(j) * (r2 - r1) / static_cast<double>(steps);
      Add(f.At(r, a1 + static_cast<double>(j) * step));
    }
    Add(end);
  }

  void Segment(const CtrSegment& s) {
    switch (s.kind) {
      case CtrSegmentKind::Point:
        Add(s.position);
        return;
      case CtrSegmentKind::ArcByPoints: {
        const CentreFrame f(s.centre);
        double r1 = 0, r2 = 0, a1 = 0, a2 = 0;
        f.Polar(s.start, r1, a1);
        f.Polar(s.end, r2, a2);
        double sweep = a2 - a1;
        if (sweep < 0) sweep += 2 * kPi;
        if (s.direction == '+') sweep = 2 * kPi - sweep;
        Arc(f, s.start, s.end, r1, r2, a1, sweep, s.direction);
        return;
      }
      case CtrSegmentKind::ArcByAngles: {
        const CentreFrame f(s.centre);
        const double r = s.radius;
        const double a1 = DegToRadAngle(BearingToAngle(s.startBearing));
        const double a2 = DegToRadAngle(BearingToAngle(s.endBearing));
        double h = s.endBearing - s.startBearing;
        if (h < 0) h += 360.0;
        const double sweep = DegToRadAngle(s.direction == '+' ? h : 360.0 - h);
        Arc(f, f.At(r, a1), f.At(r, a2), r, r, a1, sweep, s.direction);
        return;
      }
      case CtrSegmentKind::Circle: {
        // A circle inside a boundary is its whole ring, clockwise from due
        // north, so the outline keeps its area instead of a single point.
        const CentreFrame f(s.centre);
        const double r = s.radius;
        const GeoDeg north = f.At(r, kPi / 2);
        Arc(f, north, north, r, r, kPi / 2, 2 * kPi, '+');
        return;
      }
    }
  }

 private:
  int segError_;
  CtrOutline& out_;
};

bool IsWholeCircle(const CtrSegment& s) {
  if (s.kind == CtrSegmentKind::Circle) return true;
  return s.kind == CtrSegmentKind::ArcByAngles && std::fabs(s.startBearing) < 1e-6 &&
         std::fabs(s.endBearing - 360.0) < 1e-6;
}

// A curve is drawn in the plane of its centre's zone; one that reaches far
// round the globe (an arc to the other hemisphere, a circle thousands of
// kilometres wide) leaves that plane, and what comes back is no position.
bool IsPosition(GeoDeg p) {
  return std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90.0 && std::fabs(p.lon) <= 360.0;
}

int Segment(const CtrRecord& airspace, int segError, CtrOutline& out) {
  const CtrSegment& first = airspace.segments.front();
  if (IsWholeCircle(first)) {
    if (first.radius <= 0) return -1;
    const int n = WholeCircleChords(first.radius, segError);
    const CentreFrame f(first.centre);
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
      out.push_back(f.At(first.radius, i * 2 * kPi / n));
      if (!IsPosition(out.back())) return -1;
    }
    out.push_back(out.front());
    return 0;
  }
  OutlineBuilder builder(segError, out);
  for (const CtrSegment& s : airspace.segments) builder.Segment(s);
  if (out.size() < 2) return -1;
  for (const GeoDeg& p : out) {
    if (!IsPosition(p)) return -1;
  }
  double d = 0.0;
  if (EllipsoidDistance(Rad(out.front()), Rad(out.back()), &d) != 0) return -1;
  if (d > kOutlineMinSpacing) out.push_back(out.front());
  return 0;
}

}  // namespace

int WholeCircleChords(double radius, int segError) {
  if (segError < kCtrSegErrorMin) segError = kCtrSegErrorMin;
  const int n = static_cast<int>(std::sqrt(radius / segError) * 2.22 + 0.5);
  return n < 8 ? 8 : n;
}

int SegmentCtr(const CtrRecord& airspace, int segError, CtrOutline& out) {
  out.clear();
  if (airspace.segments.empty()) return -1;
  if (segError < kCtrSegErrorMin) segError = kCtrSegErrorMin;
  try {
    if (Segment(airspace, segError, out) == 0) return 0;
  } catch (const std::bad_alloc&) {
  }
  out.clear();
  return -1;
}

std::string OutlinePointId(int listPosition, int index) {
  const auto letter = [](int v) { return static_cast<char>('A' + v % 26); };
  std::string id = "C";
  id += letter(listPosition / 26);
  id += letter(listPosition % 26);
  id += letter(index / 676);
  id += letter(index / 26);
  id += letter(index % 26);
  return id;
}

}  // namespace kx
