// The contest search against its plain loops on tracks built to tie, and the
// scoring rules the loops define, on small flights where the answer is known.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "contest_oracle.h"
#include "contest_support.h"
#include "trip_support.h"

namespace kx {
namespace {

using namespace testing_trip;
using namespace testing_contest;

struct TieCase {
  std::string name;
  std::function<std::vector<TrackPoint>()> track;
};

std::vector<TrackPoint> Stationary(int count) {
  std::vector<TrackPoint> v(static_cast<std::size_t>(count), At(100, 100));
  return Timed(v);
}

// Out to a turn point at the end of a 64-sample block and back, then
// standing still: several ends tie within the closing distance.
std::vector<TrackPoint> OutAndBackLandingStill() {
  std::vector<TrackPoint> v = Polygon({{0, 0}, {10000, 0}, {0, 0}}, 127);
  for (int k = 0; k < 5; ++k) v.push_back(v.back());
  return Timed(v);
}

// Folded on a line: every triangle is flat, never FAI, and many tie.
std::vector<TrackPoint> FoldedLine() { return Polygon({{0, 0}, {3000, 0}, {0, 0}, {3000, 0}, {0, 0}}, 50); }

// Tracks built so that many sample distances, sums and closing gaps come out
// equal, where a search that visits candidates in another order than the
// loops would pick another winner. The 2000- and 2001-position ones run the
// full-sized tables (the second through the sampling).
const std::vector<TieCase>& TieCases() {
  static const std::vector<TieCase> cases = {
      {"LineOf2001", [] { return StraightLine(2001, 50); }},
      {"GridOf2000", [] { return Grid(40, 50, 100, false); }},
      {"LineOf37", [] { return StraightLine(37, 100); }},
      {"ClosedCircle", [] { return Circle(241, 2000); }},
      {"CircleTwice", [] { return Circle(300, 1500, 2); }},
      {"GridFlownHome", [] { return Grid(14, 14, 200, true); }},
      {"DenseGrid", [] { return Grid(12, 12, 30, false); }},
      {"EquilateralTriangle", [] { return Polygon({{0, 0}, {8000, 0}, {4000, 6928.2}, {0, 0}}, 60); }},
      {"OutAndBack", [] { return Polygon({{0, 0}, {10000, 0}, {0, 0}}, 100); }},
      {"OutAndBackLandingStill", OutAndBackLandingStill},
      {"FoldedLine", FoldedLine},
      {"Stationary", [] { return Stationary(12); }},
      {"FivePositions", [] { return StraightLine(5, 300); }},
      {"SixOnACircle", [] { return Circle(6, 400); }},
      {"Wander", [] { return Wander(400, 7, 80); }},
  };
  return cases;
}

class ContestEngineEqualsOracle : public ::testing::TestWithParam<TieCase> {};

TEST_P(ContestEngineEqualsOracle, CoarseChoicesAndResultsOnAnyThreadCount) {
  const std::vector<TrackPoint> pts = GetParam().track();
  oracle::OlcTrace want;
  std::vector<std::string> wantStatus;
  const OlcResults expected = OracleResult(pts, &want, nullptr, &wantStatus);
  ASSERT_TRUE(expected.finished);
  EXPECT_TRUE(SameTrace(EngineTrace(pts, 0), want));
  // The full-sized tables are slow in the sanitizer build: one thread and
  // every thread there, a third count only on the smaller tracks.
  const std::vector<unsigned> counts = pts.size() > 1000 ? std::vector<unsigned>{1, 0} : std::vector<unsigned>{1, 3, 0};
  for (unsigned threads : counts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::string> status;
    int rc = -9;
    EXPECT_TRUE(SameResult(EngineResult(pts, threads, nullptr, &status, &rc), expected));
    EXPECT_EQ(rc, kOlcSearchDone);
    EXPECT_EQ(status, wantStatus);
  }
}

INSTANTIATE_TEST_SUITE_P(ContestTieHeavyTracks, ContestEngineEqualsOracle, ::testing::ValuesIn(TieCases()),
                         [](const auto& info) { return info.param.name; });

// A halt is read where each stage allows it: the stage's abort text ends
// the search, what the earlier stages found stays and nothing is claimed.
TEST(ContestHalt, EachStageStopsWithItsTextKeepingTheEarlierResults) {
  struct Case {
    const char* haltOn;  // status text on which the halt is requested; "" before the start
    OlcStage stage;
    const char* abortText;
    bool maxKept, freeKept, outAndReturnKept;
  };
  const Case cases[] = {
      {"", OlcStage::Matrix, "Computation halted", false, false, false},
      {"Max. distance search", OlcStage::MaxDistance, "Max. distance search aborted", true, false, false},
      {"Out-and-return search", OlcStage::OutAndReturn, "Out-and-return search aborted", true, true, false},
      {"Triangle search", OlcStage::Triangles, "Triangle search aborted", true, true, true},
  };
  const std::vector<TrackPoint> pts = Polygon({{0, 0}, {6000, 0}, {3000, 5196}, {0, 0}, {3000, 0}, {0, 0}}, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortText);
    for (unsigned threads : {1u, 0u}) {
      std::atomic<int> halt{c.haltOn[0] == 0 ? 1 : 0};
      std::vector<std::string> seen;
      OlcSearchOptions o;
      o.threads = threads;
      o.halt = &halt;
      o.status = [&](const std::string& s) {
        seen.push_back(s);
        if (s == c.haltOn) halt = 1;
      };
      OlcResults got;
      EXPECT_EQ(RunOlcSearch(pts, o, got), kOlcSearchDone);
      EXPECT_FALSE(got.finished);
      EXPECT_EQ(got.haltedIn, c.stage);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), c.abortText);
      EXPECT_EQ(got.maxDistance.found, c.maxKept);
      EXPECT_EQ(got.freeDistance.found, c.freeKept);
      EXPECT_EQ(got.outAndReturn.found, c.outAndReturnKept);
      EXPECT_FALSE(got.freeTriangle.found);
      EXPECT_FALSE(got.faiTriangle.found);
      EXPECT_EQ(got.claim.type, OlcClaimType::None);

