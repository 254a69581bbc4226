#include "ui/qt/dialogs.h"

namespace kx {

bool HasCompetitionDialog(int) { return false; }
void RunCompetitionDialog(int, DialogContext&) {}

}  // namespace kx
