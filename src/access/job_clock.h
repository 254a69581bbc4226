#pragma once
// Time as a job routine sees it. Routines measure silences, pace requests
// and sleep only through their job's clock, so a test can run a protocol
// whose silence limits are seconds long in a few milliseconds.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kx {

class JobClock {
 public:
  virtual ~JobClock() = default;

  // Milliseconds of job time on a monotonic scale.
  virtual std::uint64_t NowMs() const = 0;
  // How long ms of job time last on the wall clock.
  virtual std::chrono::nanoseconds RealDuration(std::uint64_t ms) const = 0;
  // Seconds since 1970-01-01 UTC, for what a routine stamps with the date
  // (the waypoints of a download). Job time knows no date, so this is the
  // system's clock unless a test clock fixes it.
  virtual std::int64_t UnixTimeUtc() const;

  // Sleeps ms of job time; returns early, with false, as soon as abort is
  // set. Abort is polled, so a plain store to it is enough to wake a sleeper.
  bool Sleep(std::uint64_t ms, const std::atomic<int>& abort) const;
};

// Job time is wall time.
class SteadyJobClock final : public JobClock {
 public:
  std::uint64_t NowMs() const override;
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override;
};

// Job time runs speedUp times faster than the wall clock: with 20, a
// two-second silence limit passes in 100 ms.
class ScaledJobClock final : public JobClock {
 public:
  explicit ScaledJobClock(double speedUp);
  std::uint64_t NowMs() const override;
  std::chrono::nanoseconds RealDuration(std::uint64_t ms) const override;

 private:
  double speedUp_;
  std::chrono::steady_clock::time_point origin_;
};

}  // namespace kx