      std::atomic<int> oracleHalt{c.haltOn[0] == 0 ? 1 : 0};
      std::vector<std::string> oracleSeen;
      OlcResults want;
      oracle::RunOlc(pts, &oracleHalt, [&](const std::string& s) {
        oracleSeen.push_back(s);
        if (s == c.haltOn) oracleHalt = 1;
      }, &want, nullptr);
      EXPECT_TRUE(SameResult(got, want));
      EXPECT_EQ(seen, oracleSeen);
    }
  }
}

TEST(ContestSearch, FewerThanFivePositionsAreRefused) {
  const std::vector<TrackPoint> four = StraightLine(4, 1000);
  OlcResults r;
  r.finished = true;
  EXPECT_EQ(RunOlcSearch(four, {}, r), kOlcSearchTooFew);
  EXPECT_FALSE(r.finished);
  OlcSession session;
  session.points = four;
  EXPECT_EQ(PrepareOlcSession(session), "Number of positions must be 5 or more");
  EXPECT_EQ(StartOlcWorker(session), "Could not create optimisation thread");
  session.points = StraightLine(5, 1000);
  EXPECT_EQ(PrepareOlcSession(session), "");
}

// A few positions standing where the flight ended, as after a landing.
std::vector<TrackPoint> Landed(std::vector<TrackPoint> v) {
  for (int k = 0; k < 3; ++k) v.push_back(v.back());
  return Timed(v);
}

