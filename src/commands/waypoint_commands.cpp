/*
 * Edits the waypoint list in AppState and starts the jobs that send waypoints or a pilot's
 * identity to an instrument. Each command runs its guard first and changes the list or starts a
 * job only after the dialogs have been accepted. Selected rows come from outside, so the code here
 * that uses them as indexes tests them against the list size. Both uploads end in
 * StartWaypointUpload, which takes over the finished list of items.
 */
#include "commands/waypoint_commands.h"

#include <cerrno>
#include <new>
#include <vector>

#include "access/access_job.h"
#include "commands/pilot_list_choice.h"
#include "commands/waypoint_install.h"
#include "ui/guards.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

// The refusals shared by Edit and Delete.
int RequireSelectedWaypoint(AppState& state, std::span<const int> selectedRows, std::string_view caption) {
  if (RequireView(state.ui, caption, state.viewMode, kViewWaypoints, state.BusyFlag) != 0) return -1;
  if (state.waypoints.empty()) {
    state.ui.ShowError("No waypoints in list", caption);
    return -1;
  }
  int first = -1;
  for (int row : selectedRows) {
    // Picks the lowest valid row whatever the order of the selection: with 6 waypoints, {7, 5, 2}
    // gives 2, because 7 is out of range.
    if (row >= 0 && static_cast<std::size_t>(row) < state.waypoints.size() && (first < 0 || row < first)) first = row;
  }
  if (first < 0) state.ui.ShowError("No waypoint selected", caption);
  return first;
}

}  // namespace

int NewWaypoint(AppState& state, WaypointDialogMemory& memory, const WaypointDialog& dialog) {
  constexpr const char* kCaption = "New waypoint";
  if (RequireNotBusy(state.ui, kCaption, state.BusyFlag) != 0) return -1;
  Waypoint shown;
  shown.latitude = memory.position.lat;
  shown.longitude = memory.position.lon;
  shown.time = state.clock.UtcTrackTime();
  shown.type = kWaypointPoint;
  const std::optional<Waypoint> record = dialog(shown);
  if (!record) return -1;
  // Stored before the insert, so the position is remembered even when the insert is refused.
  memory.position = {record->latitude, record->longitude};
  if (InsertWaypoint(state.ui, state.waypoints, *record) != 0) return -1;
  // The view changes only after a successful insert, so a cancelled dialog leaves the user where
  // they were.
  state.viewMode = kViewWaypoints;
  return 0;
}

int EditWaypoint(AppState& state, std::span<const int> selectedRows, WaypointDialogMemory& memory,
                 const WaypointDialog& dialog) {
  const int row = RequireSelectedWaypoint(state, selectedRows, "Edit waypoint");
  if (row < 0) return -1;
  const std::optional<Waypoint> record = dialog(state.waypoints[static_cast<std::size_t>(row)]);
  if (!record) return -1;
  memory.position = {record->latitude, record->longitude};
  state.waypoints[static_cast<std::size_t>(row)] = *record;
  return 0;
}

int DeleteSelectedWaypoints(AppState& state, std::span<const int> selectedRows) {
  if (RequireSelectedWaypoint(state, selectedRows, "Delete waypoint(s)") < 0) return -1;
  // Marking the rows first makes the order of the selection irrelevant and lets a row named twice
  // count once.
  std::vector<bool> remove(state.waypoints.size(), false);
  for (int row : selectedRows) {
    if (row >= 0 && static_cast<std::size_t>(row) < remove.size()) remove[static_cast<std::size_t>(row)] = true;
  }
  // Moves the survivors forward in place. kept never passes i, so no unread record is overwritten:
  // removing rows 1 and 3 from A B C D E leaves A C E, with kept 3 and 2 returned.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < state.waypoints.size(); ++i) {
    if (!remove[i]) state.waypoints[kept++] = state.waypoints[i];
  }
  const int removed = static_cast<int>(state.waypoints.size() - kept);
  state.waypoints.resize(kept);
  return removed;
}

