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
struct FileFormat;
struct CommandLineJob;
struct CompetitionState;
struct Settings;
class NotifySink;
class Ui;

// Every "$date" replaced by the date of firstTime as YYYYMMDD. Nothing when
// the result would be longer than a file name may be (259 characters),
// because a cut name would be another file.
std::optional<std::string> ReplaceDateMarker(std::string_view name, TrackTime firstTime);

// The name IGC_LOG gives a flight in a folder: "YYYY-MM-DD-xxx-<id>-NN.igc"
// for an instrument's own IGC text (id: its A record identifier), else
// "YYYY-MM-DD-xkt-000-NN.igc".
std::string IgcFolderFileName(TrackTime date, bool instrumentText, std::string_view identifier, int flightNumber);

// The folder a saving job writes into, as far as the command line settles
// it before the download: the folder of the job's file name (KML_LOG,
// OZI_LOG, MPS_LOG, RD_WPT, RD_GEO_WPT, IGC_LOG with a fixed name), the
// IGC_LOG folder itself, or COMP_DIR, else the competition folder
// (COMP_LOG). Nothing for a job that saves no file, and for a folder
// whose name holds "$date", which only the downloaded flight settles.
std::optional<std::string> JobTargetFolder(const CommandLineJob& job, const CompetitionState& competition);

// Run before a saving job touches the instrument, so that a folder that
// cannot take the file costs a refusal instead of a pilot's flight: the
// folder must exist, be a folder and take a new file. Otherwise the error
// `Cannot save into "<folder>": <reason>` (caption "Unattended job") goes
// to the box, the status line and notify (may be null), and -1 is
// returned; 0 when the job may go on. The waypoint and other track jobs
// call it too once their savers exist.
int CheckJobTargetFolder(AppState& state, NotifySink* notify);

// The name (without folder and extension) under which a rescue keeps the
// flight of a job whose save failed: the name the save would have used.
// For COMP_LOG the file part of competitionBase (the save's base name),
// or of a base name made now when the save ended before it had one; for
// KML_LOG and IGC_LOG the file's name with "$date" replaced, and for an
// IGC_LOG folder the name of flight number 1.
std::string RescueNameForJob(const AppState& state, std::string_view competitionBase);

// The savers below return 0 when the flight is in its file, -1 otherwise,
// after their message (which a hidden run does not show); the message goes
// to *failure too when it is given, for the controlling program. A message
// about a file names it: the message, the path and the system's reason.

// Job 1: the track as a logbook KML file.
int SaveKmlLogForJob(AppState& state, std::string* failure = nullptr);

// Job 3: the track as an IGC file, the instrument's own text where it
// delivers one; a folder name ("…/" or "…\") gets the first free flight
// number of the day.
int SaveIgcLogForJob(AppState& state, std::string* failure = nullptr);

// Jobs 2 (OZI_LOG, RD_LOG) and 4 (MPS_LOG): the track through the writer of
// the registry row the job saves with ("plt", "mps"), under the same rules
// as the logbook KML of job 1. 0 when written, -1 otherwise.
int SaveOziLogForJob(AppState& state, std::string* failure = nullptr);
int SaveMpsLogForJob(AppState& state, std::string* failure = nullptr);
// The common steps of those savers with the given row's writer.
int SaveTrackLogForJob(AppState& state, const FileFormat& format, std::string* failure = nullptr);

// The registry row a track-saving job writes with (job 2: "plt", job 4:
// "mps"); nullptr when the program has no writer for it yet, and the job
// is refused before any instrument is asked.
const char* TrackSaverFormat(int jobKind);
bool TrackSaverAvailable(int jobKind);

// Job 10: reads the track file the job names with the registry row its
// extension (and content) picks and installs it. 0 when read, -1 otherwise.
int OpenTrackFileForJob(AppState& state);

// Job 16: checks the hash of the logbook file the job names. The exit code
// of the check: 1 for a valid hash, else 0.
int CheckKmlForJob(AppState& state);

// Job 8: NAME.igc to NAME.kml, not signed, with pressure altitudes; an
// existing NAME.kml is replaced only with OVERWRITE. The exit code: 0 when
// written, 1 when not.
int ConvertIgcToKml(const CommandLineJob& job, Ui& ui, const Settings& settings);

// Job 9: NAME.dat (an old logbook file, read by the registry row "dat") to
// NAME.kml, with the reader's UTC flag; otherwise as job 8. Until the
// program has that reader it says so and fails.
int ConvertDatToKml(const CommandLineJob& job, Ui& ui, const Settings& settings);

}  // namespace kx