// What the rules make of flights whose answer is known.
TEST(ContestScoring, KnownFlights) {
  struct Case {
    std::string name;
    std::vector<TrackPoint> track;
    OlcClaimType claim;
    double claimPoints;       // within 1 %
    bool outAndReturn;
    double outAndReturnKm;    // within 1 %, when found
    bool fai;
  };
  const double side = 8000;
  const std::vector<Case> cases = {
      // Closed on its start: the FAI triangle earns 2 points a km of its
      // 24 km, more than the free triangle (1.75) or the distance (1.5).
      // Home is within 400 m of the start: out to the farthest corner and
      // back is an out-and-return.
      {"EquilateralFlownHome", Landed(Polygon({{0, 0}, {side, 0}, {side / 2, side * 0.8660254}, {0, 0}}, 60)),
       OlcClaimType::FaiTriangle, 48, true, 16, true},
      // One side a fifth of the perimeter: a free triangle of 20 km; the FAI
      // triangles inside it are smaller.
      {"NarrowTriangle", Landed(Polygon({{0, 0}, {7746, 2000}, {7746, -2000}, {0, 0}}, 60)),
       OlcClaimType::FreeTriangle, 35, true, 16, true},
      // Out 10 km and back: both legs make 20 km; as a folded triangle it
      // earns more than as a free distance.
      {"OutAndBack", Landed(Polygon({{0, 0}, {10000, 0}, {0, 0}}, 100)), OlcClaimType::FreeTriangle, 35, true, 20,
       false},
      // Never within 400 m of a position two samples back: no
      // out-and-return; a straight glide is its own free distance.
      {"StraightGlide", StraightLine(200, 300), OlcClaimType::FreeDistance, 59.7 * 1.5, false, 0, false},
      // Positions two apart within 400 m do make one.
      {"SlowGlide", StraightLine(50, 150), OlcClaimType::FreeDistance, 7.35 * 1.5, true, 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OlcResults r;
    ASSERT_EQ(RunOlcSearch(c.track, {}, r), kOlcSearchDone);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.claim.type, c.claim);
    EXPECT_NEAR(r.claim.points, c.claimPoints, c.claimPoints * 0.01);
    EXPECT_EQ(r.outAndReturn.found, c.outAndReturn);
    if (c.outAndReturn) {
      EXPECT_NEAR(r.outAndReturn.Sum() / 1000, c.outAndReturnKm, c.outAndReturnKm * 0.01);
    }
    EXPECT_EQ(r.faiTriangle.found, c.fai);
    if (c.fai) {
      EXPECT_LE(r.faiTriangle.points, r.claim.points);
    }
    if (c.claim == OlcClaimType::FaiTriangle) {
      const OlcTriangle& t = r.faiTriangle;
      EXPECT_EQ(r.claim.at, (std::array<int, 5>{t.start, t.a, t.b, t.c, t.end}));
      for (double s : {t.ab, t.bc, t.ca}) EXPECT_GE(s, 0.28 * t.perimeter);
    }
    if (c.claim == OlcClaimType::FreeTriangle) {
      const OlcTriangle& t = r.freeTriangle;
      EXPECT_LE(t.gap, 0.2 * t.perimeter);
      EXPECT_NEAR(t.points, t.result * 0.00175, 1e-9);
    }
    EXPECT_NEAR(r.freeDistance.points, r.freeDistance.sum * 0.0015, 1e-9);
    EXPECT_EQ(OlcBestResultText(r.claim).rfind("Best result is ", 0), 0u);
  }
}

TEST(ContestScoring, OneSpotFlightClaimsItsZeroDistance) {
  std::vector<TrackPoint> still(8, At(0, 0));
  OlcResults r;
  ASSERT_EQ(RunOlcSearch(Timed(still), {}, r), kOlcSearchDone);
  EXPECT_TRUE(r.freeDistance.found);
  EXPECT_FALSE(r.outAndReturn.found);
  EXPECT_FALSE(r.freeTriangle.found);
  EXPECT_FALSE(r.faiTriangle.found);
  EXPECT_EQ(r.claim.type, OlcClaimType::FreeDistance);
  EXPECT_EQ(r.claim.points, 0);
  EXPECT_EQ(OlcBestResultText(r.claim), "Best result is free distance with 0.00 points");
}

