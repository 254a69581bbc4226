#pragma once
// The Flymaster waypoint transfers: reading its "$PFMWPL" sentences (also
// in identification mode, for the pilot's identity waypoints in competition
// mode) and uploading "$PFMWPR" sentences with the answer the instrument's
// software gives to each.
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

// One received "$PFMWPL" sentence read into w (position, identifier,
// comment, altitude, type; the time is left to the caller). 0, or the
// "E302 Format error %" code.
int ParseFlymasterWaypoint(std::string_view line, Waypoint& w);

// The name as newer software echoes it: letters upper-cased, everything
// but letters and digits a blank.
std::string FlymasterNormalisedName(std::string_view name);

// Reads the instrument's waypoints into job.waypoints, or in
// identification mode only notes the identity waypoints. 0, or -1 (after
// its one message, except when nothing could be stored).
int ReadFlymasterWaypoints(AccessJob& job, bool identificationMode);

// The job routines.
int FlymasterReadWaypoints(AccessJob& job);
int FlymasterWriteWaypoints(AccessJob& job);

}  // namespace kx
