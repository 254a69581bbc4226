#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/trip_engine.h"
#include "trip_oracle.h"
#include "trip_support.h"

namespace kx {
namespace {

using namespace testing_trip;

struct TieCase {
  std::string name;
  std::function<std::vector<TrackPoint>()> track;
  int loopGap;
  bool noLoop = false;
};

std::vector<TrackPoint> Stationary(int count) {
  std::vector<TrackPoint> v(static_cast<std::size_t>(count), At(100, 100));
  return Timed(v);
}

// Out to a turn point that is the last sample of a 64-sample block and back,
// then standing still: several ends tie, and the turn is only visible
// through the block maxima of the rows that cannot close there.
std::vector<TrackPoint> OutAndBackLandingStill() {
  std::vector<TrackPoint> v = Polygon({{0, 0}, {10000, 0}, {0, 0}}, 127);
  for (int k = 0; k < 5; ++k) v.push_back(v.back());
  return Timed(v);
}

// Folded on a line four times: collinear, so never FAI, with many equal
// flat triangles.
std::vector<TrackPoint> FoldedLine() {
  return Polygon({{0, 0}, {3000, 0}, {0, 0}, {3000, 0}, {0, 0}}, 50);
}

std::vector<TrackPoint> GridPlusOne(int rows, int cols) {
  std::vector<TrackPoint> v = Grid(rows, cols, 100, false);
  v.push_back(At(-100, -100));
  return Timed(v);
}

// Tracks built so that many sample distances, sums and closing gaps come out
// equal, which is where a search that visits candidates in another order
// than the loops would pick another winner.
const std::vector<TieCase>& TieCases() {
  static const std::vector<TieCase> cases = {
      {"LineOf2001", [] { return StraightLine(2001, 50); }, 800},
      {"LineOf2000", [] { return StraightLine(2000, 50); }, 800},
      {"LineOf37", [] { return StraightLine(37, 100); }, 800},
      {"ClosedCircle", [] { return Circle(241, 2000); }, 800},
      {"CircleTwiceLargeGap", [] { return Circle(300, 1500, 2); }, 5000},
      {"GridFlownHome", [] { return Grid(14, 14, 200, true); }, 800},
      {"GridEveryPairCloses", [] { return Grid(12, 12, 150, false); }, 100000},
      {"EquilateralTriangle",
       [] { return Polygon({{0, 0}, {8000, 0}, {4000, 6928.2}, {0, 0}}, 60); }, 800},
      {"OutAndBack", [] { return Polygon({{0, 0}, {10000, 0}, {0, 0}}, 100); }, 800},
      {"OutAndBackLandingStill", OutAndBackLandingStill, 800},
      {"FoldedLine", FoldedLine, 800},
      {"FoldedLineWideGap", FoldedLine, 3500},
      {"Stationary", [] { return Stationary(12); }, 800},
      {"FivePositions", [] { return StraightLine(5, 300); }, 800},
      {"SixOnACircle", [] { return Circle(6, 400); }, 800},
      {"Wander", [] { return Wander(400, 7, 80); }, 3000},
      {"GridOf2000NoLoops", [] { return Grid(40, 50, 100, false); }, 0},
      {"GridOf2001NoLoops", [] { return GridPlusOne(40, 50); }, 0},
      {"WanderOf2001NoLoopOpt", [] { return Wander(2001, 3, 40); }, 800, true},
  };
  return cases;
}

class EngineEqualsOracle : public ::testing::TestWithParam<TieCase> {};

TEST_P(EngineEqualsOracle, CoarseChoicesAndResultsOnAnyThreadCount) {
  const TieCase& c = GetParam();
  const std::vector<TrackPoint> pts = c.track();
  oracle::TripTrace want;
  const TripResult expected = OracleResult(pts, c.loopGap, c.noLoop, &want);
  for (unsigned threads : {1u, 3u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_TRUE(SameTrace(EngineTrace(pts, c.loopGap, c.noLoop, threads), want));
    int rc = -2;
    EXPECT_TRUE(SameResult(EngineResult(pts, c.loopGap, c.noLoop, threads, &rc), expected));
    EXPECT_EQ(rc, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(TieHeavyTracks, EngineEqualsOracle, ::testing::ValuesIn(TieCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TripSampling, AtMost2000EvenlySpreadWithBothEnds) {
  for (int count : {5, 1999, 2000, 2001, 2500, 38675}) {
    SCOPED_TRACE(count);
    const std::vector<TrackPoint> pts = StraightLine(count, 10);
    const TripSampling s = SampleTrack(pts);
    ASSERT_EQ(s.size(), std::min(count, 2000));
    ASSERT_EQ(s.plane.size(), s.index.size());
    EXPECT_EQ(s.index.front(), 0);
    EXPECT_EQ(s.index.back(), count - 1);
    int minStep = count, maxStep = 0;
    for (int k = 1; k < s.size(); ++k) {
      minStep = std::min(minStep, s.index[k] - s.index[k - 1]);
      maxStep = std::max(maxStep, s.index[k] - s.index[k - 1]);
    }
    EXPECT_GE(minStep, 1);
    EXPECT_LE(maxStep - minStep, 1);
  }
}

TEST(TripSampling, ProjectsAboutTheMeanOfTheExtremeLongitudes) {
  std::vector<TrackPoint> pts = {At(0, -3000), At(0, 5000), At(1000, 1000)};
  const TripSampling s = SampleTrack(pts);
  const double west = PointRadians(pts[0]).lon, east = PointRadians(pts[1]).lon;
  EXPECT_DOUBLE_EQ(s.centralMeridian, (west + east) / 2);
  // Symmetric about the meridian: the two ends lie at opposite eastings.
  EXPECT_NEAR(s.plane[0].x, -s.plane[1].x, 1e-6);
  EXPECT_NEAR(s.plane[1].x - s.plane[0].x, 8000, 30);
}

TEST(TripTables, RowAndColumnMaximaKeepTheFirstOfEqualDistances) {
  // Samples 0, 1, 2 at one place and 3, 4 at another: every long pair ties.
  std::vector<TrackPoint> pts = {At(0, 0), At(0, 0), At(0, 0), At(0, 1000), At(0, 1000)};
  const TripSampling s = SampleTrack(pts);
  SampleTables t;
  ASSERT_TRUE(t.Allocate(s.size(), true));
  ASSERT_TRUE(t.Fill(s));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.RowArg(i), 3) << i;
    EXPECT_EQ(t.Distance(i, 3), t.Distance(3, i));
  }
  EXPECT_EQ(t.RowMax(3), 0);
  EXPECT_EQ(t.RowArg(3), 4);  // nothing beats 0: the next sample stays
  EXPECT_EQ(t.RowArg(4), 4);
  EXPECT_EQ(t.ColArg(3), 0);
  EXPECT_EQ(t.ColArg(4), 0);
  EXPECT_EQ(t.ColArg(1), 0);
  EXPECT_EQ(t.ColMax(2), 0);
  EXPECT_EQ(t.ColArg(2), 1);
  EXPECT_EQ(t.ColArg(0), 0);
  // The open distance then takes the last sample of the largest row maximum,
  // and the refinement the last of the equal combinations around it.
  EXPECT_EQ(BestOpenDistanceSample(t), 2);
  const TripResult r = EngineResult(pts, 800, false, 1);
  EXPECT_EQ(r.open.a, 2);
  EXPECT_EQ(r.open.b, 4);
}

TEST(TripTables, ClosingGapsAndWhereTheyLieAsTheRowByRowTableRecordsThem) {
  const std::vector<TrackPoint> tracks[] = {Wander(60, 11, 150), Grid(6, 7, 100, true), Stationary(9),
                                            Circle(45, 300, 2)};
  for (const auto& pts : tracks) {
    const TripSampling s = SampleTrack(pts);
    SampleTables t;
    ASSERT_TRUE(t.Allocate(s.size(), true));
    ASSERT_TRUE(t.Fill(s));
    t.FillClosingGaps(EngineControl{2});
    const int n = t.size();
    // The table as the loops build it: from the end of each row, keeping a
    // position only for a strictly smaller value.
    std::vector<std::vector<int>> g(n, std::vector<int>(n, 0)), w(n, std::vector<int>(n, 0));
    for (int k = 0; k <= n - 2; ++k) {
      int m = kNoGap, at = 0;
      for (int j = n - 1; j >= k + 1; --j) {
        if (t.Distance(k, j) < m) {
          m = t.Distance(k, j);
          at = k * 65536 + j;
        }
        if (k > 0 && g[k - 1][j] < m) {
          m = g[k - 1][j];
          at = w[k - 1][j];
        }
        g[k][j] = m;
        w[k][j] = at;
      }
    }
    for (int a = 0; a + 1 < n; ++a) {
      for (int c = a + 1; c < n; ++c) {
        ASSERT_EQ(t.Gap(a, c), g[a][c]) << a << "," << c;
        const auto [p, q] = t.GapEnds(a, c);
        ASSERT_EQ(p, w[a][c] >> 16) << a << "," << c;
        ASSERT_EQ(q, w[a][c] & 0xFFFF) << a << "," << c;
      }
    }
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < t.BlockCount(); ++k) {
        std::int32_t m = INT32_MIN;
        for (int j = k * SampleTables::kBlock; j < std::min(n, (k + 1) * SampleTables::kBlock); ++j)
          m = std::max(m, t.Distance(i, j));
        ASSERT_EQ(t.BlockMaxima(i)[k], m);
      }
    }
  }
}

TEST(TripTables, FaiTestWithoutDivisionAgreesEverywhere) {
  for (int ac = 0; ac <= 120; ++ac)
    for (int ab = 0; ab <= 120; ++ab)
      for (int bc = 0; bc <= 120; ++bc)
        ASSERT_EQ(FaiSides(ab, bc, ac), FaiSidesByProducts(ab, bc, ac)) << ab << " " << bc << " " << ac;
  // What the block bounds of the search rest on: the sides of an FAI
  // triangle next to a-c, and their sum, lie within these limits.
  for (int ac = 0; ac <= 150; ++ac)
    for (int ab = 0; ab <= 150; ++ab)
      for (int bc = 0; bc <= 150; ++bc) {
        if (!FaiSidesByProducts(ab, bc, ac)) continue;
        ASSERT_TRUE(FaiSideMayBeLongEnough(ab, ac) && FaiSideMayBeLongEnough(bc, ac)) << ab << " " << bc << " " << ac;
        ASSERT_TRUE(FaiSideMayBeShortEnough(ab, ac) && FaiSideMayBeShortEnough(bc, ac)) << ab << " " << bc << " " << ac;
        ASSERT_LE(ab + bc, FaiMostLegSum(ac)) << ab << " " << bc << " " << ac;
        ASSERT_GE(ab + bc, FaiLeastLegSum(ac)) << ab << " " << bc << " " << ac;
      }
  // The margin is needed: sides 1, 1 and 5 pass the truncated test.
  EXPECT_TRUE(FaiSides(1, 1, 5));
  // Near the largest distances a table holds.
  const std::int32_t big = kMaxSampleDistance;
  for (int k = -60; k <= 60; ++k) {
    ASSERT_EQ(FaiSides(big, big, big - 1000 + k), FaiSidesByProducts(big, big, big - 1000 + k));
    ASSERT_EQ(FaiSides(big / 3, big / 2 + k, big / 4), FaiSidesByProducts(big / 3, big / 2 + k, big / 4));
  }
}

// The contest keeps other rules: a closing gap within a fifth of the
// perimeter, both legs of an out-and-return, bests starting at 0. Plain
// loops over the same tables say what the searches must return under them.
struct Brute {
  OutAndReturnSamples outAndReturn;
  TriangleSamples flat, fai;
};

OutAndReturnSamples BruteOutAndReturn(const SampleTables& t, const OutAndReturnRule& rule) {
  OutAndReturnSamples r;
  const int n = t.size();
  std::int64_t best = rule.initialBest;
  for (int i = 0; i <= n - 3; ++i)
    for (int j = i + 2; j < n; ++j) {
      if (!(t.Distance(i, j) < rule.closeBelow)) continue;
      for (int k = i + 1; k < j; ++k) {
        const std::int64_t v = rule.bothLegs ? t.Distance(i, k) + t.Distance(k, j)
                                             : 2LL * t.Distance(i, k) - t.Distance(i, j);
        if (v >= best) {
          best = v;
          r = {true, v, i, k, j, false};
        }
      }
    }
  return r;
}

Brute BruteForce(const SampleTables& t, const OutAndReturnRule& orRule, const TriangleRule& triRule,
                 bool withOutAndReturn = true) {
  Brute r;
  if (withOutAndReturn) r.outAndReturn = BruteOutAndReturn(t, orRule);
  const int n = t.size();
  std::int32_t flatBest = triRule.initialBest, faiBest = triRule.initialBest;
  for (int a = 0; a <= n - 3; ++a)
    for (int c = a + 2; c < n; ++c) {
      const std::int32_t gap = t.Gap(a, c);
      if (!(gap < triRule.gapBelow)) continue;
      const std::int32_t ac = t.Distance(a, c);
      for (int b = a + 1; b < c; ++b) {
        const std::int32_t ab = t.Distance(a, b), bc = t.Distance(b, c);
        const std::int32_t p = ab + bc + ac;
        if (triRule.gapsPerPerimeter > 0 && !(triRule.gapsPerPerimeter * gap < p)) continue;
        const std::int32_t v = p - gap;
        if (v >= flatBest) {
          flatBest = v;
          r.flat = {true, v, 0, a, b, c, 0};
        }
        if (v >= faiBest && FaiSides(ab, bc, ac)) {
          faiBest = v;
          r.fai = {true, v, 0, a, b, c, 0};
        }
      }
    }
  for (TriangleSamples* x : {&r.flat, &r.fai}) {
    if (!x->found) continue;
    x->start = t.GapEnds(x->a, x->c).first;
    x->end = t.GapEnds(x->a, x->c).second;
  }
  return r;
}

void ExpectSameTriangle(const TriangleSamples& e, const TriangleSamples& o) {
  EXPECT_EQ(e.found, o.found);
  if (!e.found || !o.found) return;
  EXPECT_EQ(e.value, o.value);
  EXPECT_EQ(e.start, o.start);
  EXPECT_EQ(e.a, o.a);
  EXPECT_EQ(e.b, o.b);
  EXPECT_EQ(e.c, o.c);
  EXPECT_EQ(e.end, o.end);
}

TEST(TripEngineRules, ContestRulesGiveWhatPlainLoopsGive) {
  const struct {
    const char* name;
    std::vector<TrackPoint> pts;
  } tracks[] = {
      {"grid", Grid(9, 9, 120, true)},
      {"circle", Circle(120, 900)},
      {"wander", Wander(160, 5, 60)},
      {"triangle", Polygon({{0, 0}, {3000, 0}, {1500, 2598}, {100, 50}}, 40)},
      {"folded", Polygon({{0, 0}, {2000, 0}, {0, 0}, {2000, 0}, {0, 0}}, 35)},
      {"stationary", Stationary(9)},
  };
  const OutAndReturnRule orRules[] = {{400, true, 0}, {800, false, -999999999}, {5000, true, 0}};
  const TriangleRule triRules[] = {{INT32_MAX, 5, 0}, {800, 0, -1}, {300, 5, -1}};
  for (const auto& track : tracks) {
    const TripSampling s = SampleTrack(track.pts);
    SampleTables t;
    ASSERT_TRUE(t.Allocate(s.size(), true));
    ASSERT_TRUE(t.Fill(s));
    t.FillClosingGaps();
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(track.name) + " rule " + std::to_string(k));
      const Brute want = BruteForce(t, orRules[k], triRules[k]);
      const OutAndReturnSamples o = BestOutAndReturnSamples(t, orRules[k]);
      EXPECT_EQ(o.any, want.outAndReturn.any);
      EXPECT_EQ(o.value, want.outAndReturn.value);
      EXPECT_EQ(o.start, want.outAndReturn.start);
      EXPECT_EQ(o.turn, want.outAndReturn.turn);
      EXPECT_EQ(o.end, want.outAndReturn.end);
      for (unsigned threads : {1u, 4u}) {
        const TriangleSearch tri = BestTriangleSamples(t, triRules[k], EngineControl{threads});
        EXPECT_FALSE(tri.halted);
        ExpectSameTriangle(tri.flat, want.flat);
        ExpectSameTriangle(tri.fai, want.fai);
      }
      // Starting at the best value itself, only the equal candidates count:
      // every bound must let equality through, and the last still wins.
      for (const TriangleSamples* top : {&want.flat, &want.fai}) {
        if (!top->found) continue;
        TriangleRule atBest = triRules[k];
        atBest.initialBest = top->value;
        const Brute wantAtBest = BruteForce(t, orRules[k], atBest, false);
        const TriangleSearch tri = BestTriangleSamples(t, atBest, EngineControl{3});
        ExpectSameTriangle(tri.flat, wantAtBest.flat);
        ExpectSameTriangle(tri.fai, wantAtBest.fai);
      }
      if (want.outAndReturn.any) {
        OutAndReturnRule atBest = orRules[k];
        atBest.initialBest = want.outAndReturn.value;
        const OutAndReturnSamples o2 = BestOutAndReturnSamples(t, atBest, EngineControl{3});
        EXPECT_EQ(o2.start, want.outAndReturn.start);
        EXPECT_EQ(o2.turn, want.outAndReturn.turn);
        EXPECT_EQ(o2.end, want.outAndReturn.end);
      }
    }
  }
}

// Samples given straight in the plane, in whole metres along one line that
// folds back and forth: distances are exact, and every best triangle has its
// middle sample on a fold, the farthest point of its block from both ends,
// so the block bounds meet the candidates' sums exactly.
TripSampling FoldedInThePlane(int legs, int perLeg, double length) {
  TripSampling s;
  for (int leg = 0; leg < legs; ++leg) {
    for (int k = 0; k < perLeg; ++k) {
      const double x = leg % 2 == 0 ? k * length / perLeg : length - k * length / perLeg;
      s.index.push_back(s.size());
      s.plane.push_back({x, 0});
    }
  }
  s.index.push_back(s.size());
  s.plane.push_back({legs % 2 == 0 ? 0 : length, 0});
  return s;
}

TEST(TripEngineRules, ClosingGapAtTheLimitDoesNotClose) {
  // Out 640 m and back to 10 m short of the start, in 10 m steps: the only
  // pair closing within 10 m (exactly) would make the biggest triangle.
  TripSampling s;
  for (int k = 0; k <= 64; ++k) s.plane.push_back({10.0 * k, 0});
  for (int k = 63; k >= 1; --k) s.plane.push_back({10.0 * k, 0});
  for (int k = 0; k < static_cast<int>(s.plane.size()); ++k) s.index.push_back(k);
  SampleTables t;
  ASSERT_TRUE(t.Allocate(s.size(), true));
  ASSERT_TRUE(t.Fill(s));
  t.FillClosingGaps();
  for (std::int32_t limit : {10, 11}) {
    const TriangleRule rule{limit, 0, -1};
    const Brute want = BruteForce(t, OutAndReturnRule{limit, false, -999999999}, rule);
    const TriangleSearch tri = BestTriangleSamples(t, rule, EngineControl{2});
    ExpectSameTriangle(tri.flat, want.flat);
    EXPECT_EQ(tri.flat.value, limit == 10 ? 1260 : 1270);
    const OutAndReturnSamples o = BestOutAndReturnSamples(t, OutAndReturnRule{limit, false, -999999999});
    EXPECT_EQ(o.value, want.outAndReturn.value);
    EXPECT_EQ(o.end, want.outAndReturn.end);
  }
}

TEST(TripEngineRules, ExactTiesAtEveryBoundGiveTheLastCandidate) {
  const TripSampling folded[] = {FoldedInThePlane(4, 30, 1000), FoldedInThePlane(2, 64, 640),
                                 FoldedInThePlane(5, 23, 740)};
  const TriangleRule rules[] = {{800, 0, -1}, {INT32_MAX, 5, 0}, {1, 0, -1}};
  const OutAndReturnRule orRule{800, false, -999999999};
  for (const TripSampling& s : folded) {
    SampleTables t;
    ASSERT_TRUE(t.Allocate(s.size(), true));
    ASSERT_TRUE(t.Fill(s));
    t.FillClosingGaps();
    for (TriangleRule rule : rules) {
      const Brute want = BruteForce(t, orRule, rule, false);
      ASSERT_TRUE(want.flat.found);
      const TriangleSearch tri = BestTriangleSamples(t, rule, EngineControl{2});
      ExpectSameTriangle(tri.flat, want.flat);
      ExpectSameTriangle(tri.fai, want.fai);
      rule.initialBest = want.flat.value;
      const Brute wantAtBest = BruteForce(t, orRule, rule, false);
      const TriangleSearch atBest = BestTriangleSamples(t, rule, EngineControl{2});
      ExpectSameTriangle(atBest.flat, wantAtBest.flat);
      ExpectSameTriangle(atBest.fai, wantAtBest.fai);
    }
    const OutAndReturnSamples o = BestOutAndReturnSamples(t, orRule, EngineControl{2});
    const OutAndReturnSamples want = BruteOutAndReturn(t, orRule);
    EXPECT_EQ(o.value, want.value);
    EXPECT_EQ(o.start, want.start);
    EXPECT_EQ(o.turn, want.turn);
    EXPECT_EQ(o.end, want.end);
  }
}

TEST(TripEngineControl, ProgressCountsEveryCellAndEveryTriple) {
  const std::vector<TrackPoint> pts = Circle(130, 1000);
  const TripSampling s = SampleTrack(pts);
  SampleTables t;
  ASSERT_TRUE(t.Allocate(s.size(), true));
  std::atomic<std::uint64_t> cells{0}, triples{0};
  ASSERT_TRUE(t.Fill(s, EngineControl{3, nullptr, &cells}));
  const std::uint64_t n = 130;
  EXPECT_EQ(cells.load(), n * (n + 1) / 2);
  t.FillClosingGaps();
  BestTriangleSamples(t, TriangleRule{800, 0, -1}, EngineControl{3, nullptr, &triples});
  EXPECT_EQ(triples.load(), n * (n - 1) * (n - 2) / 6);
}

TEST(TripEngineControl, HaltStopsTheLongSearchesAndClearsTheTriangles) {
  const std::vector<TrackPoint> pts = Circle(200, 1500);
  const TripSampling s = SampleTrack(pts);
  SampleTables t;
  ASSERT_TRUE(t.Allocate(s.size(), true));
  std::atomic<int> halt{1};
  EXPECT_FALSE(t.Fill(s, EngineControl{2, &halt, nullptr}));
  ASSERT_TRUE(t.Fill(s));
  t.FillClosingGaps();
  const TriangleSearch tri = BestTriangleSamples(t, TriangleRule{800, 0, -1}, EngineControl{4, &halt});
  EXPECT_TRUE(tri.halted);
  EXPECT_FALSE(tri.flat.found);
  EXPECT_FALSE(tri.fai.found);
  EXPECT_TRUE(BestFivePointSamples(t, EngineControl{1, &halt}).halted);
  EXPECT_TRUE(BestOutAndReturnSamples(t, OutAndReturnRule{400, true, 0}, EngineControl{1, &halt}).halted);
  halt = 0;
  const TriangleSearch full = BestTriangleSamples(t, TriangleRule{800, 0, -1}, EngineControl{4, &halt});
  EXPECT_FALSE(full.halted);
  EXPECT_TRUE(full.flat.found);
}

TEST(TripRefine, LastOfEqualCombinationsWithinBoundsAndOrder) {
  // Every combination is worth the same: the last one in nested order wins,
  // and the bounds and the order rule decide which ones are tried.
  const std::array<RefineSlot, 3> slots{{{1, 0, 10, false}, {2, 0, 3, false}, {3, 0, 4, true}}};
  std::vector<std::array<int, 3>> seen;
  const Refinement r = Refine(slots, 0, [&](const int* at, double* v) {
    seen.push_back({at[0], at[1], at[2]});
    *v = 1;
    return true;
  });
  ASSERT_TRUE(r.any);
  EXPECT_EQ(r.at[0], 2);
  EXPECT_EQ(r.at[1], 3);
  EXPECT_EQ(r.at[2], 4);
  for (const auto& c : seen) {
    EXPECT_GE(c[0], 0);
    EXPECT_LT(c[0], c[1]);
    EXPECT_LE(c[1], 3);
    EXPECT_LE(c[1], c[2]);  // the third may equal the second
    EXPECT_LE(c[2], 4);
  }
  EXPECT_EQ(seen.front(), (std::array<int, 3>{0, 1, 1}));
  // Nothing counts: the initial best stays and no position is reported.
  const Refinement none = Refine(slots, 0, [](const int*, double*) { return false; });
  EXPECT_FALSE(none.any);
}

}  // namespace
}  // namespace kx
