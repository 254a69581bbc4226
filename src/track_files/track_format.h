#pragma once
// The one shape of every track file reader and writer: a reader takes the
// whole text and gives the points with the reader's flags, or its error
// text; a writer takes the points and its options and gives the whole text.
// The dispatcher, the batch conversion, the command line and the menus call
// the same pair through the registry of formats (formats/file_formats.h).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/track_point.h"

namespace kx {

class Ui;

// The values of an IGC file's H records, where a format carries them, so a
// conversion keeps the pilot and the glider.
struct TrackHeaderValues {
  std::string pilot;
  std::string competitionId;
  std::string gliderType;
  std::string gliderId;
  std::string competitionClass;
  std::string site;
  bool empty() const {
    return pilot.empty() && competitionId.empty() && gliderType.empty() && gliderId.empty() &&
           competitionClass.empty() && site.empty();
  }
};

// A track file as read. On failure points is empty and error (with its
// caption) says why; a choice the person cancelled sets cancelled and
// leaves error empty.
struct TrackFileRead {
  std::vector<TrackPoint> points;
  bool signatureOk = false;          // the file's own signature or hash held
  bool timesAreUtc = false;
  bool hasPressureAltitude = false;
  TrackHeaderValues header;
  std::string error;
  std::string caption;
  bool cancelled = false;
  std::string note;                  // said on the status line (the first of several tracks was taken)
};

// What a reader may need besides the text. chooseTrack picks one of several
// tracks or segments ("Select one of these tracks"): it gets one line per
// track and returns the index, or -1 for Cancel. Without it (no person to
// ask) the first is taken and the reader says so in note.
struct TrackReadContext {
  Ui* ui = nullptr;                  // for the questions a Part lets a reader ask; may be null
  std::function<int(const std::vector<std::string>& lines)> chooseTrack;
  std::string kmlSalt;               // the logbook hash salt (KmlHashSalt of the settings)
  CalendarTime now;                  // the moment of reading, UTC
  std::int32_t utcOffsetForTN = 0;   // UtcOffsetForTN: local time minus UTC of Top Navigator logs
};

// The computed columns a CSV track file may add (the Csv* settings): the
// CSV writer is the one writer whose output the settings shape, so they
// travel with every write rather than the writer reading the settings.
struct CsvColumns {
  bool absTime = false;      // CsvAbsTime
  bool relTime = false;      // CsvRelTime
  bool relDist = false;      // CsvRelDist
  bool accDist = false;      // CsvAccDist
  int bearingSeconds = 0;    // CsvBearing; 0: no column
  bool bearing400 = false;   // Csv400deg
  int speedSeconds = 0;      // CsvSpeed; 0: no column
  int varioSeconds = 0;      // CsvVario; 0: no column
};

struct TrackWriteContext {
  CalendarTime now;                  // UTC: download stamps and metadata times
  TrackHeaderValues header;          // written where the format has room for them
  CsvColumns csv;                    // the CSV writer's extra columns; none by default
};

// Throws std::bad_alloc when the text cannot be held.
using TrackReader = TrackFileRead (*)(std::string_view text, const TrackReadContext& context);
using TrackWriter = std::string (*)(std::span<const TrackPoint> points, const TrackWriteContext& context);

}  // namespace kx
