#include "devices/common/track_join.h"

namespace kx {

int JoinTracks(std::vector<TrackPoint>& joined, std::vector<TrackPoint>&& next) {
  if (next.empty()) return 0;
  if (joined.empty()) {
    joined = std::move(next);
    return 0;
  }
  const TrackTime a0 = joined.front().time;
  const TrackTime a1 = joined.back().time;
  const TrackTime b0 = next.front().time;
  const TrackTime b1 = next.back().time;
  if (b0 > a1) {
    next.front().flags &= ~kTrackPointStart;
    joined.insert(joined.end(), next.begin(), next.end());
    return 0;
  }
  if (b1 < a0) {
    joined.front().flags &= ~kTrackPointStart;
    next.insert(next.end(), joined.begin(), joined.end());
    joined = std::move(next);
    return 0;
  }
  return -1;
}

int EstimateRemainingSeconds(const DownloadEstimate& estimate, std::uint32_t received,
                             TrackTime lastTime, std::uint64_t nowTick) {
  const double elapsed =
      nowTick > estimate.startTick ? static_cast<double>(nowTick - estimate.startTick) * 0.001 : 0.0;
  double remaining;
  if (estimate.expectedRecords != 0) {
    if (received == 0) return kEstimateMaxSeconds;
    remaining = (static_cast<double>(estimate.expectedRecords) - received) * elapsed / received;
  } else {
    const std::uint64_t end = static_cast<std::uint64_t>(estimate.firstTime) + estimate.expectedDuration;
    const double left = end >= lastTime ? static_cast<double>(end - lastTime) : 0.0;
    // A last point before the first (a clock step back) covers nothing yet.
    if (lastTime <= estimate.firstTime) return kEstimateMaxSeconds;
    remaining = left * elapsed / static_cast<double>(lastTime - estimate.firstTime);
  }
  if (remaining > kEstimateMaxSeconds) return kEstimateMaxSeconds;
  if (remaining < 0) return 0;
  return static_cast<int>(remaining);
}

}  // namespace kx
