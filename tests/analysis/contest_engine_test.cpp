// The contest search against its plain loops on tracks built to tie, and the
// scoring rules the loops define, on small flights where the answer is known.
#include <gtest/gtest.h>

#include <atomic>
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

std::vector<TrackPoint> GridPlusOne(int rows, int cols, double spacing) {
  std::vector<TrackPoint> v = Grid(rows, cols, spacing, false);
  v.push_back(At(-spacing, -spacing));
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
  for (unsigned threads : {1u, 3u, 0u}) {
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

}  // namespace
}  // namespace kx
