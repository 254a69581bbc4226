#pragma once
// The "Track List" question of a download job. Only a person may pick the
// flights to fetch: a runner without one must not guess, so the question
// is marked as needing a person and the job fails with a message that says
// how to choose without one.
#include <string_view>

namespace kx {

struct AccessJob;
struct TrackDirectory;

inline constexpr std::string_view kNoPersonForTrackListText =
    "Track List needs a person at a terminal; give /TRACK=n to choose without one";

// 1 when tracks were chosen (the directory's selection is set), 0 when the
// person chose none or the program is ending, -1 after the error (caption)
// that nobody is there to choose.
int AskTrackChoice(AccessJob& job, TrackDirectory& directory, std::string_view caption);

// The track list exchange of a job a network session owns: the directory
// goes to the client as "$Kestrix TrackList start,duration\n..." and the
// job waits, polling every 500 ms of job time, until the client chooses a
// track (0, the selection set) or the job is aborted (-1). With no track
// listed it fails at once without sending anything.
int ExchangeNetworkTrackList(AccessJob& job, TrackDirectory& directory);

// The tracks a download fetches: the unattended run's TRACK= choice, else
// the network client's when a session owns the job, else the person's; SelectTracks's result (0, or -1 after its message).
int SelectJobTracks(AccessJob& job, TrackDirectory& directory, std::string_view caption);

// A flight list job's end: the list goes to the controlling program in an
// unattended run and is shown to the person otherwise. 0.
int HandOverFlightList(AccessJob& job, TrackDirectory& directory);

}  // namespace kx
