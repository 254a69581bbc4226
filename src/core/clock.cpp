/*
 * Takes UTC from system_clock, which can jump when the time is set, and ticks from steady_clock,
 * which cannot run backwards.
 */
#include "core/clock.h"

#include <chrono>

namespace kx {

std::int64_t SystemClock::UnixTimeUtc() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::uint64_t SystemClock::TickMs() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kx
