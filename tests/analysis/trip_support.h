/*
 * Connects the optimiser tests to the oracle. The generators build tracks in metres through At and
 * finish them with Timed. EngineTrace calls the engine's stages one after another and records
 * their coarse choices in a TripTrace, while EngineResult and OracleResult produce complete
 * results; SameTrace and SameResult list the differences. Comparing traces as well as results
 * shows at which stage a wrong final result begins.
 */
#pragma once
// Test helpers for the trip searches: generated tracks built to produce many
// equal distances, the engine's coarse choices in the oracle's terms, and a
// field-by-field comparison of two results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/flight_stats.h"
#include "analysis/trip_engine.h"
#include "analysis/trip_optimiser.h"
#include "trip_oracle.h"

namespace kx::testing_trip {

inline constexpr double kLat0 = 46.5;
inline constexpr double kLon0 = 8.0;

// 180 degrees correspond to 2^31 units, so 90 degrees give 1073741824. Angles must stay below 180
// to fit the 32-bit type.
inline std::int32_t DegreesToSemicircles(double deg) {
  return RoundHalfAway(deg / 180.0 * 2147483648.0);
}

// A position given in metres north and east of a fixed origin in the Alps.
inline TrackPoint At(double north, double east, TrackTime t = 0, std::int32_t altDm = 0) {
  TrackPoint p;
  p.time = t;
  // A degree of latitude is taken as 111320 m, and a degree of longitude is shortened by the
  // cosine of the origin's latitude to about 76.6 km. This is a flat approximation, so ellipsoid
  // distances differ slightly from the metres given.
  p.latitude = DegreesToSemicircles(kLat0 + north / 111320.0);
  p.longitude = DegreesToSemicircles(kLon0 + east / (111320.0 * std::cos(kLat0 * kDegToRad)));
  p.altitude = altDm;
  return p;
}

inline std::vector<TrackPoint> Timed(std::vector<TrackPoint> pts) {
  for (std::size_t k = 0; k < pts.size(); ++k) pts[k].time = 600000000u + static_cast<TrackTime>(k);
  if (!pts.empty()) pts[0].flags = kTrackPointStart;
  return pts;
}

inline std::vector<TrackPoint> StraightLine(int count, double spacing) {
  std::vector<TrackPoint> v;
  for (int k = 0; k < count; ++k) v.push_back(At(k * spacing, 0));
  return Timed(v);
}

// Closed: the last position is the first again.
inline std::vector<TrackPoint> Circle(int count, double radius, double turns = 1) {
  std::vector<TrackPoint> v;
  // There is one step fewer than positions, which lets the last one land on the first after whole
  // turns: 300 positions make 299 steps. count must be at least 2.
  const double step = 2 * 3.14159265358979323846 * turns / (count - 1);
  for (int k = 0; k < count; ++k) {
    v.push_back(At(radius * std::cos(k * step), radius * std::sin(k * step)));
  }
  return Timed(v);
}

// Rows of a regular grid flown back and forth, optionally flown back to the
// first corner along the first column.
inline std::vector<TrackPoint> Grid(int rows, int cols, double spacing, bool home) {
  std::vector<TrackPoint> v;
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < cols; ++k) {
      // Odd rows run backwards, with four columns 3, 2, 1, 0, so each row starts beside the end of
      // the one before.
      const int c = r % 2 == 0 ? k : cols - 1 - k;
      v.push_back(At(r * spacing, c * spacing));
    }
  }
  if (home) {
    // An even number of rows ends in the first column, an odd number in the last, and the way back
    // to row 0 follows that column. Its first position repeats the last one of the grid.
    const double east = rows % 2 == 0 ? 0 : (cols - 1) * spacing;
    for (int r = rows - 1; r >= 0; --r) v.push_back(At(r * spacing, east));
  }
  return Timed(v);
}

// Along the polygon's corners in metres, `perLeg` positions a leg.
inline std::vector<TrackPoint> Polygon(const std::vector<std::pair<double, double>>& corners, int perLeg) {
  std::vector<TrackPoint> v;
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    // Each leg leaves out its end corner, with which the next leg starts, so corner k sits at
    // index k * perLeg. The last corner is added after the loop: three legs of 60 make 181
    // positions. At least one corner is required.
    for (int s = 0; s < perLeg; ++s) {
      const double f = static_cast<double>(s) / perLeg;
      v.push_back(At(corners[k].first + f * (corners[k + 1].first - corners[k].first),
                     corners[k].second + f * (corners[k + 1].second - corners[k].second)));
    }
  }
  v.push_back(At(corners.back().first, corners.back().second));
  return Timed(v);
}

