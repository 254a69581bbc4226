/*
 * Builds the messages for the controlling program and limits how often some of them go out.
 * Waypoint counts and positions need the clocks a NotifyMessages object keeps under its mutex, so
 * the job's channel must be of that class for them; texts, byte counts and flight lists have no
 * such need.
 */
#include "devices/common/notify_messages.h"

#include <charconv>

#include "access/access_job.h"
#include "access/receive.h"
#include "devices/common/track_directory.h"

namespace kx {

namespace {

constexpr std::uint64_t kWaypointCountPeriodMs = 1000;

void AppendFixed6(std::string& out, double value) {
  // to_chars ignores the locale, so the decimal mark is never the comma that separates the fields.
  char digits[48];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  out.append(digits, r.ptr);
}

// Gives null when the job has no channel or one of another class, and the callers then send
// nothing.
NotifyMessages* MessagesOf(AccessJob& job) { return dynamic_cast<NotifyMessages*>(job.notify.get()); }

}  // namespace

NotifyMessages::NotifyMessages(std::shared_ptr<NotifySink> channel, int positionInterval)
    : channel_(std::move(channel)),
      positionInterval_(positionInterval > 0 ? static_cast<std::uint32_t>(positionInterval) : 0) {}

void NotifyMessages::Send(std::string_view text) {
  if (channel_) channel_->Send(text);
}

void NotifyMessages::SendWaypointCount(int count, std::uint64_t nowMs) {
  if (!channel_) return;
  {
    std::lock_guard lock(mutex_);
    if (nowMs <= lastWaypointTick_ + kWaypointCountPeriodMs) return;
    // Moves on by one period, not to the present, so late calls do not shift the rhythm. With the
    // tick at 5000 and the time at 8500, three calls in a row get through before the limit holds
    // again.
    lastWaypointTick_ += kWaypointCountPeriodMs;
  }
  // Sent after the lock is released, so a slow channel does not block others at the mutex.
  Send("Waypoint count " + std::to_string(count));
}

void NotifyMessages::RestartWaypointClock(std::uint64_t nowMs) {
  std::lock_guard lock(mutex_);
  lastWaypointTick_ = nowMs;
}

void NotifyMessages::SendByteCount(int count) {
  if (channel_) Send("Byte count " + std::to_string(count));
}

void NotifyMessages::SendPosition(const TrackPoint& point) {
  if (!channel_ || positionInterval_ == 0) return;
  {
    std::lock_guard lock(mutex_);
    // Unsigned: a point before the last reported one (a second track that
    // starts earlier) is far from it and is reported.
    if (static_cast<std::uint32_t>(point.time - lastPositionTime_) < positionInterval_) return;
    // Moves only when a point is reported. With an interval of 10 and a report at 100, the point
    // at 105 is skipped and the one at 110 goes out.
    lastPositionTime_ = point.time;
  }
  Send(PositionReportText(point));
}

int NotifyMessages::SendFlightList(const TrackDirectory& directory) {
  const auto text = FormatFlightList(directory);
  if (!text) return -1;
  Send(*text);
  return 0;
}

std::string PositionReportText(const TrackPoint& point) {
  // A half turn is 2 to the power of 31 semicircles, so 536870912 gives 45 degrees.
  constexpr double kSemicircleToDegree = 180.0 / 2147483648.0;
  std::string text = "Pos=";
  AppendFixed6(text, point.latitude * kSemicircleToDegree);
  text += ',';
  AppendFixed6(text, point.longitude * kSemicircleToDegree);
  text += ',';
  // Decimetres become rounded metres: 1234 gives 123 and 1235 gives 124.
  text += std::to_string((point.altitude + 5) / 10);
  return text;
}

void NotifyText(AccessJob& job, std::string_view text) { SendNotify(job, text); }

void NotifyWaypointCount(AccessJob& job, int count) {
  NotifyMessages* m = MessagesOf(job);
  if (!m) return;
  m->SendWaypointCount(count, static_cast<std::uint64_t>(JobNow(job).count()));
}

void NotifyByteCount(AccessJob& job, int count) {
  if (job.notify) job.notify->Send("Byte count " + std::to_string(count));
}

void NotifyPosition(AccessJob& job, const TrackPoint& point) {
  if (NotifyMessages* m = MessagesOf(job)) m->SendPosition(point);
}

int NotifyFlightList(AccessJob& job, const TrackDirectory& directory) {
  const auto text = FormatFlightList(directory);
  // A directory that yields no text sends nothing.
  if (!text) return -1;
  SendNotify(job, *text);
  return 0;
}

}  // namespace kx
