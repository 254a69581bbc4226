/*
 * Runs OptimiseTrip and StatisticsWorker on generated tracks whose best routes can be worked out
 * by hand, and checks distances, indices, progress texts and flags. Load puts a track into a
 * FlightStats, the call under test fills in its trip and finished members, and Dist supplies
 * expected lengths. Halting at a known stage is done by raising the flag from the progress
 * callback. The worker tests read the record only after Wait or the worker's destructor, when the
 * other thread is done with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/statistics_worker.h"
#include "analysis/trip_optimiser.h"
#include "core/geodesy.h"
#include "trip_support.h"

namespace kx {
namespace {

using namespace testing_trip;

// The search goes by count, not by the size of points, so some tests change count after loading.
void Load(FlightStats& s, const std::vector<TrackPoint>& pts) {
  s.points = pts;
  s.count = static_cast<int>(pts.size());
}

double Dist(const std::vector<TrackPoint>& p, int a, int b) {
  return EllipsoidDistanceOrZero(PointRadians(p[a]), PointRadians(p[b]));
}

bool LoopResultsCleared(const TripResult& r) {
  const auto clear = [](const TripResult::Triangle& t) {
    return t.start == 0 && t.a == 0 && t.b == 0 && t.c == 0 && t.end == 0 && t.ab == 0 && t.bc == 0 &&
           t.ca == 0 && t.gap == 0 && t.score == 0;
  };
  const auto& o = r.outAndReturn;
  return o.a == 0 && o.b == 0 && o.c == 0 && o.ab == 0 && o.ac == 0 && o.score == 0 && clear(r.flat) &&
         clear(r.fai);
}

TEST(TripOptimiser, ReportsEachStageInOrderAndTheTimeTaken) {
  FlightStats s;
  Load(s, Circle(300, 2000));
  std::vector<std::string> texts;
  TripOptions o;
  o.progress = [&](const std::string& t) { texts.push_back(t); };
  ASSERT_EQ(OptimiseTrip(s, o), 0);
  // Seven stage texts and then the closing line, whose time varies and is therefore matched by a
  // pattern.
  ASSERT_EQ(texts.size(), 8u);
  const char* stages[] = {"Computing distance matrix",
                          "Computing greatest distance (2 points)",
                          "Computing greatest distance (3 points)",
                          "Computing greatest distance (4 points)",
                          "Computing greatest distance (5 points)",
                          "Computing out-and-return distance",
                          "Computing triangle distance"};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(texts[k], stages[k]);
  EXPECT_TRUE(std::regex_match(texts[7], std::regex(R"(Computing completed \(\d+\.\d{3} secs\))"))) << texts[7];
  EXPECT_EQ(s.finished.load(), 1);
}

TEST(TripOptimiser, StraightFlightGivesTheSameDistanceOverAnyNumberOfPoints) {
  // More positions than the 2000 samples the oracle keeps, so the coarse search sees only part of
  // the track; the ends 0 and 2499 must still come out.
  const std::vector<TrackPoint> pts = StraightLine(2500, 20);
  FlightStats s;
  Load(s, pts);
  ASSERT_EQ(OptimiseTrip(s), 0);
  const double whole = Dist(pts, 0, 2499);
  const TripResult& r = s.trip;
  EXPECT_EQ(r.open.a, 0);
  EXPECT_EQ(r.open.b, 2499);
  EXPECT_NEAR(r.open.ab, whole, 0.5);
  // On a straight line the legs add up to the whole wherever the turn points lie, so all the sums
  // agree but for rounding.
  EXPECT_NEAR(r.three.sum, whole, 0.5);
  EXPECT_NEAR(r.four.sum, whole, 0.5);
  EXPECT_NEAR(r.five.sum, whole, 0.5);
  EXPECT_EQ(r.three.sum, r.three.ab + r.three.bc);
  EXPECT_EQ(r.five.sum, r.five.ab + r.five.bc + r.five.cd + r.five.de);
  EXPECT_LT(r.three.a, r.three.b);
  EXPECT_LT(r.five.d, r.five.e);
}

TEST(TripOptimiser, OutAndReturnFromTheTakeOffAndBack) {
  // Two legs of 100 positions and the last corner: indices 0 to 200, with the turn at 100.
  const std::vector<TrackPoint> pts = Polygon({{0, 0}, {10000, 0}, {0, 0}}, 100);
  FlightStats s;
  Load(s, pts);
  ASSERT_EQ(OptimiseTrip(s), 0);
  const auto& o = s.trip.outAndReturn;
  EXPECT_EQ(o.a, 0);
  EXPECT_EQ(o.b, 100);
  EXPECT_EQ(o.c, 200);
  EXPECT_NEAR(o.score, 2 * Dist(pts, 0, 100), 0.5);
  // At() uses a flat scale of metres per degree, so the ellipsoid length is only near 20 km.
  EXPECT_NEAR(o.score, 20000, 30);
  EXPECT_EQ(o.ac, Dist(pts, 0, 200));
  EXPECT_EQ(o.score, 2 * o.ab - o.ac);
}

TEST(TripOptimiser, LoopSearchesOffLeaveTheirResultsCleared) {
  const std::vector<TrackPoint> pts = Polygon({{0, 0}, {8000, 0}, {4000, 6928.2}, {0, 0}}, 60);
  struct Case {
    const char* name;
    int gap;
    bool noLoop;
  } cases[] = {{"gap 0", 0, false}, {"NOLOOPOPT", 800, true}};
  for (const Case& c : cases) {
    FlightStats s;
    Load(s, pts);
    s.trip.flat.score = 123;  // whatever an earlier run left
    s.trip.outAndReturn.score = 456;
    TripOptions o;
    o.loopFlightGap = c.gap;
    o.noLoopOptimisation = c.noLoop;
    ASSERT_EQ(OptimiseTrip(s, o), 0) << c.name;
    EXPECT_TRUE(LoopResultsCleared(s.trip)) << c.name;
    // The open-distance searches do not depend on the loop settings and still find most of the
    // three 8 km sides.
    EXPECT_GT(s.trip.five.sum, 20000) << c.name;
    EXPECT_EQ(s.finished.load(), 1) << c.name;
  }
}

TEST(TripOptimiser, EquilateralTriangleIsFlatAndFaiAlike) {
  const std::vector<TrackPoint> pts = Polygon({{0, 0}, {8000, 0}, {4000, 6928.2}, {0, 0}}, 60);
  FlightStats s;
  Load(s, pts);
  ASSERT_EQ(OptimiseTrip(s), 0);
  const auto& f = s.trip.flat;
  const auto& a = s.trip.fai;
  // Corners at positions 0 (and 180, the landing), 60 and 120. The end must
  // come after the last turn point, so that one stops a fix (133 m) short.
  EXPECT_NEAR(f.score, Dist(pts, 0, 60) + Dist(pts, 60, 120) + Dist(pts, 0, 120), 250);
  // Each side is a third of the perimeter, above the 28 % a FAI triangle needs, so one triangle
  // wins both searches.
  EXPECT_EQ(f.a, a.a);
  EXPECT_EQ(f.b, a.b);
  EXPECT_EQ(f.c, a.c);
  EXPECT_EQ(f.score, a.score);
  EXPECT_LT(f.gap, 800);
  EXPECT_EQ(f.score, f.ab + f.bc + f.ca - f.gap);
  EXPECT_EQ(f.ca, Dist(pts, f.a, f.c));
  EXPECT_EQ(f.gap, Dist(pts, f.start, f.end));
  // The closing pair lies strictly outside the turn points.
  EXPECT_LT(f.start, f.a);
  EXPECT_LT(f.c, f.end);
}

TEST(TripOptimiser, NarrowTriangleIsOnlyAFlatResult) {
  // Sides 4, 4 and 2 km: the short side is 20 % of the perimeter.
  const std::vector<TrackPoint> pts = Polygon({{0, 0}, {3873, 1000}, {0, 2000}, {0, 0}}, 60);
  FlightStats s;
  Load(s, pts);
  ASSERT_EQ(OptimiseTrip(s), 0);
  EXPECT_NEAR(s.trip.flat.score, Dist(pts, 0, 60) + Dist(pts, 60, 120) + Dist(pts, 0, 120), 250);
  // The full triangle fails the 28 % rule, so a FAI result can only be a smaller triangle within
  // the track, or none at all.
  EXPECT_LT(s.trip.fai.score, 0.9 * s.trip.flat.score);
  const auto& a = s.trip.fai;
  if (a.score > 0) {
    const double p = a.ab + a.bc + a.ca;
    EXPECT_GE(a.ab, 0.28 * p);
    EXPECT_GE(a.bc, 0.28 * p);
    EXPECT_GE(a.ca, 0.28 * p);
  }
}

TEST(TripOptimiser, HaltDuringTheTriangleStageKeepsTheOtherResults) {
  const std::vector<TrackPoint> pts = Circle(900, 3000);
  FlightStats full;
  Load(full, pts);
  ASSERT_EQ(OptimiseTrip(full), 0);
  ASSERT_GT(full.trip.flat.score, 0);

  FlightStats s;
  Load(s, pts);
  TripOptions o;
  o.progress = [&s](const std::string& t) {
    if (t == "Computing triangle distance") s.haltRequest = 1;
  };
  ASSERT_EQ(OptimiseTrip(s, o), 0);
  EXPECT_EQ(s.finished.load(), 1);
  // A halted run should equal the full one except for the two triangles, which are cleared and not
  // left half searched.
  TripResult expect = full.trip;
  expect.flat = {};
  expect.fai = {};
  EXPECT_TRUE(SameResult(s.trip, expect));

  // Another flag named by the options is the one that counts.
  FlightStats t;
  Load(t, pts);
  std::atomic<int> other{0};
  TripOptions named;
  named.halt = &other;
  named.progress = [&](const std::string& text) {
    if (text == "Computing triangle distance") {
      // Raising the record's own flag must have no effect here, because the options name another
      // one that stays 0.
      t.haltRequest = 1;
    }
  };
  ASSERT_EQ(OptimiseTrip(t, named), 0);
  EXPECT_TRUE(SameResult(t.trip, full.trip));
}

TEST(TripOptimiser, TooFewPositionsGiveAnEmptyFinishedResult) {
  // Four is the largest count that is too small for the five-point search.
  for (int count : {0, 1, 4}) {
    FlightStats s;
    // At least one position is stored even for count 0, so it is count that makes the track empty.
    Load(s, StraightLine(std::max(count, 1), 100));
    s.count = count;
    // A leftover value, to show that the early return also resets the result.
    s.trip.open.ab = 5;
    EXPECT_EQ(OptimiseTrip(s), 0);
    EXPECT_EQ(s.trip.open.ab, 0.0);
    EXPECT_EQ(s.trip.five.sum, 0.0);
    EXPECT_EQ(s.finished.load(), 1);
  }
}

TEST(TripOptimiser, OnlyTheCountedPositionsAreSearched) {
  std::vector<TrackPoint> pts = StraightLine(50, 100);
  // Position 50 lies 90 km out; if it were searched, open.b would be 50.
  pts.push_back(At(90000, 0));
  FlightStats s;
  Load(s, pts);
  s.count = 50;
  ASSERT_EQ(OptimiseTrip(s), 0);
  EXPECT_EQ(s.trip.open.b, 49);
}

TEST(StatisticsWorker, RunsTheOptimisationOffTheCallingThread) {
  const std::vector<TrackPoint> pts = Circle(400, 2500);
  FlightStats direct;
  Load(direct, pts);
  ASSERT_EQ(OptimiseTrip(direct), 0);

  FlightStats s;
  Load(s, pts);
  s.haltRequest = 1;  // left over from before: a new run starts clear
  s.finished = 1;
  // result starts at something other than the expected 0, so a callback that did not run is
  // noticed.
  std::atomic<int> calls{0}, result{-5};
  // Not atomic: the callback writes it on the worker's thread, and it is read only after Wait().
  std::thread::id ranOn;
  StatisticsWorker worker;
  ASSERT_TRUE(worker.Start(s, TripOptions{}, [&](int rc) {
    ranOn = std::this_thread::get_id();
    result = rc;
    ++calls;
  }));
  worker.Wait();
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(result.load(), 0);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(s.finished.load(), 1);
  EXPECT_TRUE(SameResult(s.trip, direct.trip));
}

TEST(StatisticsWorker, HaltAndDestructionWaitForTheWorker) {
  const std::vector<TrackPoint> pts = Circle(2000, 5000);
  FlightStats s;
  Load(s, pts);
  {
    StatisticsWorker worker;
    ASSERT_TRUE(worker.Start(s, TripOptions{}));
    // The five-point result is expected below however early this request arrives.
    worker.Halt();
  }  // the destructor waits: the record is safe to read and release now
  EXPECT_EQ(s.finished.load(), 1);
  EXPECT_EQ(s.haltRequest.load(), 1);
  EXPECT_GT(s.trip.five.sum, 0);
}

}  // namespace
}  // namespace kx
