#include "ui/guards.h"

namespace kx {

int RequireNotBusy(Ui& ui, std::string_view caption, const std::atomic<int>& busyFlag) {
  // Acquire pairs with the job's release when it clears the flag, so a
  // command that passes sees everything the job's completion installed.
  if (busyFlag.load(std::memory_order_acquire) == 0) return 0;
  ui.ShowError("Busy GPS driver", caption);
  return -1;
}

int RequireView(Ui& ui, std::string_view caption, int currentViewMode, int wantedViewMode,
                const std::atomic<int>& busyFlag) {
  if (RequireNotBusy(ui, caption, busyFlag) != 0) return -1;
  if (currentViewMode == wantedViewMode) return 0;
  ui.ShowError("Incorrect view mode", caption);
  return -1;
}

}  // namespace kx
