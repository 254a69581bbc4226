/*
 * Sends a window command to the dialog that handles it by walking one table of function pairs. The
 * check and the run read the same table, so a group added there takes part in both.
 */
#include "ui/qt/dialogs.h"

#include "ui/qt/dlg_ftp.h"

namespace kx {

namespace {

struct Group {
  bool (*has)(int);
  void (*run)(int, DialogContext&);
};

// The first group that has the command gets it, and the later ones are not asked.
constexpr Group kGroups[] = {
    {HasToolDialog, RunToolDialog},         {HasListDialog, RunListDialog},
    {HasAnalysisDialog, RunAnalysisDialog}, {HasGraphDialog, RunGraphDialog},
    {HasCompetitionDialog, RunCompetitionDialog}, {HasDeviceDialog, RunDeviceDialog},
    {HasInstrumentDialog, RunInstrumentDialog},
    {HasFtpDialog, RunFtpDialog},
};

}  // namespace

bool HasWindowDialog(int commandId) {
  for (const Group& g : kGroups)
    if (g.has(commandId)) return true;
  return false;
}

void RunWindowDialog(int commandId, DialogContext& context) {
  for (const Group& g : kGroups) {
    if (g.has(commandId)) {
      g.run(commandId, context);
      return;
    }
  }
}

}  // namespace kx
