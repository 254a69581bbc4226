#pragma once
// A waypoint file of any kind the program reads, told from its content:
// the dialog's filter only ever picked the extension of a typed name, so a
// SeeYou file saved as ".wpt" is still read as SeeYou.
#include <string>
#include <string_view>

#include "core/clock.h"
#include "waypoints/waypoint.h"

namespace kx {

class Ui;

struct WaypointDecode {
  // The number of waypoints read; 0 when the text held none (the message
  // says so, except for markup that is dropped silently); -1 after an error.
  int count = -1;
  WaypointList waypoints;
  std::string error;  // empty with count > 0, and for a silently dropped file
  std::string caption;
  bool cancelled = false;  // the person stopped it at the "Modify waypoint ID" question
};

// Recognition and reading without any box. interactive allows the "Modify
// waypoint ID" question through ui; without it identifiers are repaired
// silently (an unattended run has nobody to ask). now (UTC) is the time
// of waypoints whose format carries none.
WaypointDecode DecodeWaypointTextQuietly(Ui& ui, std::string_view text, bool interactive, const CalendarTime& now);

// The same with its message shown as an error box: a reader's "Bad line",
// or "No waypoints found" (title "Decoding waypoint file"). The count, 0 or
// -1 as above; out is replaced only when waypoints were read.
int DecodeWaypointText(Ui& ui, std::string_view text, bool interactive, const CalendarTime& now, WaypointList& out);

}  // namespace kx
