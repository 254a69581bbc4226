#pragma once
// IGC flight recorder text from track points, with Kestrix's security
// record when the points came straight from a trusted instrument download.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "track_files/igc_security.h"

namespace kx {

// The program version as hundredths (1.23 is 123), for the LXKT trailer.
int KestrixVersionHundredths();

struct IgcWriteOptions {
  int gRecordAllowed = 0;  // the source's GRecordAllowed: only 1 allows a G record
  // Header values; empty leaves the line's prefix alone. Control characters
  // become blanks so a value can never start a record of its own.
  std::string pilot;
  std::string competitionId;
  std::string gliderType;
  std::string gliderId;
  std::string competitionClass;
  std::string site;
  std::string instrumentText;  // the source's DeviceDescription, after the A record
  std::string frSerial;        // appended to the manufacturer code
  CalendarTime downloaded;     // UTC, printed in the second LXKT line
  bool wantG = false;
  bool addEnl = false;         // the ENL extension from the points' depth
  // The organisation's key (IgcSecurityKeyFromSettings); nullptr: built-in.
  const IgcSecurityKey* key = nullptr;
  int programVersion = KestrixVersionHundredths();
};

// The whole file text with CR LF line ends; empty when points is empty.
// The G record is written only when wantG is set and gRecordAllowed is 1.
// Throws std::bad_alloc when the text cannot be held.
std::string WriteIgcText(std::span<const TrackPoint> points, const IgcWriteOptions& options);

// One B record (with its CR LF) for the point, appended to out; ENL adds the
// three ENL digits. Altitudes outside the five-character fields are clamped.
void AppendIgcBRecord(std::string& out, const TrackPoint& point, bool enl);

// Proposed file names from the first fix's time: the long and short IGC
// forms with Kestrix's manufacturer code.
std::string IgcLongName(TrackTime firstFix, std::string_view frSerial, int flightNumber);
std::string IgcShortName(TrackTime firstFix, std::string_view frSerial, int flightNumber);
// The same forms for an instrument's raw IGC text, with its own A record
// codes (the short form has no room for the manufacturer).
std::string RawIgcLongName(TrackTime firstFix, std::string_view manufacturer, std::string_view serial,
                           int flightNumber);

// '1'..'9' for 1..9, 'A'..'Z' for 10..35.
char IgcBase36Digit(int value);

}  // namespace kx
