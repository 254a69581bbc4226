#pragma once
// The operations that replace the contents of the one track log.
#include <optional>
#include <vector>

#include "core/track_log.h"
#include "state/app_state.h"

namespace kx {

// What a track file reader reported besides the points.
struct FileTrackFlags {
  bool timesAreUtc = false;
  bool hasPressureAltitude = false;
  bool signatureVerified = false;
  bool pointsRemoved = false;  // the backward-time question dropped points
};

// Installs points read from a file. With a track held, asks "New Track Log"
// (Overwrite / Append / Cancel). rawIgc is the text of an IGC file; it
// becomes the new RawIgcBuffer only when the track is not appended, because
// a buffer holding only the appended half would be saved as the whole flight.
// Returns 0 when installed, -1 when cancelled or refused.
int InstallFileTrack(AppState& state, std::vector<TrackPoint> points, const FileTrackFlags& flags,
                     std::optional<RawIgcBuffer> rawIgc = std::nullopt);

// The lines of the "New Track Log" question for the current and new track.
std::string DescribeTrackPair(const std::vector<TrackPoint>& current, const std::vector<TrackPoint>& incoming);

// A copy of the track log for the unattended savers; the user may keep only
// some flight parts. Returns the count (0 when cancelled), or -1.
int CopyTrackLog(AppState& state, std::vector<TrackPoint>* out);

}  // namespace kx
