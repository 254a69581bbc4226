#pragma once
// The IGC commands of the File menu as logic a dialog (or a test) drives:
// Save log in IGC format, Save IGC log from GPS and Verify IGC log from
// Kestrix. The dialogs themselves only collect the values below.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "track_files/igc_security.h"

namespace kx {

struct AppState;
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
// As the dialog reads its fields: normalised and cut to their limits.
IgcParameters NormalizeIgcParameters(const IgcParameters& typed);
// The first failing check's message (shown titled "Checking IGC parameters"),
// or empty when the values may be saved.
std::string CheckIgcParameters(const IgcParameters& normalized);

// What the command did; StayOpen keeps the dialog up for another try.
enum class IgcDialogOutcome { Saved, StayOpen };

// The guard before the dialog: false (after its message, or silently for an
// empty track log) when the command cannot run now.
bool CanSaveIgcLog(AppState& state);
// The question about the gathered positions: false when nothing is to be
// written ("No position(s) selected", or Cancel for a single position).
bool ConfirmIgcPositions(Ui& ui, std::size_t count);

// Save in the dialog: checks the values, proposes the file name, asks for
// the file (an existing one is replaced only after the overwrite question),
// writes the signed text and, once written, remembers the values.
IgcDialogOutcome SaveIgcLogFile(AppState& state, std::span<const TrackPoint> points, const IgcParameters& typed);

// The values of the "Save IGC track log from GPS" dialog.
struct RawIgcSaveParameters {
  std::string flightNumber;
  bool longName = false;
  bool shortName = false;
};
RawIgcSaveParameters RawIgcSaveParametersFromSettings(const Settings& settings);
// The message (titled "IGC file parameter check") or empty.
std::string CheckRawIgcParameters(const RawIgcSaveParameters& typed);

// The guard before the dialog: "No raw IGC log stored" when there is none.
bool CanSaveRawIgcLog(AppState& state);
// Save in the dialog: writes the stored text unchanged.
IgcDialogOutcome SaveRawIgcLog(AppState& state, const RawIgcSaveParameters& typed);

// Verify IGC log from Kestrix: asks for a file and shows the result. The
// track log is not touched. Nothing when cancelled or unreadable.
std::optional<IgcSecurityCheck> VerifyIgcLogFile(AppState& state);

}  // namespace kx
