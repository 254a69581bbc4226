#pragma once
// Waypoints to and from the Magellan receivers.
#include "access/access_job.h"

namespace kx {

// The waypoint transfer after the product step. In identification mode the
// waypoints only tell the pilot's identity (NoteDownloadedPilotId) and the
// job's list is left alone. 0, or -1 after its message (none when nothing
// came).
int ReadMagellanWaypoints(AccessJob& job, bool identificationMode);

int MagellanReadWaypoints(AccessJob& job);
// Sends the job's waypoints in order, then the end sentence.
int MagellanWriteWaypoints(AccessJob& job);

}  // namespace kx
