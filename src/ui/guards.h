#pragma once
// The checks a command makes before it acts. A refused command shows one
// error box with its own caption and changes nothing.
#include <atomic>
#include <string_view>

#include "ui/ui.h"

namespace kx {

// Commands that start a device job or touch the track log, the waypoint,
// airspace or pilot list: refused with "Busy GPS driver" while a job runs,
// because the job's completion may be replacing that data. 0 or -1.
int RequireNotBusy(Ui& ui, std::string_view caption, const std::atomic<int>& busyFlag);

// Commands that work on the selection of one view: the busy check, then
// "Incorrect view mode" when another view is shown. 0 or -1.
int RequireView(Ui& ui, std::string_view caption, int currentViewMode, int wantedViewMode,
                const std::atomic<int>& busyFlag);

}  // namespace kx
