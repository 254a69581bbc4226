#include <optional>

#include "commands/airspace_commands.h"
#include "commands/waypoint_commands.h"
#include "shell/command_table.h"
#include "state/app_state.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_list_ctr.h"
#include "ui/qt/dlg_list_waypoint.h"
#include "ui/qt/main_window.h"

namespace kx {

namespace {

WaypointDialog WaypointDialogOn(DialogContext& context) {
  return [&context](const Waypoint& shown) -> std::optional<Waypoint> {
    WaypointEditDialog dialog(context.state.ui, shown, context.window.UtmDisplay(), &context.window);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Record();
  };
}

// One dialog for every ask of the command, so that it stays open while the
// command checks what OK gave and asks again.
int RunCtrCommand(int commandId, DialogContext& context) {
  CtrEditDialog dialog(&context.window);
  const CtrDialog ask = [&dialog](const CtrDialogInput& shown) { return dialog.Ask(shown); };
  if (commandId == cmd::kNewCtr) return NewCtr(context.state, ask);
  return EditCtr(context.state, context.window.SelectedRows(), ask);
}

}  // namespace

bool HasListDialog(int commandId) {
  switch (commandId) {
    case cmd::kNewWaypoint:
    case cmd::kEditWaypoint:
    case cmd::kNewCtr:
    case cmd::kEditCtr:
      return true;
    default:
      return false;
  }
}

void RunListDialog(int commandId, DialogContext& context) {
  int result = -1;
  switch (commandId) {
    case cmd::kNewWaypoint:
      result = NewWaypoint(context.state, context.window.Memory().waypoint, WaypointDialogOn(context));
      break;
    case cmd::kEditWaypoint:
      result = EditWaypoint(context.state, context.window.SelectedRows(), context.window.Memory().waypoint, WaypointDialogOn(context));
      break;
    case cmd::kNewCtr:
    case cmd::kEditCtr:
      result = RunCtrCommand(commandId, context);
      break;
    default:
      return;
  }
  // An edit keeps the number of rows, which the window's own check after a
  // command would not notice.
  if (result == 0) context.window.LoadView();
}

}  // namespace kx
