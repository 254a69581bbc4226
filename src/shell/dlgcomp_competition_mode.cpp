/*
 * Lets the Competition Mode dialog work directly on the state. The pilot list and the time window
 * take effect as soon as they are read or confirmed, while the mode waits for Accept. Finish comes
 * last and uses listRead_ to decide whether the pilot list is shown.
 */
#include "shell/dlgcomp_competition_mode.h"

#include "analysis/filters.h"
#include "commands/pilot_list_choice.h"
#include "shell/desktop_commands.h"
#include "state/app_state.h"

namespace kx {

CompetitionModeSession::CompetitionModeSession(AppState& state) : state_(state) {}

bool CompetitionModeSession::ModeOnOpen() const { return state_.settings.CompMode != 0; }

std::string CompetitionModeSession::StartText() const {
  const std::string t = FormatCompetitionTime(state_.competition.timeStart);
  return t.empty() ? "No start time" : t;
}

std::string CompetitionModeSession::StopText() const {
  const std::string t = FormatCompetitionTime(state_.competition.timeStop);
  return t.empty() ? "No stop time" : t;
}

std::optional<std::string> CompetitionModeSession::ReadPilotList() {
  // The kx:: is needed: without it the name would find this method itself. A failed read leaves
  // listRead_ as an earlier one set it.
  if (kx::ReadPilotList(state_, std::string()) != 0) return std::nullopt;
  listRead_ = true;
  return std::to_string(state_.pilots.size()) + " pilots";
}

bool CompetitionModeSession::SetCompetitionTime() {
  // The dialog edits a copy, so cancelling leaves both limits untouched.
  CompetitionWindow window{state_.competition.timeStart, state_.competition.timeStop};
  if (!RunCompetitionTimeDialog(state_.ui, window)) return false;
  state_.competition.timeStart = window.start;
  state_.competition.timeStop = window.stop;
  return true;
}

void CompetitionModeSession::Accept(bool mode) {
  // Both copies: the commands read the settings' value, and the settings
  // are written back from the working value when they are stored.
  state_.competition.mode = mode;
  state_.settings.CompMode = mode ? 1 : 0;
}

void CompetitionModeSession::Finish(DesktopWindow& window) {
  window.RefreshTitle();
  if (!listRead_) return;
  // Forced, so the new list is loaded even if this view is already shown. When refused, the status
  // line stays as it was.
  if (ShowView(state_, window, kViewPilotList, true) != 0) return;
  state_.ui.SetStatusLine(std::to_string(state_.pilots.size()) + " pilots registered");
}

}  // namespace kx
