#pragma once
// The instrument dialogs of the Misc menu beside the Flymaster ones, without
// their widgets: the owner name of a LogIt (and of a Graviter, which no
// command offers yet), the Top Navigator's UTC offset and the DSX pilot
// data. Each gives the texts the window shows, what OK makes of what was
// typed, and the job that follows.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/access_job.h"

namespace kx {

struct AppState;
struct Settings;

// "Write GPS name": one field, the name sent padded with blanks to width.
struct GpsNameDialog {
  int commandId;  // cmd::kLogItWriteName; -1 for a dialog no command opens
  int protocolId;
  int width;      // the field's length and the length of the name sent
};
inline constexpr const char* kGpsNameTitle = "Write GPS name";
inline constexpr const char* kGpsNamePrompt = "Fill in the name:";
inline constexpr const char* kGpsNameCaption = "Write owner name";

// The dialog of a command; nullptr for any other.
const GpsNameDialog* FindGpsNameDialog(int commandId);
// The Graviter's: the routine is there, no menu item starts it.
const GpsNameDialog& GraviterNameDialog();

// What OK makes of the typed text (cut to the field's width first, as the
// field would have taken it): the trimmed name padded to the width, or
// nothing when it is empty after trimming, which counts as Cancel.
std::optional<std::string> ReadGpsNameForm(const GpsNameDialog& dialog, const std::string& typed);

// Before the dialog opens and again before its job starts: "Busy GPS
// driver" titled "Write owner name" while a job runs. 0 or -1.
int RequireGpsNameDialog(AppState& state);

// The name write: a job of its own that ends itself (no completion).
// 0 when it runs, -1 after its message.
int StartGpsNameWrite(AppState& state, const GpsNameDialog& dialog, std::string name);

// "Set UTC offset for TN": an "Hours" list from 12 down to -12 and a
// "Mins." list of "30" and "0".
inline constexpr const char* kUtcOffsetTitle = "Set UTC offset for TN";
inline constexpr const char* kUtcOffsetText =
    "Set the difference between the local time and UTC. Only used for the Top Navigator. Positive values means "
    "local time is ahead of UTC time.";
inline constexpr int kUtcOffsetHourCount = 25;
inline constexpr int kUtcOffsetMinuteCount = 2;
std::string UtcOffsetHourItem(int index);    // "12" ... "0" ... "-12"
std::string UtcOffsetMinuteItem(int index);  // "30", "0"

struct UtcOffsetChoice {
  int hourIndex = 12;  // "0"
  int minuteIndex = 1;  // "0"
};
// The seconds of a choice: the hours and the half hour with the hours'
// sign; at hour 0 the half hour counts ahead of UTC.
int UtcOffsetSeconds(UtcOffsetChoice choice);
// Where the lists open for a stored value; a value outside the lists opens
// on the nearest hour they hold.
UtcOffsetChoice UtcOffsetChoiceOf(int seconds);
// OK: stores the choice in UtcOffsetForTN.
void StoreUtcOffset(Settings& settings, UtcOffsetChoice choice);

// Write DSX pilot data: the routine reads the fields and shows the dialog
// itself. "Busy GPS driver" titled "Set DSX pilot data" while a job runs.
int StartDsxPilotData(AppState& state);

// The write-settings job of a command row (the DSX pilot data); -1 for a
// protocol without such a starter.
int StartSettingsCommand(AppState& state, int protocolId);

}  // namespace kx
