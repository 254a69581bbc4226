#include <gtest/gtest.h>

#include <thread>

#include "access/access_job.h"

namespace kx {
namespace {

TEST(FillPlaceholders, Table) {
  struct Case {
    const char* text;
    long long a, b, c, d;
    const char* want;
  } cases[] = {
      {"Track position % of % (%m %s)", 101, 2000, 3, 20, "Track position 101 of 2000 (3m 20s)"},
      {"Connecting to GPS (%)", 30, 0, 0, 0, "Connecting to GPS (30)"},
      {"% % % % % %", 1, 2, 3, 4, "1 2 3 4 4 4"},  // past the fourth, the fourth again
      {"%%", 0, 7, 0, 0, "07"},
      {"% left", 0, 0, 0, 0, "0 left"},
      {"no placeholder", 5, 6, 7, 8, "no placeholder"},
      {"%", 2147483647, 0, 0, 0, "2147483647"},
      {"", 1, 2, 3, 4, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillPlaceholders(c.text, c.a, c.b, c.c, c.d), c.want) << c.text;
  }
}

TEST(EstimateRemainingSeconds, Table) {
  struct Case {
    const char* what;
    TrackTime first;
    std::int64_t span;
    std::int64_t expectedRecords;
    std::int64_t count;
    TrackTime last;
    std::uint64_t elapsedMs;
    int want;
  } cases[] = {
      {"records: 750 left at 25 a second", 0, 0, 1000, 250, 0, 10000, 30},
      {"records: a moment left shows 0", 0, 0, 1000, 999, 0, 1999, 0},
      {"records: 1.9 s is truncated to 1", 0, 0, 1000, 981, 0, 98100, 1},
      {"records: none received yet", 0, 0, 1000, 0, 0, 5000, 5999},
      {"records: more than expected", 0, 0, 100, 150, 0, 5000, 0},
      {"records: a slow start is capped", 0, 0, 100000, 1, 0, 60000, 5999},
      {"time: a quarter done in 30 s", 1000, 3600, 0, 10, 1900, 30000, 90},
      {"time: last point past the expected end", 1000, 3600, 0, 10, 5000, 30000, 0},
      {"time: nothing done yet", 1000, 3600, 0, 10, 1000, 30000, 5999},
      {"time: would be 100 minutes", 0, 6001, 0, 10, 1, 1000, 5999},
      {"time: exactly 99 minutes 59 seconds", 0, 5999 * 2, 0, 10, 5999, 5999000, 5999},
  };
  for (const auto& c : cases) {
    ProgressEstimate p;
    p.firstTrackTime = c.first;
    p.expectedSeconds = c.span;
    p.expectedRecords = c.expectedRecords;
    p.receiveStartMs = 500000;
    EXPECT_EQ(EstimateRemainingSeconds(p, c.count, c.last, 500000 + c.elapsedMs), c.want) << c.what;
  }
}

TEST(EstimateRemainingSeconds, ByCountByDurationAndClamped) {
  ProgressEstimate e;
  e.firstTrackTime = 10000;
  e.receiveStartMs = 50000;
  // By time: 600 s of a listed hour after 20 s of receiving -> 100 s left.
  e.expectedSeconds = 3600;
  EXPECT_EQ(EstimateRemainingSeconds(e, 601, 10600, 70000), 100);
  // Past the listed end: nothing left.
  EXPECT_EQ(EstimateRemainingSeconds(e, 601, 13700, 70000), 0);
  // No span yet.
  EXPECT_EQ(EstimateRemainingSeconds(e, 1, 10000, 70000), kEstimateMaxSeconds);
  // The instrument's clock stepped back: no span either, not "nothing left".
  EXPECT_EQ(EstimateRemainingSeconds(e, 2, 9990, 70000), kEstimateMaxSeconds);
  // Very slow: capped at 99m 59s.
  EXPECT_EQ(EstimateRemainingSeconds(e, 2, 10001, 50000 + 10000), kEstimateMaxSeconds);
  // By count: 250 of 1000 records in 10 s -> 30 s, truncated.
  e.expectedRecords = 1000;
  EXPECT_EQ(EstimateRemainingSeconds(e, 250, 0, 60000), 30);
  EXPECT_EQ(EstimateRemainingSeconds(e, 300, 0, 60000), 23);
  EXPECT_EQ(EstimateRemainingSeconds(e, 1200, 0, 60000), 0);
}

// A clock that stands still, so the job's estimate sees a fixed elapsed time.
class StillClock final : public JobClock {
 public:
  explicit StillClock(std::uint64_t now) : now_(now) {}
  std::uint64_t NowMs() const override { return now_; }
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override { return std::chrono::milliseconds(ms); }

 private:
  std::uint64_t now_;
};

TEST(EstimateRemainingSeconds, TrackJobUsesItsLastPointAndClock) {
  AccessJob job;
  job.clock = std::make_shared<StillClock>(70000);
  job.progress.firstTrackTime = 1000;
  job.progress.expectedSeconds = 1000;
  job.progress.receiveStartMs = 10000;
  job.points.resize(3);
  job.points.back().time = 1200;  // a fifth done in 60 s: four fifths left
  EXPECT_EQ(EstimateRemainingSeconds(job), 240);
}

TEST(JobWaits, AbortEndsSleepsAndEventWaitsEarly) {
  AccessJob job;  // the wall clock: these waits would take a minute
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job.abort = 1;  // a plain store, as a session does it
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(JobSleep(job, 60000));
  EXPECT_EQ(WaitForJobEvent(job, job.waitEvent, 60000), -1);
  aborter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(JobWaits, EventSetByAnotherThreadEndsTheWait) {
  AccessJob job;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    job.timeoutEvent.Set();
  });
  EXPECT_EQ(WaitForJobEvent(job, job.timeoutEvent, 60000), 1);
  setter.join();
  // Manual reset: it stays set until reset.
  EXPECT_EQ(WaitForJobEvent(job, job.timeoutEvent, 0), 1);
  job.timeoutEvent.Reset();
  job.clock = std::make_shared<ScaledJobClock>(1000);
  EXPECT_EQ(WaitForJobEvent(job, job.timeoutEvent, 2000), 0);
  EXPECT_TRUE(JobSleep(job, 2000));
}

}  // namespace
}  // namespace kx
