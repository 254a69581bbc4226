/*
 * Derives job time from the steady clock, one to one or sped up by a factor. Sleep gets its real
 * deadline from the virtual RealDuration, so one loop serves each clock. NowMs and RealDuration
 * must apply the factor in opposite directions, or measured silences and sleeps would disagree.
 */
#include "access/job_clock.h"

#include <algorithm>
#include <thread>

#include "core/clock.h"

namespace kx {

namespace {
// Short enough that an abort ends a sleep well within one read time-out.
constexpr std::chrono::milliseconds kAbortPollSlice{5};
}  // namespace

bool JobClock::Sleep(std::uint64_t ms, const std::atomic<int>& abort) const {
  const auto end = std::chrono::steady_clock::now() + RealDuration(ms);
  for (;;) {
    // Tested before the deadline, so a set abort gives false even for a sleep of 0 ms.
    if (abort.load() != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kAbortPollSlice));
  }
}

std::int64_t JobClock::UnixTimeUtc() const { return SystemClock().UnixTimeUtc(); }

std::uint64_t SteadyJobClock::NowMs() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::chrono::nanoseconds SteadyJobClock::RealDuration(std::uint64_t ms) const {
  return std::chrono::milliseconds(ms);
}

ScaledJobClock::ScaledJobClock(double speedUp)
    : speedUp_(speedUp > 0 ? speedUp : 1.0), origin_(std::chrono::steady_clock::now()) {}

std::uint64_t ScaledJobClock::NowMs() const {
  using namespace std::chrono;
  const double realMs = duration<double, std::milli>(steady_clock::now() - origin_).count();
  return static_cast<std::uint64_t>(realMs * speedUp_);
}

std::chrono::nanoseconds ScaledJobClock::RealDuration(std::uint64_t ms) const {
  // With speedUp_ 20, 2000 ms become 2000 * 1e6 / 20 = 100,000,000 ns, or 100 ms.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 / speedUp_));
}

}  // namespace kx
