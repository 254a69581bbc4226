#include "ui/qt/dialogs.h"

namespace kx {

bool HasAnalysisDialog(int) { return false; }
void RunAnalysisDialog(int, DialogContext&) {}

}  // namespace kx
