#pragma once
// Reading every chosen track of a Flytec instrument into one logbook file:
// each flight is analysed inside the job and becomes one folder; the
// program's own track log is left as it was.
#include "access/access_job.h"

namespace kx {

inline constexpr char kReadAllTracksCaption[] = "Read GPS track logs";

// The job routine. Always -1, so the completion installs nothing; what it
// achieved is the file and its messages.
int FlytecReadAllTracks(AccessJob& job);

}  // namespace kx
