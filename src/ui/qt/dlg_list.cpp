#include "ui/qt/dialogs.h"

namespace kx {

bool HasListDialog(int) { return false; }
void RunListDialog(int, DialogContext&) {}

}  // namespace kx
