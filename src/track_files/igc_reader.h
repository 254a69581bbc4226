#pragma once
// IGC text to track points, and the IGC track file reader built on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_log.h"
#include "core/track_point.h"

namespace kx {

class Ui;

// ParseIgcBRecord's codes, first failing check first.
enum IgcBRecordError : int {
  kIgcBadHour = -1,
  kIgcHourRange = -2,
  kIgcBadMinute = -3,
  kIgcMinuteRange = -4,
  kIgcBadSecond = -5,
  kIgcSecondRange = -6,
  kIgcBadLatDegrees = -7,
  kIgcLatDegreesRange = -8,
  kIgcBadLatMinutes = -9,
  kIgcLatMinutesRange = -10,
  kIgcBadNorthSouth = -11,
  kIgcBadLonDegrees = -12,
  kIgcLonDegreesRange = -13,
  kIgcBadLonMinutes = -14,
  kIgcLonMinutesRange = -15,
  kIgcBadEastWest = -16,
  kIgcNoValidity = -17,
  kIgcBadAltitude = -18,
};

// The characters after "HFDTE": "DDMMYY", or "DATE:DDMMYY" with an optional
// ",NN" flight number as current recorders write it. The start of that day
// (UTC) as a TrackTime, or -1.
std::int64_t ParseIgcDate(std::string_view afterHfdte);

// The characters after a B record's 'B'. Fills time with the time of day
// (seconds since midnight), the position in semicircles, pressureAltitude in
// metres and altitude in decimetres; flags and depth become 0. Returns 0 or
// one of the codes above. Extensions after the GNSS altitude are ignored.
int ParseIgcBRecord(std::string_view afterB, TrackPoint& point);

struct IgcParse {
  std::vector<TrackPoint> points;  // START set on the first point only
  std::string manufacturer;        // A record, 3 characters
  std::string serial;              // A record, 3 characters ("000" when absent)
  std::string error;               // set exactly when points is empty
};

// Lines may end in CR LF, LF or CR CR LF; a last line without LF counts.
// Characters beyond the 80th of a line are dropped. Fixes crossing midnight
// (a step back of an hour or more) move to the next day.
IgcParse ParseIgcText(std::string_view text);

// The IGC reader as the track file dispatcher and the converter use it:
// points plus the reader's flags, or its error text.
struct IgcTrackRead {
  std::vector<TrackPoint> points;
  bool signatureVerified = false;
  bool timesAreUtc = false;
  bool hasPressureAltitude = true;
  // A copy of the file's text. The installer hands it over after the old
  // track log is cleared when the file's points replace the track log, and
  // drops it when they are appended: a stored buffer always holds the whole
  // track that "Save IGC log from GPS" would write.
  RawIgcBuffer raw;
  std::string error;  // set exactly when points is empty
};
IgcTrackRead ReadIgcTrack(std::string_view text);

// The same, showing a failure titled "Reading IGC log file"; nothing on failure.
std::optional<IgcTrackRead> ReadIgcTrack(std::string_view text, Ui& ui);

// The IGC file of an unattended job: the job's file name with ".igc"
// appended, read whole and parsed, failures shown with their captions.
std::optional<IgcTrackRead> ReadIgcFileForJob(const std::string& jobFileName, Ui& ui);

}  // namespace kx
