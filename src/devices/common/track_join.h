#pragma once
// Joining the recorded flights of a multi-track download into one track
// in time order, for the families that fetch several in one job.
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

}  // namespace kx