// A wandering flight that comes back near where it started.
inline std::vector<TrackPoint> Wander(int count, unsigned seed, double step) {
  // The C++ standard fixes this generator's output but not that of the library's distributions, so
  // plain remainders give the same random turns for a seed with every library.
  std::mt19937 rng(seed);
  std::vector<TrackPoint> v;
  double n = 0, e = 0, heading = 0;
  for (int k = 0; k < count; ++k) {
    v.push_back(At(n, e));
    // Remainders from 0 to 2000 become -1 to 1, so the heading turns by at most 0.6 radians a
    // step.
    heading += (static_cast<double>(rng() % 2001) / 1000.0 - 1.0) * 0.6;
    const double home = std::atan2(-e, -n);
    // Grows from 0 towards 1: the first step follows the heading alone, halfway both directions
    // weigh the same, and the last steps lead almost straight to the origin.
    const double pull = static_cast<double>(k) / count;
    n += step * ((1 - pull) * std::cos(heading) + pull * std::cos(home));
    e += step * ((1 - pull) * std::sin(heading) + pull * std::sin(home));
  }
  return Timed(v);
}

// The engine's coarse choices, in the oracle's terms.
inline oracle::TripTrace EngineTrace(std::span<const TrackPoint> pts, int loopGap, bool noLoop,
                                     unsigned threads, const std::atomic<int>* halt = nullptr) {
  oracle::TripTrace tr;
  const TripSampling s = SampleTrack(pts);
  SampleTables t;
  // The same condition as in RunTrip; without loops the rest of the trace keeps its defaults on
  // both sides.
  const bool loops = loopGap != 0 && !noLoop;
  if (!t.Allocate(s.size(), true)) ADD_FAILURE() << "allocation";
  const EngineControl control{threads};
  t.Fill(s, control);
  tr.n = t.size();
  tr.openS = BestOpenDistanceSample(t);
  tr.threeM = BestThreePointSample(t);
  const SamplePair p4 = BestFourPointSamples(t, control);
  tr.fourB = p4.b;
  tr.fourC = p4.c;
  const SampleTriple p5 = BestFivePointSamples(t, control);
  tr.fiveB = p5.b;
  tr.fiveC = p5.c;
  tr.fiveD = p5.d;
  if (!loops) return tr;
  const OutAndReturnSamples o =
      BestOutAndReturnSamples(t, OutAndReturnRule{loopGap, false, -999999999}, control);
  // The oracle does not count a negative best as found, so it must not be recorded here either.
  if (o.any && o.value >= 0) {
    tr.orFound = true;
    tr.orBest = o.value;
    tr.orI = o.start;
    tr.orK = o.turn;
    tr.orJ = o.end;
  }
  // The counterpart of the oracle's G and W tables, which only the triangle search reads.
  t.FillClosingGaps(control);
  // Only this search is given halt, as RunTrip polls its flag only in the triangle loops.
  const TriangleSearch tri = BestTriangleSamples(t, TriangleRule{loopGap, 0, -1},
                                                 EngineControl{threads, halt, nullptr});
  tr.halted = tri.halted;
  const auto copy = [](const TriangleSamples& x, oracle::TripTrace::Tri* y) {
    // The fields stay at -1, as the oracle leaves them when it finds no triangle.
    if (!x.found) return;
    *y = {true, x.value, x.start, x.a, x.b, x.c, x.end};
  };
  copy(tri.flat, &tr.flat);
  copy(tri.fai, &tr.fai);
  return tr;
}

