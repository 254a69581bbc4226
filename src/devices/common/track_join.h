#pragma once
// Pieces of a multi-track download shared by the families that fetch
// several recorded flights in one job: joining them into one track in time
// order, and the remaining-time estimate shown while a track arrives.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/track_point.h"

namespace kx {

// joined: the tracks joined so far; next: the track just received. The
// result goes into joined, earlier track first, as one segment (the later
// track's first point loses its segment-start flag). Returns 0, or -1 when
// the two time spans overlap; joined is then unchanged. Times compare as
// unsigned numbers.
int JoinTracks(std::vector<TrackPoint>& joined, std::vector<TrackPoint>&& next);
inline constexpr std::string_view kOverlappingTracksText = "Overlapping track start/stop times";

// What is known when a track starts arriving.
struct DownloadEstimate {
  TrackTime firstTime = 0;              // time of the track's first point
  std::uint32_t expectedDuration = 0;   // seconds, from the instrument's list
  std::uint32_t expectedRecords = 0;    // 0 when the instrument gave no count
  std::uint64_t startTick = 0;          // ms tick when the first point arrived
};

inline constexpr int kEstimateMaxSeconds = 5999;  // shown as 99m 59s

// Whole seconds still to wait, 0 to 5999: by the record count when one is
// expected, otherwise by how much of the listed duration the points cover.
int EstimateRemainingSeconds(const DownloadEstimate& estimate, std::uint32_t received,
                             TrackTime lastTime, std::uint64_t nowTick);

}  // namespace kx
