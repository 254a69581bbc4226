#pragma once
// The texts an unattended run sends to its controlling program, and the
// throttles that keep a long download from flooding it. NotifyMessages is
// the notify sink a run gives its jobs: it wraps the channel (the
// identifier travels with the channel) and keeps the few words of state the
// reports need for the whole run. The free functions are what device
// routines call; each does nothing when nobody listens, and none fails.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "access/notify_sink.h"
#include "core/track_point.h"

namespace kx {

struct AccessJob;
struct TrackDirectory;

class NotifyMessages final : public NotifySink {
 public:
  // channel: null when no controlling program listens. positionInterval:
  // SENDLOG, seconds of track time between position reports (0: none).
  NotifyMessages(std::shared_ptr<NotifySink> channel, int positionInterval);

  bool Listening() const { return channel_ != nullptr; }

  // One message as it stands.
  void Send(std::string_view text) override;
  // "Waypoint count %d", at most once per 1000 ms of nowMs. The clock moves
  // on by whole seconds rather than to nowMs, so a burst after a pause
  // catches up instead of losing its place.
  void SendWaypointCount(int count, std::uint64_t nowMs);
  // Jobs that report waypoint counts start the clock when they start.
  void RestartWaypointClock(std::uint64_t nowMs);
  // "Byte count %d".
  void SendByteCount(int count);
  // "Pos=lat,lon,alt" for the first point and then for points at least the
  // interval after the last one reported; the last time is kept for the
  // whole run, across jobs.
  void SendPosition(const TrackPoint& point);
  // The flight list report; 0, or -1 when the directory lists no flight
  // (nothing is sent then).
  int SendFlightList(const TrackDirectory& directory);

 private:
  std::shared_ptr<NotifySink> channel_;
  const std::uint32_t positionInterval_;
  std::mutex mutex_;  // job threads and the main loop report
  TrackTime lastPositionTime_ = 0;
  std::uint64_t lastWaypointTick_ = 0;
};

// "Pos=%.6f,%.6f,%d": degrees with six decimals, whatever the locale, and
// the altitude in metres as (decimetres + 5) / 10.
std::string PositionReportText(const TrackPoint& point);

// --- what device routines call, through their job's notify sink ---
void NotifyText(AccessJob& job, std::string_view text);
void NotifyByteCount(AccessJob& job, int count);
// These two need the run's throttle: a job whose sink is not a
// NotifyMessages sends none.
void NotifyWaypointCount(AccessJob& job, int count);
void NotifyPosition(AccessJob& job, const TrackPoint& point);
int NotifyFlightList(AccessJob& job, const TrackDirectory& directory);

}  // namespace kx
