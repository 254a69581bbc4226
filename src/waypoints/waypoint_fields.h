#pragma once
// The fields of the waypoint edit dialog as texts: how a record is shown
// in them, and the checks its OK button makes before a record is taken.
// The dialog itself only moves texts between these and its controls.
#include <string>

#include "core/track_point.h"
#include "ui/ui.h"
#include "waypoints/waypoint.h"

namespace kx {

struct WaypointFields {
  std::string identifier;
  std::string height;     // metres, signed
  std::string comment;
  std::string timestamp;  // "2007-08-10T12:34:56"
  int type = kWaypointPoint;
  bool utm = false;       // the position as UTM instead of latitude/longitude
  std::string zone;       // "32T"
  std::string easting;    // whole metres, "%07d"
  std::string northing;
  std::string latitude;   // "N 47  30  15.00"
  std::string longitude;
};

inline constexpr const char* kEditWaypointCaption = "Edit waypoint";

// "%d-%02d-%02dT%02d:%02d:%02d" of a track time.
std::string FormatWaypointTime(TrackTime time);

// The fields showing record; the position in the form utm asks for (the
// check box relabels and refills the position fields the same way).
WaypointFields ShowWaypointFields(const Waypoint& record, bool utm);

// The OK checks, in the dialog's order; the first failure shows its error
// titled "Edit waypoint" and gives -1 with record untouched (the dialog
// stays open). On success record holds the fields; the comment is cleaned,
// never refused.
int CheckWaypointFields(Ui& ui, const WaypointFields& fields, Waypoint& record);

}  // namespace kx
