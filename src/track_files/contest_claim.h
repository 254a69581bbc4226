#pragma once
// The contest's upload file: one query-string line with the pilot's data and
// the claimed flight, optionally followed by the whole IGC log, and the
// checks the pilot's data must pass before it is written.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/contest.h"
#include "core/track_log.h"
#include "core/track_point.h"
#include "track_files/igc_security.h"

namespace kx {

struct Settings;
class Ui;

struct OlcClass {
  int number;        // written as klasse
  const char* text;  // shown, and kept in OlcGliderClass
};
// "Flexible wing" (1) to "Paraglider (tandem)" (5).
std::span<const OlcClass> OlcClasses();

struct OlcRegion {
  const char* code;  // written as region; empty for the first row
  const char* text;  // shown
};
// The 38 rows of the region list, "   Unknown" first.
std::span<const OlcRegion> OlcRegions();

// The source of positions taken from the track log: its instrument, its
// download time and whether it may be signed.
OlcSource OlcSourceOfTrackLog(const TrackSource& source);

// The source of positions decoded from a stored raw IGC text: the positions
// and the A record's codes, or the decoder's message (positions empty).
std::string OlcPositionsFromIgcBuffer(std::string_view rawIgc, std::vector<TrackPoint>& positions,
                                      OlcSource& source);

// The fields of the window, as typed or taken from the settings.
struct OlcUserData {
  std::string firstName;
  std::string lastName;
  std::string birthDate;  // DD.MM.YY
  int classNumber = 1;    // a number of OlcClasses(); another is a combo box read error
  std::string gliderType;
  std::string callSign;   // may be empty
  std::string startPlace;
  std::string regionCode;    // a code of OlcRegions(); another is a combo box read error
  std::string flightNumber = "1";  // as typed; 1 to 35
  bool longFileName = false;       // "Long file&name"
  bool addEnl = false;             // "Add ENL from track depth"
};

// The fields as the window fills them when it opens: the class whose text
// and the region whose code equal the setting, else the first row; the
// flight number "1".
OlcUserData OlcUserDataFromSettings(const Settings& settings);
// What a save that passed the checks writes back.
void StoreOlcUserData(const OlcUserData& data, Settings& settings);

inline constexpr char kOlcUserCaption[] = "User information input";

// The checks of a save, in order; the first failing one's message (shown
// titled kOlcUserCaption), or empty. On success the birth date is rewritten
// in its two-digit form and *flightNumber (when given) holds the number.
std::string CheckOlcUserData(OlcUserData& data, int* flightNumber = nullptr);

// Letters, digits and ! $ ( ) * + , - . _ stay; every other byte becomes
// "%" and two upper-case hexadecimal digits. '&' is encoded too: it would
// end the value and start a field of its own in the query string.
std::string EncodeOlcValue(std::string_view text);

// The IGC file name the claim names (without extension), from the date of
// the first analysed position. In the short forms month, day and flight
// number are one character each (1-9, then A, B, ...).
std::string OlcIgcFileName(const OlcSource& source, TrackTime firstPosition, int flightNumber, bool longName);

// The claim file's text: the query string and, with withIgc, "&IGCigcIGC="
// and the IGC text (the stored raw text unchanged for the IGC buffer source,
// otherwise the IGC writer's text of the points, signed when the source
// allows it). Throws std::bad_alloc when the text cannot be held.
struct OlcFileText {
  std::string text;
  bool securityRecord = false;  // the appended text is the writer's and carries its G record
};
OlcFileText MakeOlcFileText(std::span<const TrackPoint> points, const OlcClaim& claim, const OlcUserData& checked,
                            int flightNumber, const OlcSource& source, bool withIgc, const IgcSecurityKey* key);

// The information after a written file: "File written", or "File written.
// NO security record" when the IGC writer's text went without its record.
std::string OlcWrittenText(const OlcSource& source, bool withIgc, bool securityRecord);

// The two save buttons ("&Save" and "&Save with IGC"): nothing while the
// search is halted or unfinished; then the checks, the settings from the
// fields, the save dialog in OlcDir proposing the IGC file name (".olc"
// added), the overwrite question, the file and its message ("Save OLC
// data"). True when the file was written.
bool WriteOlcFile(Ui& ui, Settings& settings, const OlcSession& session, const OlcUserData& typed, bool withIgc);

}  // namespace kx
