#pragma once
// The one shape of every waypoint file reader and writer (the twin of
// track_files/track_format.h): the whole text in, the list out, or the
// error text; the list in, the whole text out.
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "waypoints/waypoint.h"

namespace kx {

class Ui;

struct WaypointFileRead {
  WaypointList waypoints;
  std::string error;    // empty: read
  std::string caption;
  bool cancelled = false;
};

struct WaypointReadContext {
  Ui* ui = nullptr;     // the "Modify waypoint ID" question; null: answered Yes to all
  CalendarTime now;     // UTC, for waypoints without a time
};

struct WaypointWriteContext {
  CalendarTime now;     // UTC
};

using WaypointReader = WaypointFileRead (*)(std::string_view text, const WaypointReadContext& context);
using WaypointWriter = std::string (*)(const WaypointList& waypoints, const WaypointWriteContext& context);

}  // namespace kx
