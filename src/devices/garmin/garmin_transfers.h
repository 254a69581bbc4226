#pragma once
// The Garmin serial job routines: the track log and the waypoints from the
// unit. Each runs the product step first, then the transfer in the data
// types the unit announced; a failed step sends the unit the abort command.
#include "access/access_job.h"

namespace kx {

// The unit's waypoints after the product step. In identification mode each
// one goes to NoteDownloadedPilotId and none is kept; otherwise they
// replace job.waypoints. 0, or -1 after its one message.
int ReadGarminWaypoints(AccessJob& job, bool identificationMode);

// The track log after the product step into job.points. 0, or -1 after
// its one message.
int ReadGarminTrackLog(AccessJob& job);

// The jobs.
int GarminReadWaypoints(AccessJob& job);
// In competition mode the identity waypoints are read before the track.
int GarminReadTrack(AccessJob& job);

}  // namespace kx
