#pragma once
// The Flytec family's track list and IGC track download: its read-track
// and flight-list routines and their steps.
#include <chrono>
#include <cstddef>
#include <string_view>

#include "access/access_job.h"
#include "devices/common/igc_line.h"
#include "devices/flytec/flytec_link.h"

namespace kx {

inline constexpr char kReadTrackCaption[] = "Read GPS track log";

// Asks for the track list and fills the job's directory (which it empties
// first). 0 when at least one track was listed, -1 otherwise (after its
// one message, or the status saying none was found).
int ReadFlytecTrackList(AccessJob& job);

// How one track is fetched: the rules of the single download, or of reading
// every chosen track into one logbook (its own texts, no pause before the
// request, a longer silence).
struct FlytecTrackFetch {
  std::chrono::milliseconds silence{2000};
  std::size_t pointsStart = 2000;
  bool allTracks = false;
  std::string_view caption = kReadTrackCaption;
};

// Requests one track (slot, or the current track when the list was not
// used) and receives it into receiver, whose raw text, when set, gets the
// bytes and shows lost line ends. 0, or -1 after its one message.
int ReceiveFlytecTrack(AccessJob& job, int slot, bool listUsed, IgcReceiver& receiver, const FlytecTrackFetch& fetch);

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