inline ::testing::AssertionResult SameTrace(const oracle::TripTrace& e, const oracle::TripTrace& o) {
  // Gathers the differences of all stages instead of stopping at the first. The engine's trace
  // must be passed first, because the labels in the message go by position.
  std::ostringstream diff;
  const auto cmp = [&diff](const char* what, long long x, long long y) {
    if (x != y) diff << " " << what << ": engine " << x << " oracle " << y << ";";
  };
  cmp("samples", e.n, o.n);
  cmp("open s", e.openS, o.openS);
  cmp("three m", e.threeM, o.threeM);
  cmp("four b", e.fourB, o.fourB);
  cmp("four c", e.fourC, o.fourC);
  cmp("five b", e.fiveB, o.fiveB);
  cmp("five c", e.fiveC, o.fiveC);
  cmp("five d", e.fiveD, o.fiveD);
  cmp("o&r found", e.orFound, o.orFound);
  cmp("o&r best", e.orBest, o.orBest);
  cmp("o&r i", e.orI, o.orI);
  cmp("o&r k", e.orK, o.orK);
  cmp("o&r j", e.orJ, o.orJ);
  cmp("halted", e.halted, o.halted);
  const auto tri = [&cmp](const std::string& name, const oracle::TripTrace::Tri& x,
                          const oracle::TripTrace::Tri& y) {
    cmp((name + " found").c_str(), x.found, y.found);
    cmp((name + " best").c_str(), x.best, y.best);
    cmp((name + " start").c_str(), x.start, y.start);
    cmp((name + " a").c_str(), x.a, y.a);
    cmp((name + " b").c_str(), x.b, y.b);
    cmp((name + " c").c_str(), x.c, y.c);
    cmp((name + " end").c_str(), x.end, y.end);
  };
  tri("flat", e.flat, o.flat);
  tri("fai", e.fai, o.fai);
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

// Exact equality: the refinements measure the same positions in the same
// order, so even the doubles must agree to the last bit.
inline ::testing::AssertionResult SameResult(const TripResult& e, const TripResult& o) {
  std::ostringstream diff;
  // 17 significant digits tell any two different doubles apart in the message.
  diff.precision(17);
  const auto cmp = [&diff](const char* what, double x, double y) {
    // NaN on either side counts as a difference; the int indices pass through double without loss.
    if (!(x == y)) diff << " " << what << ": engine " << x << " oracle " << y << ";";
  };
  cmp("open.a", e.open.a, o.open.a);
  cmp("open.b", e.open.b, o.open.b);
  cmp("open.ab", e.open.ab, o.open.ab);
  cmp("three.a", e.three.a, o.three.a);
  cmp("three.b", e.three.b, o.three.b);
  cmp("three.c", e.three.c, o.three.c);
  cmp("three.ab", e.three.ab, o.three.ab);
  cmp("three.bc", e.three.bc, o.three.bc);
  cmp("three.sum", e.three.sum, o.three.sum);
  cmp("four.a", e.four.a, o.four.a);
  cmp("four.b", e.four.b, o.four.b);
  cmp("four.c", e.four.c, o.four.c);
  cmp("four.d", e.four.d, o.four.d);
  cmp("four.ab", e.four.ab, o.four.ab);
  cmp("four.bc", e.four.bc, o.four.bc);
  cmp("four.cd", e.four.cd, o.four.cd);
  cmp("four.sum", e.four.sum, o.four.sum);
  cmp("five.a", e.five.a, o.five.a);
  cmp("five.b", e.five.b, o.five.b);
  cmp("five.c", e.five.c, o.five.c);
  cmp("five.d", e.five.d, o.five.d);
  cmp("five.e", e.five.e, o.five.e);
  cmp("five.ab", e.five.ab, o.five.ab);
  cmp("five.bc", e.five.bc, o.five.bc);
  cmp("five.cd", e.five.cd, o.five.cd);
  cmp("five.de", e.five.de, o.five.de);
  cmp("five.sum", e.five.sum, o.five.sum);
  cmp("or.a", e.outAndReturn.a, o.outAndReturn.a);
  cmp("or.b", e.outAndReturn.b, o.outAndReturn.b);
  cmp("or.c", e.outAndReturn.c, o.outAndReturn.c);
  cmp("or.ab", e.outAndReturn.ab, o.outAndReturn.ab);
  cmp("or.ac", e.outAndReturn.ac, o.outAndReturn.ac);
  cmp("or.score", e.outAndReturn.score, o.outAndReturn.score);
  const auto tri = [&cmp](const std::string& n, const TripResult::Triangle& x, const TripResult::Triangle& y) {
    cmp((n + ".start").c_str(), x.start, y.start);
    cmp((n + ".a").c_str(), x.a, y.a);
    cmp((n + ".b").c_str(), x.b, y.b);
    cmp((n + ".c").c_str(), x.c, y.c);
    cmp((n + ".end").c_str(), x.end, y.end);
    cmp((n + ".ab").c_str(), x.ab, y.ab);
    cmp((n + ".bc").c_str(), x.bc, y.bc);
    cmp((n + ".ca").c_str(), x.ca, y.ca);
    cmp((n + ".gap").c_str(), x.gap, y.gap);
    cmp((n + ".score").c_str(), x.score, y.score);
  };
  tri("flat", e.flat, o.flat);
  tri("fai", e.fai, o.fai);
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff.str();
}

// OptimiseTrip on a copy of the points.
inline TripResult EngineResult(const std::vector<TrackPoint>& pts, int loopGap, bool noLoop,
                               unsigned threads, int* rc = nullptr) {
  FlightStats st;
  st.points = pts;
  st.count = static_cast<int>(pts.size());
  TripOptions o;
  o.loopFlightGap = loopGap;
  o.noLoopOptimisation = noLoop;
  o.threads = threads;
  const int r = OptimiseTrip(st, o);
  if (rc) *rc = r;
  return st.trip;
}

// Passes no halt flag, so the search runs to its end; trace may be null when only the result is
// wanted.
inline TripResult OracleResult(const std::vector<TrackPoint>& pts, int loopGap, bool noLoop,
                               oracle::TripTrace* trace = nullptr) {
  TripResult r;
  oracle::RunTrip(pts, loopGap, noLoop, nullptr, &r, trace);
  return r;
}

}  // namespace kx::testing_trip
