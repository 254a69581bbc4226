#pragma once
// The platform's notion of time, behind an interface so tests can fix the
// moment of saving and run silence limits faster than the wall clock.
#include <cstdint>

#include "core/track_point.h"

namespace kx {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual std::int64_t UnixTimeUtc() const = 0;
  // Milliseconds of a monotonic clock.
  virtual std::uint64_t TickMs() const = 0;

  CalendarTime UtcCalendar() const { return UnixTimeToCalendar(UnixTimeUtc()); }
  TrackTime UtcTrackTime() const {
    return static_cast<TrackTime>(UnixTimeUtc() - kUnixToTrackTime);
  }
};

class SystemClock final : public Clock {
 public:
  std::int64_t UnixTimeUtc() const override;
  std::uint64_t TickMs() const override;
};

// A clock whose time only moves when a test moves it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t unixTime = 0) : unix_(unixTime) {}
  std::int64_t UnixTimeUtc() const override { return unix_; }
  std::uint64_t TickMs() const override { return tick_; }
  void SetUnixTime(std::int64_t t) { unix_ = t; }
  void Advance(std::uint64_t ms) { tick_ += ms; unix_ += static_cast<std::int64_t>(ms / 1000); }

 private:
  std::int64_t unix_;
  std::uint64_t tick_ = 0;
};

}  // namespace kx
