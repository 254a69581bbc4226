/*
 * Describes the Flymaster dialogs as a table and turns what was typed into a settings job.
 * FindFlymasterDialog gives the table entry, ReadFlymasterForm checks the texts against it, and
 * StartFlymasterSettings sends the resulting settings. The entry's settingsCommand ties these
 * together: it selects the checks and also goes to the job as its value.
 */
#include "shell/dlgdev_flymaster.h"

#include <algorithm>
#include <utility>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "core/int_text.h"
#include "devices/flymaster/flymaster_settings.h"
#include "shell/command_table.h"
#include "state/app_state.h"
#include "ui/guards.h"

namespace kx {

namespace {

constexpr const char* kDataCaption = "Set Flymaster data";
constexpr const char* kIdsCaption = "Set Flymaster IDs";
// Anything above this is beyond what the instruments take.
constexpr int kHighestAlarm = 11000;

// The order of the fields matters: ReadFlymasterForm takes the texts by index, so a field moved
// here would land in another setting. The same holds for kIdFields.
constexpr FlymasterField kNameFields[] = {
    {"PilotName", "&Pilot name", 14, false},
    {"CompNumber", "&Comp. number", 7, true},
    {"GliderBrand", "Glider &brand", 14, false},
    {"GliderModel", "Glider &model", 14, false},
};
constexpr FlymasterField kAlarmFields[] = {
    {"Altitude", "&Altitude (m)", 19, false},
};
constexpr FlymasterField kIdFields[] = {
    {"PilotName", "&Pilot name", 14, false},
    {"CompId", "C&OMP ID", 7, true},
    {"CivlId", "C&IVL ID", 7, true},
};

// The entries and the field arrays they refer to last as long as the program, so a pointer from
// FindFlymasterDialog stays valid.
const FlymasterDialog kDialogs[] = {
    {cmd::kFlymasterWriteName, kFlymasterPilotData, "Set Flymaster Name", kDataCaption, "Blank fields are not sent",
     kNameFields},
    {cmd::kFlymasterAltitudeAlarm, kFlymasterAltitudeAlarm, "Set Flymaster altitude alarm", kDataCaption,
     "Available from firmware version 1.21", kAlarmFields},
    {cmd::kFlymasterWriteIds, kFlymasterIds, "Set Flymaster IDs", kIdsCaption, "", kIdFields},
};

// What the field would have taken of the text.
std::string Cut(const std::string& text, const FlymasterField& field) {
  return text.substr(0, std::min(text.size(), static_cast<std::size_t>(field.maxLength)));
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Spaces are allowed around the digits but not between them: " 123 " passes, "12 3" does not. An
// empty text or one of spaces only fails.
bool AllDigits(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  if (first == std::string_view::npos) return false;
  for (std::size_t i = first; i <= last; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

FlymasterFormResult Fail(std::string text, const char* caption) {
  FlymasterFormResult r;
  r.error = ToolError{std::move(text), caption};
  return r;
}

}  // namespace

const FlymasterDialog* FindFlymasterDialog(int commandId) {
  for (const FlymasterDialog& d : kDialogs)
    if (d.commandId == commandId) return &d;
  return nullptr;
}

FlymasterFormResult ReadFlymasterForm(const FlymasterDialog& dialog, const std::vector<std::string>& typed) {
  std::vector<std::string> t;
  // Gives exactly one text per field: missing ones become empty and extra ones are dropped. The
  // fixed indexes below rely on this.
  for (std::size_t i = 0; i < dialog.fields.size(); ++i)
    t.push_back(i < typed.size() ? Cut(typed[i], dialog.fields[i]) : std::string());
  FlymasterFormResult r;
  InstrumentSettings& s = r.settings;
  switch (dialog.settingsCommand) {
    case kFlymasterAltitudeAlarm: {
      if (Blank(t[0])) return Fail("Missing input", dialog.caption);
      const std::optional<std::int32_t> metres = ParseUnsignedInt(t[0]);
      // Digits past the range of a number are an altitude too, only too high.
      if (!metres && !AllDigits(t[0])) return Fail("Bad input format", dialog.caption);
      // An empty metres must be tested before it is read. With no parsed number, "99999999999" is
      // all digits and ends here as too high, while "12a" has already been refused as bad format.
      // 11000 still passes, 11001 does not.
      if (!metres || *metres > kHighestAlarm) return Fail("Altitude too high", dialog.caption);
      s.altitudeAlarm = *metres;
      // An altitude of 0 is no error, but nothing is sent for it.
      r.send = *metres != 0;
      return r;
    }
    case kFlymasterIds:
      // Only the name is tested for '*'; the two ID fields are marked digitsOnly.
      if (t[0].find('*') != std::string::npos) return Fail("Pilot name contains '*'", dialog.caption);
      s.pilotName = t[0];
      s.competitionId = t[1];
      s.civlId = t[2];
      r.send = true;
      return r;
    // Expects the four fields of kNameFields, and what[] must keep their order so that the message
    // names the right one. Blank fields pass as empty texts, and the first field with a '*' is the
    // one reported.
    default: {
      const char* what[] = {"Pilot name", "Comp. number", "Glider brand", "Glider model"};
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].find('*') != std::string::npos) return Fail(std::string(what[i]) + " contains '*'", dialog.caption);
      }
      s.pilotName = t[0];
      s.competitionNumber = t[1];
      s.gliderBrand = t[2];
      s.gliderModel = t[3];
      r.send = true;
      return r;
    }
  }
}

int RequireFlymasterDialog(AppState& state, const FlymasterDialog& dialog) {
  return RequireNotBusy(state.ui, dialog.caption, state.BusyFlag);
}

int StartFlymasterSettings(AppState& state, const FlymasterDialog& dialog, InstrumentSettings settings) {
  // Checked again because a job may have started while the dialog was open.
  if (RequireFlymasterDialog(state, dialog) != 0) return -1;
  JobRequest request;
  request.accessType = kWriteSettings;
  request.protocolId = kProtocolFlymaster;
  request.value = dialog.settingsCommand;
  request.instrumentSettings = std::move(settings);
  return StartAccessJob(state, std::move(request));
}

}  // namespace kx