int UploadWaypoints(AppState& state, std::span<const int> selectedRows, int protocolId, int nameMode, int variant) {
  constexpr const char* kCaption = "Upload waypoints";
  if (RequireView(state.ui, kCaption, state.viewMode, kViewWaypoints, state.BusyFlag) != 0) return -1;
  // This protocol is sent plain names whatever nameMode says, and the job gets variant in the
  // place of the name mode.
  const bool digifly = protocolId == kProtocolDigiflyAir;
  WaypointList items;
  if (CollectSelectedWaypoints(state.ui, state.waypoints, selectedRows, digifly ? kNamePlain : nameMode, items) < 0) {
    return -1;
  }
  std::optional<UploadPilotChoice> choice;
  // The pilot is asked for only in competition mode; otherwise choice stays empty and is passed on
  // that way.
  if (state.settings.CompMode) {
    SelectedPilot none;
    choice = SelectUploadPilot(state, CurrentPilotIds(state, none));
    if (!choice) return -1;
    const WaypointList identity =
        MakeIdentityWaypoints(choice->competitionId, choice->civlId, choice->withNnn, state.clock.UtcTrackTime());
    try {
      items.insert(items.end(), identity.begin(), identity.end());
    } catch (const std::bad_alloc&) {
      state.ui.ShowSystemError("Waypoint memory allocation", ENOMEM);
      return -1;
    }
  }
  // Checked after the identity waypoints were added, so in competition mode they can be sent
  // without any selected waypoint.
  if (items.empty()) {
    state.ui.ShowError("No waypoints selected", kCaption);
    return -1;
  }
  return StartWaypointUpload(state, std::move(items), protocolId, digifly ? variant : nameMode, std::move(choice));
}

// An id counts as known from 0 upwards, and one of the two is enough.
bool OffersPilotIdUpload(int protocolId, bool identityFound, std::int32_t competitionId, std::int32_t civlId) {
  return !identityFound && (competitionId >= 0 || civlId >= 0) && TakesPilotIdUpload(protocolId);
}

std::string PilotIdOfferQuestion(const UploadPilotChoice& choice) {
  std::string question = std::string(kNoPilotIdText) + " Upload";
  // Only known ids are named: COMPID 12 with a CIVLID of -1 and no name ends in "Upload COMPID 12
  // ?".
  if (choice.competitionId >= 0) question += " COMPID " + std::to_string(choice.competitionId);
  if (choice.civlId >= 0) question += " CIVLID " + std::to_string(choice.civlId);
  if (!choice.name.empty()) question += " (" + choice.name + ")";
  return question + " ?";
}

int UploadPilotId(AppState& state, int protocolId, const UploadPilotChoice& choice) {
  if (RequireNotBusy(state.ui, "Upload pilot ID", state.BusyFlag) != 0) return -1;
  bool confirmed = false;
  // A Ui with the special dialog gets the ids as a form; any other gets the same offer as a single
  // question. Both ways only set confirmed, so the upload below is shared.
  if (state.ui.HasFormDialog(ChoiceKind::PilotIdOffer)) {
    PilotIdOfferForm form;
    form.choice = choice;
    // Falls back to the device model when there is no description to show.
    form.product = state.source.DeviceDescription.empty() ? state.source.DeviceModel : state.source.DeviceDescription;
    ChoiceRequest request;
    request.caption = kNoPilotIdCaption;
    request.prompt = std::string(kNoPilotIdText) + "\n" + kNoPilotIdQuestion;
    request.items = {"OK"};
    request.preselected = {0};
    request.kind = ChoiceKind::PilotIdOffer;
    // The request only points to the form, so form must live until AskChoice has returned.
    request.form = &form;
    confirmed = !state.ui.AskChoice(request).empty();
  } else {
    confirmed = state.ui.AskOkCancel(PilotIdOfferQuestion(choice), kNoPilotIdCaption, kIdCancel) == kIdOk;
  }
  if (!confirmed) return -1;
  WaypointList items =
      MakeIdentityWaypoints(choice.competitionId, choice.civlId, choice.withNnn, state.clock.UtcTrackTime());
  // With no identity waypoints to send, the command ends without a message and no job is started.
  if (items.empty()) return -1;
  return StartWaypointUpload(state, std::move(items), protocolId, kNamePlain, choice);
}

}  // namespace kx
