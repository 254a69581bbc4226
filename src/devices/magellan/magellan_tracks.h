#pragma once
// The track log download of the Magellan receivers.
#include "access/access_job.h"

namespace kx {

// Product, the identity waypoints in competition mode, then the track log.
int MagellanReadTrack(AccessJob& job);

}  // namespace kx
