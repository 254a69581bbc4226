#pragma once
// Pilot identities found while an instrument's waypoints are read in
// competition mode.
#include <string_view>

#include "core/track_point.h"

namespace kx {

struct AccessJob;

// Called for each waypoint received while competition mode is on, with the
// text that names it. An identity waypoint (CompSpecial of the job's
// settings decides which form counts) replaces the pair the job holds: the
// number it spells and -1 for the other one, so the last identity waypoint
// of the instrument decides. The status line then shows the number.
void NoteDownloadedPilotId(AccessJob& job, std::string_view name, LatLonSemi position);

}  // namespace kx
