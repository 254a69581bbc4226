#pragma once
// The three Flymaster dialogs of the Misc menu without their widgets: the
// fields each shows, the checks OK makes on what was typed, and the
// settings job that follows. The window only lays out the fields and
// shows the first error, keeping the dialog open.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "shell/tool_dialogs.h"

namespace kx {

struct AppState;

struct FlymasterField {
  const char* name;   // the widget's object name
  const char* label;  // "&" marks the mnemonic
  int maxLength;
  bool digitsOnly;
};

struct FlymasterDialog {
  int commandId;        // cmd::kFlymasterWriteName ...
  int settingsCommand;  // kFlymasterPilotData, kFlymasterAltitudeAlarm, kFlymasterIds
  const char* title;
  const char* caption;  // of its refusals: busy, a bad field
  const char* note;     // shown under the fields, "" for none
  std::span<const FlymasterField> fields;
};

// The dialog of a Misc, Flymaster item; nullptr for any other command.
const FlymasterDialog* FindFlymasterDialog(int commandId);

// What OK does with the typed texts (in field order; each is cut to its
// field's length, as the field would have taken it): the first error, or
// the settings to write. send is false when OK must close the dialog as
// Cancel does (an alarm altitude of 0).
struct FlymasterFormResult {
  std::optional<ToolError> error;
  bool send = false;
  InstrumentSettings settings;
};
FlymasterFormResult ReadFlymasterForm(const FlymasterDialog& dialog, const std::vector<std::string>& texts);

// Before the dialog opens and again before its job starts: "Busy GPS
// driver" with the dialog's caption while a job runs. 0 or -1.
int RequireFlymasterDialog(AppState& state, const FlymasterDialog& dialog);

// The settings write: a job of its own with no completion, which clears
// BusyFlag itself when it ends. 0 when it runs, -1 after its message.
int StartFlymasterSettings(AppState& state, const FlymasterDialog& dialog, InstrumentSettings settings);

}  // namespace kx
