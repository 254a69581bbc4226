#pragma once
// The values and checks of the IGC dialogs of the File menu (Save log in
// IGC format, Save IGC log from GPS); the commands that use them are in
// commands/igc_commands.h. The dialogs themselves only collect the values.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "track_files/igc_security.h"

namespace kx {

struct Settings;
class Ui;

// Flight numbers as typed: blanks, an optional sign, blanks, decimal digits
// and blanks. The value, or nothing when the text has another form.
std::optional<long> ReadIgcFlightNumber(std::string_view text);

// Leading and trailing blanks removed, every inner run reduced to one blank,
// cut to max bytes (without splitting a UTF-8 sequence).
std::string NormalizeIgcField(std::string_view text, std::size_t max);

// The values of the "IGC File Format" dialog.
struct IgcParameters {
  std::string pilot;
  std::string flightNumber;  // as typed
  std::string frSerial;
  std::string gliderType;
  std::string gliderId;
  std::string site;
  std::string competitionClass;
  bool longName = false;   // "Save with IGC long file name"
  bool shortName = false;  // "Save with IGC short file name"
  bool addEnl = false;     // "Add ENL from trk depth"
};

// The dialog's starting values.
IgcParameters IgcParametersFromSettings(const Settings& settings);
// Once saved, the (normalised) values become the next starting values; a
// dialog save always asks for the security record.
void StoreIgcParameters(const IgcParameters& values, Settings& settings);
// As the dialog reads its fields: normalised and cut to their limits.
IgcParameters NormalizeIgcParameters(const IgcParameters& typed);
// The first failing check's message (shown titled "Checking IGC parameters"),
// or empty when the values may be saved.
std::string CheckIgcParameters(const IgcParameters& normalized);

// What the command did; StayOpen keeps the dialog up for another try.
enum class IgcDialogOutcome { Saved, StayOpen };

// The question about the gathered positions: false when nothing is to be
// written ("No position(s) selected", or Cancel for a single position).
bool ConfirmIgcPositions(Ui& ui, std::size_t count);

// The values of the "Save IGC track log from GPS" dialog.
struct RawIgcSaveParameters {
  std::string flightNumber;
  bool longName = false;
  bool shortName = false;
};
RawIgcSaveParameters RawIgcSaveParametersFromSettings(const Settings& settings);
// The flight number as typed (normalised) and the two name choices, the
// rest of the save mask kept.
void StoreRawIgcSaveParameters(const std::string& flightNumber, bool longName, bool shortName, Settings& settings);
// The message (titled "IGC file parameter check") or empty.
std::string CheckRawIgcParameters(const RawIgcSaveParameters& typed);

}  // namespace kx