// The pick among the three scores; equal points go to the FAI triangle,
// then to the free triangle.
TEST(ContestClaim, PickRule) {
  struct Case {
    double distance, free, fai;
    OlcClaimType want;
  };
  const Case cases[] = {
      {75, 70, 80, OlcClaimType::FaiTriangle},  // 50 km free distance, 40 km FAI triangle
      {80, 70, 75, OlcClaimType::FreeDistance},
      {70, 80, 75, OlcClaimType::FreeTriangle},
      {70, 75, 80, OlcClaimType::FaiTriangle},
      {80, 80, 70, OlcClaimType::FreeTriangle},
      {80, 70, 80, OlcClaimType::FaiTriangle},
      {70, 80, 80, OlcClaimType::FaiTriangle},
      {80, 80, 80, OlcClaimType::FaiTriangle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + " " + std::to_string(c.free) + " " + std::to_string(c.fai));
    OlcResults r;
    r.freeDistance.found = true;
    r.freeDistance.at = {1, 2, 3, 4, 5};
    r.freeDistance.points = c.distance;
    r.freeTriangle = {true, 10, 11, 12, 13, 14};
    r.freeTriangle.points = c.free;
    r.faiTriangle = {true, 20, 21, 22, 23, 24};
    r.faiTriangle.points = c.fai;
    const OlcClaim claim = PickOlcClaim(r);
    EXPECT_EQ(claim.type, c.want);
    const double points = c.want == OlcClaimType::FreeDistance ? c.distance
                          : c.want == OlcClaimType::FreeTriangle ? c.free
                                                                 : c.fai;
    EXPECT_EQ(claim.points, points);
    const std::array<int, 5> at = c.want == OlcClaimType::FreeDistance   ? std::array<int, 5>{1, 2, 3, 4, 5}
                                  : c.want == OlcClaimType::FreeTriangle ? std::array<int, 5>{10, 11, 12, 13, 14}
                                                                         : std::array<int, 5>{20, 21, 22, 23, 24};
    EXPECT_EQ(claim.at, at);
  }
  OlcResults r;
  r.freeDistance.found = true;
  r.freeDistance.points = 75;
  r.freeTriangle.found = true;
  r.freeTriangle.points = 70;
  r.faiTriangle.found = true;
  r.faiTriangle.points = 80;
  EXPECT_EQ(OlcBestResultText(PickOlcClaim(r)), "Best result is FAI triangle with 80.00 points");
  r.faiTriangle = {};
  EXPECT_EQ(OlcBestResultText(PickOlcClaim(r)), "Best result is free distance with 75.00 points");
  r.freeDistance.points = 60;
  EXPECT_EQ(OlcBestResultText(PickOlcClaim(r)), "Best result is free triangle with 70.00 points");
}

// The sample stage counts a triangle only when five closing gaps stay below
// its perimeter: at exactly a fifth it is not counted.
TEST(ContestCoarseRule, ClosingGapOfExactlyAFifthIsRefused) {
  for (const auto& [sum, found] : std::vector<std::pair<int, bool>>{{12000, false}, {12002, true}}) {
    SCOPED_TRACE(sum);
    // a, b, c with D(a, c) = 3000 and D(a, b) = D(b, c) = sum / 2: 4 D(a, c)
    // against the other two sides is 5 G(a, c) against the perimeter.
    const double half = sum / 2.0;
    TripSampling s;
    s.index = {0, 1, 2};
    s.plane = {{0, 0}, {1500, std::sqrt(half * half - 1500.0 * 1500.0)}, {3000, 0}};
    SampleTables t;
    ASSERT_TRUE(t.Allocate(3, true));
    ASSERT_TRUE(t.Fill(s));
    t.FillClosingGaps();
    ASSERT_EQ(t.Distance(0, 2), 3000);
    ASSERT_EQ(t.Distance(0, 1) + t.Distance(1, 2), sum);
    const TriangleSearch tri = BestTriangleSamples(t, TriangleRule{INT32_MAX, 5, 0});
    EXPECT_EQ(tri.flat.found, found);
  }
}

