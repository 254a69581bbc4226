// The statistics worker as the window drives it from its own thread while
// the search runs: it reads the record once the finished flag says so and
// starts the next record's search over a running one (the worker's own
// Wait, halt and end are in trip_optimiser_test.cpp). These run under
// ThreadSanitizer too, which is what the flags are for.
#include "analysis/statistics_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "track_files/kml_test_support.h"

namespace kx {
namespace {

using Clock = std::chrono::steady_clock;

// A flight that wanders, so that every search has something to find.
std::vector<TrackPoint> Wander(int n) {
  std::vector<TrackPoint> points = kmltest::LineFlight(n);
  for (int i = 0; i < n; ++i) {
    points[static_cast<std::size_t>(i)].latitude =
        kmltest::DegToSemi(46.9 + 0.05 * std::sin(i / 150.0) + 0.00002 * i);
    points[static_cast<std::size_t>(i)].longitude = kmltest::DegToSemi(8.4 + 0.05 * std::cos(i / 97.0));
  }
  return points;
}

bool WaitFinished(const FlightStats& stats) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (stats.finished.load() == 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(StatisticsWorkerWindow, TheResultsAreReadOnceTheFinishedFlagIsSet) {
  FlightStats direct;
  kmltest::FillStats(direct, Wander(3000));
  ASSERT_EQ(OptimiseTrip(direct), 0);

  FlightStats stats;
  kmltest::FillStats(stats, Wander(3000));
  StatisticsWorker worker;
  std::atomic<int> result{-5};
  std::atomic<int> progressTexts{0};
  TripOptions options;
  options.progress = [&](const std::string&) { progressTexts.fetch_add(1); };
  ASSERT_TRUE(worker.Start(stats, options, [&](int r) { result.store(r); }));
  // What the window does: poll the flag, then read the record.
  ASSERT_TRUE(WaitFinished(stats));
  EXPECT_EQ(stats.trip.open.ab, direct.trip.open.ab);
  EXPECT_EQ(stats.trip.fai.score, direct.trip.fai.score);
  EXPECT_EQ(stats.trip.five.sum, direct.trip.five.sum);
  worker.Wait();
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(result.load(), 0);
  EXPECT_GT(progressTexts.load(), 0);
}

TEST(StatisticsWorkerWindow, ANewRecordOverARunningSearchAndTheEndWhileOneRuns) {
  FlightStats first, second;
  kmltest::FillStats(first, Wander(6000));
  kmltest::FillStats(second, Wander(2000));
  {
    StatisticsWorker worker;
    ASSERT_TRUE(worker.Start(first, {}));
    worker.Halt();
    // The next record waits for the first search to end, then starts clean.
    ASSERT_TRUE(worker.Start(second, {}));
    EXPECT_EQ(first.finished.load(), 1);
    ASSERT_TRUE(WaitFinished(second));
    EXPECT_GT(second.trip.open.ab, 0);
    // A third search still running when the worker goes: it is halted and
    // waited for, so the record may go right after.
    ASSERT_TRUE(worker.Start(first, {}));
  }
  EXPECT_EQ(first.finished.load(), 1);
}

}  // namespace
}  // namespace kx
