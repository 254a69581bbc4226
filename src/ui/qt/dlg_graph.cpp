#include "ui/qt/dialogs.h"

namespace kx {

bool HasGraphDialog(int) { return false; }
void RunGraphDialog(int, DialogContext&) {}

}  // namespace kx
