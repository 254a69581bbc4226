/*
 * Joins tracks by comparing only their first and last times, so each must already be in time
 * order.
 */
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
  // Equal times count as overlap: after 100 to 200, a track from 201 is appended, one from 200
  // refused.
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

}  // namespace kx
