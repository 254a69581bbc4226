#pragma once
// What an unattended job does with the track it downloaded: the logbook
// KML file of KML_LOG and the IGC file of IGC_LOG, under the name the
// command line gave; and the file jobs that need no instrument: opening a
// track file (LOGFILE), checking a logbook file's hash (CHKKML) and the
// IGC-to-KML conversion (IGC2KML).
//
// A download the controlling program cannot find afterwards is lost. A
// saver that writes nothing, because its file exists (no OVERWRITE and a
// hidden run, or the overwrite question declined) or because writing
// failed, therefore fails: the job ends with "Transfer completed (error)"
// and exit code 1, and the existing file stays as it was.
#include <optional>
#include <string>
#include <string_view>

#include "core/track_point.h"

namespace kx {

struct AppState;
struct CommandLineJob;
struct Settings;
class Ui;

// Every "$date" replaced by the date of firstTime as YYYYMMDD. Nothing when
// the result would be longer than a file name may be (259 characters),
// because a cut name would be another file.
std::optional<std::string> ReplaceDateMarker(std::string_view name, TrackTime firstTime);

// The name IGC_LOG gives a flight in a folder: "YYYY-MM-DD-xxx-<id>-NN.igc"
// for an instrument's own IGC text (id: its A record identifier), else
// "YYYY-MM-DD-xkt-000-NN.igc".
std::string IgcFolderFileName(TrackTime date, bool instrumentText, std::string_view identifier, int flightNumber);

// Job 1: the track as a logbook KML file. 0 when written, -1 otherwise
// (after its message, which a hidden run does not show).
int SaveKmlLogForJob(AppState& state);

// Job 3: the track as an IGC file, the instrument's own text where it
// delivers one; a folder name ("…/" or "…\") gets the first free flight
// number of the day. 0 when written, -1 otherwise.
int SaveIgcLogForJob(AppState& state);

// Job 10: reads the track file the job names with the reader its extension
// picks and installs it. 0 when read, -1 otherwise.
int OpenTrackFileForJob(AppState& state);

// Job 16: checks the hash of the logbook file the job names. The exit code
// of the check: 1 for a valid hash, else 0.
int CheckKmlForJob(AppState& state);

// Job 8: NAME.igc to NAME.kml, not signed, with pressure altitudes; an
// existing NAME.kml is replaced only with OVERWRITE. The exit code: 0 when
// written, 1 when not.
int ConvertIgcToKml(const CommandLineJob& job, Ui& ui, const Settings& settings);

}  // namespace kx
