#pragma once
// The binary dump of an MLR receiver: the dump command, the switch to the
// dump speed, the frames, and the way back to commands.
#include "access/access_job.h"

namespace kx {

enum class MlrDumpKind { kTrack, kWaypoints };

// Runs one dump after the identification. Tracks go to job.points;
// waypoints to job.waypoints, or, when identityOnly, only to the pilot ids
// they spell. 0, or -1 after its message.
int RunMlrDump(AccessJob& job, MlrDumpKind kind, bool identityOnly = false);

// A waypoint's altitude from decimetres: metres, halves away from zero.
int MlrWaypointAltitude(int decimetres);

}  // namespace kx
