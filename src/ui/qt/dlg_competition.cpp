/*
 * Gives the competition mode and the IGC save from the GPS their dialogs. Both ids stand in the
 * check and in the switch, and one found only in the check would open nothing.
 */
#include "shell/command_table.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/dlg_competition_mode.h"
#include "ui/qt/dlg_competition_raw_igc.h"
#include "ui/qt/main_window.h"

namespace kx {

bool HasCompetitionDialog(int commandId) {
  return commandId == cmd::kCompetitionMode || commandId == cmd::kSaveIgcFromGps;
}

void RunCompetitionDialog(int commandId, DialogContext& context) {
  switch (commandId) {
    case cmd::kCompetitionMode:
      RunCompetitionModeDialog(context.state, context.window, &context.window);
      break;
    case cmd::kSaveIgcFromGps:
      RunRawIgcDialog(context.state, &context.window);
      break;
    default:
      break;
  }
}

}  // namespace kx