// The timer's counters: the matrix counts its cells in 100 000s and the
// triangle stage its middle samples in millions, each reaching its total.
TEST(ContestProgress, CountersReachEachStagesTotal) {
  const std::vector<TrackPoint> pts = Wander(600, 5, 60);
  OlcProgress progress;
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<std::uint64_t> units;
  OlcSearchOptions o;
  o.progress = &progress;
  o.status = [&](const std::string& s) {
    shown.emplace_back(s, OlcProgressText(progress));
    units.push_back(progress.units.load());
  };
  OlcResults r;
  ASSERT_EQ(RunOlcSearch(pts, o, r), kOlcSearchDone);
  const std::uint64_t n = 600;
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[1].first, "Max. distance search");
  EXPECT_EQ(units[1], n * (n + 1) / 2);
  EXPECT_EQ(shown[1].second, "Done:");
  EXPECT_EQ(shown[4].first, "Optimization completed");
  EXPECT_EQ(units[4], n * (n - 1) * (n - 2) / 6);
  EXPECT_EQ(shown[4].second, "Done:");
  EXPECT_EQ(OlcTriangleSteps(600), 35);
  EXPECT_EQ(progress.total.load(), 0);
  EXPECT_EQ(OlcProgressText(progress), " ");
}

TEST(ContestProgress, TextAndTotals) {
  struct Case {
    std::int64_t done, total;
    const char* text;
  };
  const Case cases[] = {{0, 0, " "},      {7, 0, " "},        {0, 20, "0 %"},  {1, 3, "33 %"},
                        {2, 3, "67 %"},   {994, 1000, "99 %"}, {995, 1000, "Done:"}, {20, 20, "Done:"}};
  for (const Case& c : cases) EXPECT_EQ(OlcProgressText(c.done, c.total), c.text) << c.done << "/" << c.total;
  EXPECT_EQ(OlcMatrixSteps(2000), 20);
  EXPECT_EQ(OlcMatrixSteps(400), 0);  // the field stays blank
  EXPECT_EQ(OlcTriangleSteps(2000), 1331);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The rows shown while the triangles are searched: each newer than the last
// by more than a sixteenth, never above what the refined search then
// reports by much, and without changing that result.
TEST(OlcEngine, TriangleRowsFollowTheSearchWithoutChangingItsResult) {
  const std::vector<TrackPoint> pts =
      Polygon({{0, 0}, {6000, 0}, {3000, 5196}, {0, 0}, {9000, 2000}, {12000, 9000}, {0, 0}}, 300);
  for (unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads);
    OlcResults plain;
    OlcSearchOptions o;
    o.threads = threads;
    ASSERT_EQ(RunOlcSearch(pts, o, plain), kOlcSearchDone);

    std::vector<double> flat, fai;
    bool afterDistances = true;
    o.trianglesImproved = [&](const OlcResults& partial) {
      afterDistances = afterDistances && partial.freeDistance.found && !partial.finished;
      if (partial.freeTriangle.found && (flat.empty() || partial.freeTriangle.result != flat.back()))
        flat.push_back(partial.freeTriangle.result);
      if (partial.faiTriangle.found && (fai.empty() || partial.faiTriangle.result != fai.back()))
        fai.push_back(partial.faiTriangle.result);
    };
    OlcResults live;
    ASSERT_EQ(RunOlcSearch(pts, o, live), kOlcSearchDone);
    EXPECT_TRUE(SameResult(live, plain));
    ASSERT_FALSE(flat.empty());
    EXPECT_TRUE(afterDistances) << "the rows found before the triangles go with them";
    for (std::size_t i = 1; i < flat.size(); ++i) EXPECT_GT(flat[i], flat[i - 1]);
    EXPECT_LE(flat.back(), plain.freeTriangle.result * 1.02);
    if (!fai.empty()) EXPECT_LE(fai.back(), plain.faiTriangle.result * 1.02);
  }
}

}  // namespace
}  // namespace kx
