/*
 * Prepares the instrument name and DSX settings jobs, and converts a UTC offset between two list
 * positions and seconds. A typed name passes through ReadGpsNameForm before StartGpsNameWrite
 * sends it. The offset functions share one index rule: hour index 0 is +12, and minute index 0 is
 * the half hour.
 */
#include "shell/dlgdev_instruments.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "devices/common/field_text.h"
#include "shell/command_table.h"
#include "state/app_state.h"
#include "ui/guards.h"
#include "ui/settings.h"

namespace kx {

namespace {

constexpr GpsNameDialog kLogItName{cmd::kLogItWriteName, kProtocolLogIt, 9};
// No menu command leads here: FindGpsNameDialog knows only the LogIt entry, so this one is reached
// through GraviterNameDialog.
constexpr GpsNameDialog kGraviterName{-1, kProtocolGraviter, 20};

constexpr const char* kDsxCaption = "Set DSX pilot data";


std::string Cut(const std::string& text, int length) {
  return text.substr(0, std::min(text.size(), static_cast<std::size_t>(length)));
}

}  // namespace

const GpsNameDialog* FindGpsNameDialog(int commandId) {
  return commandId == kLogItName.commandId ? &kLogItName : nullptr;
}

const GpsNameDialog& GraviterNameDialog() { return kGraviterName; }

std::optional<std::string> ReadGpsNameForm(const GpsNameDialog& dialog, const std::string& typed) {
  std::string name = TrimFieldText(Cut(typed, dialog.width));
  if (name.empty()) return std::nullopt;
  // Pads with spaces to the full width: for a width of 9, "Anna" becomes four letters and five
  // spaces.
  name.resize(static_cast<std::size_t>(dialog.width), ' ');
  return name;
}

int RequireGpsNameDialog(AppState& state) { return RequireNotBusy(state.ui, kGpsNameCaption, state.BusyFlag); }

int StartGpsNameWrite(AppState& state, const GpsNameDialog& dialog, std::string name) {
  if (RequireGpsNameDialog(state) != 0) return -1;
  JobRequest request;
  request.accessType = kWriteSettings;
  request.protocolId = dialog.protocolId;
  request.instrumentSettings.pilotName = std::move(name);
  return StartAccessJob(state, std::move(request));
}

std::string UtcOffsetHourItem(int index) { return std::to_string(12 - index); }

std::string UtcOffsetMinuteItem(int index) { return index == 0 ? "30" : "0"; }

int UtcOffsetSeconds(UtcOffsetChoice choice) {
  const int hours = 12 - std::clamp(choice.hourIndex, 0, kUtcOffsetHourCount - 1);
  const int half = choice.minuteIndex == 0 ? 1800 : 0;
  // The half hour moves away from zero. Hour index 15 is -3, so with the half hour it gives -10800
  // - 1800 = -12600.
  return hours < 0 ? hours * 3600 - half : hours * 3600 + half;
}

UtcOffsetChoice UtcOffsetChoiceOf(int seconds) {
  // Division drops the remainder towards zero, and anything from 1800 seconds up counts as the
  // half hour: 20700 gives 5 hours and 2700 left, shown as 5:30. From 13 hours on, the hour stays
  // at 12 without a half.
  const int hours = std::clamp(seconds / 3600, -12, 12);
  const bool half = std::abs(seconds - hours * 3600) >= 1800 && std::abs(seconds) < 13 * 3600;
  return UtcOffsetChoice{12 - hours, half ? 0 : 1};
}

void StoreUtcOffset(Settings& settings, UtcOffsetChoice choice) { settings.UtcOffsetForTN = UtcOffsetSeconds(choice); }

int StartDsxPilotData(AppState& state) {
  if (RequireNotBusy(state.ui, kDsxCaption, state.BusyFlag) != 0) return -1;
  JobRequest request;
  request.accessType = kWriteSettings;
  request.protocolId = kProtocolDsx;
  return StartAccessJob(state, std::move(request));
}

int StartSettingsCommand(AppState& state, int protocolId) {
  // Only DSX is started from here; any other protocol returns -1 without a message.
  return protocolId == kProtocolDsx ? StartDsxPilotData(state) : -1;
}

}  // namespace kx
