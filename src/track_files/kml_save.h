#pragma once
// Saving logbook KML files: the interactive save with its append, the
// unattended writer of the command-line jobs, and writing a flight's document
// to a path for the conversions. Every write goes to a temporary file that is
// renamed into place, so a failure leaves the old file as it was.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/flight_stats.h"
#include "core/track_point.h"
#include "track_files/kml_logbook.h"

namespace kx {

class Ui;
struct Settings;

// Errors that mean a file could not be made at all (as opposed to a failure
// while its bytes went out); the messages tell the two apart.
bool IsFileCreationError(int err);

// The save-file dialog shared by the KML saves: proposed name
// "%d-%02d-%02d_%02d-%02d" of firstTime, filters "<filterName> (*.kml)" and
// "All Files", start folder TrackLogDir (which follows the choice). ".kml" is
// added when the first filter is used and no extension was typed; a name over
// 256 characters gives "Too long file name" titled "Error opening file".
// nothing when cancelled or refused.
std::optional<std::string> AskKmlSavePath(Ui& ui, Settings& settings, std::string_view title,
                                          std::string_view filterName, TrackTime firstTime);

// The interactive save after the statistics dialog: builds the folder, asks
// for the file, creates it new, or on "File already exists" replaces it or
// appends the folder to it. 0 when the file was written (the caller then marks
// the track saved); the failure has been shown otherwise.
int SaveLogbookFile(Ui& ui, Settings& settings, const FlightStats& stats, std::optional<std::string_view> description,
                    std::optional<std::string_view> instrument);

// How a flight's document reaches its path.
enum class KmlFileMode { CreateNew, Replace };

struct KmlFileResult {
  int code = 0;   // 0 written; a kKmlFolder* code; -10 file not written
  int errnum = 0; // the system error when the file was not written (EEXIST: it exists)
};

// Builds head, folder and tail for the flight and writes them to path.
KmlFileResult WriteKmlDocumentFile(const std::string& path, const FlightStats& stats,
                                   std::optional<std::string_view> description,
                                   std::optional<std::string_view> instrument, const KmlFolderOptions& options,
                                   KmlFileMode mode);

// The analysis the unattended writer runs on the record it builds, supplied
// by the caller: the statistics of the flight and the trip optimisation.
struct KmlFlightAnalysis {
  // Fills times, heights, distance, speeds and climbs from count and points.
  std::function<void(FlightStats&)> computeStats;
  // 0, or -1 when its memory could not be had.
  std::function<int(FlightStats&)> optimiseTrip;
};

struct UnattendedKmlInput {
  std::vector<TrackPoint> points;
  bool isSigned = false;
  bool utcTimes = false;
  bool pressureAltitude = false;
  std::optional<std::string> instrument;  // a DeviceDescription; nothing: "unknown"
};

inline constexpr const char* kUnattendedKmlCaption = "Write GoogleEarth file";

// Why an unattended KML write failed: the message, its caption and, for a
// failing file, the system's error number (0 otherwise).
struct UnattendedKmlFailure {
  std::string caption;
  std::string text;
  int errnum = 0;
};

// The writer of the command-line jobs without a word to anybody: 0, or -1
// with failure filled, so each caller says it in its own way.
int WriteUnattendedKmlFile(const Settings& settings, const UnattendedKmlInput& input,
                           const KmlFlightAnalysis& analysis, const std::string& path, KmlFileMode mode,
                           UnattendedKmlFailure& failure);

// The writer of the command-line jobs. Builds its own statistics record,
// describes the flight by its date and writes head, folder and tail to path
// (mode Replace when the caller has settled that the file may be replaced).
// Messages go to ui unless it is null (a silent run). 0 or -1.
int WriteUnattendedKml(Ui* ui, const Settings& settings, const UnattendedKmlInput& input,
                       const KmlFlightAnalysis& analysis, const std::string& path, KmlFileMode mode);

// The same for a job's file name: ".kml" is appended, and an existing file
// is replaced only when overwriting is allowed ("File already exists"
// otherwise). The conversion from IGC uses this, unsigned and with
// pressure altitudes.
int WriteUnattendedKmlForJob(Ui* ui, const Settings& settings, const UnattendedKmlInput& input,
                             const KmlFlightAnalysis& analysis, const std::string& jobFileName,
                             bool overwriteAllowed);

// Fills the statistics record the unattended writer prints. Exposed for the
// callers that build such a record themselves. 0, or -1 when the trip
// optimisation ran out of memory.
int FillUnattendedFlightStats(FlightStats& stats, const UnattendedKmlInput& input,
                              const KmlFlightAnalysis& analysis);

}  // namespace kx
