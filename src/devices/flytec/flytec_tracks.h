#pragma once
// The Flytec family's track list and IGC track download: its read-track
// and flight-list routines and their steps.
#include "access/access_job.h"
#include "devices/flytec/flytec_link.h"

namespace kx {

inline constexpr char kReadTrackCaption[] = "Read GPS track log";

// Asks for the track list and fills the job's directory (which it empties
// first). 0 when at least one track was listed, -1 otherwise (after its
// one message, or the status saying none was found).
int ReadFlytecTrackList(AccessJob& job);

// Downloads the selected slots of the job's directory (slot 0 as the
// instrument's current track when the list was not used), joins them into
// one track in time order and hands points and raw text to the job. 1 when
// every track carried a G record, 0 when one did not, -1 on failure (after
// its one message; nothing is handed over then).
int DownloadFlytecTracks(AccessJob& job);

// The job routines (the family's row names them).
int FlytecReadTrack(AccessJob& job);
int FlytecFlightList(AccessJob& job);

}  // namespace kx
