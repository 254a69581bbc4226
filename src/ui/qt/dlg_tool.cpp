#include "ui/qt/dialogs.h"

namespace kx {

bool HasToolDialog(int) { return false; }
void RunToolDialog(int, DialogContext&) {}

}  // namespace kx
