#pragma once
// The competition save: one downloaded flight into the competition folder
// as "<Name>.<Time>.<CIVLID>.<COMPID>.kml" (and ".igc" when asked for),
// each outcome reported to the controlling program.
//
// Two download stations may share one folder. Files are therefore created
// only when their name is free, in one step with the move from the
// temporary name (WriteFileNew), during an unattended job; a name that is
// taken means the same flight was saved already ("already processed"),
// which is a success. Interactively an existing file is replaced.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/notify_sink.h"
#include "analysis/trip_optimiser.h"
#include "core/track_point.h"

namespace kx {

struct AppState;
struct CommandLineJob;
struct CompetitionState;

inline constexpr const char* kCompetitionDescription = "Tracklog from Kestrix competition mode";

struct CompetitionSaveOutcome {
  // 0: the flight is in the folder (written now, or already processed);
  // -1: it is not, after the one message (none for an empty track log).
  int result = -1;
  bool alreadyProcessed = false;
  std::vector<std::string> written;  // paths, in the order they were written
  // The base name the files got or would have got (empty when the save
  // ended before it was made), and the message of a failed save.
  std::string baseName;
  std::string failure;
};

// Saves the track log (every position, or the rows given) for the pilot
// selected in state.competition, into its folder and inside its time
// window. The IGC file is written too when AddIgcToCompOut is on, when an
// unattended COMP_LOG=IGC job asks for it, or interactively with CompSpecial.
// Report lines go to report (may be null). Messages are titled "Save log
// for competition". The trip optimisation runs on a worker thread of its
// own; the save waits for it.
CompetitionSaveOutcome SaveCompetitionLog(AppState& state, bool allPositions, std::span<const int> selectedRows,
                                          NotifySink* report);

// The IGC file of a competition save for these points: the pilot's name
// and competition id (empty: none) in the header, the source's description
// and download time, FR serial "000", and the program's security record
// when the source allows one. Throws std::bad_alloc.
std::string CompetitionIgcText(AppState& state, std::span<const TrackPoint> points, std::string_view pilotName,
                               std::string_view competitionId);

// A competition job's FILTER and FILTEREND (when not 0) become the time
// window, its COMP_DIR (when given) the folder.
void ApplyCompetitionCommandLine(CompetitionState& state, const CommandLineJob& job);

// OptimiseTrip on a worker thread, waited for, so the thread that runs the
// user interface never runs the search itself. Its progress texts go where
// options.progress says (on the worker thread). When no thread can be
// started the search runs on the caller's thread rather than losing the
// flight. OptimiseTrip's result.
int OptimiseTripOffUiThread(FlightStats& stats, const TripOptions& options);

// The trip options of a save: LoopFlightGap, and NOLOOPOPT of an unattended
// job; progress on the status line.
TripOptions SaveTripOptions(AppState& state);

}  // namespace kx
