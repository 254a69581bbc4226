#pragma once
// The IQ Basic / Flytec 6015 waypoints: the list lines it sends, the read
// (also in identification mode, where only the pilot's identity waypoints
// count) and the upload with its answers.
#include <optional>
#include <string>
#include <string_view>

#include "access/access_job.h"
#include "waypoints/waypoint.h"

namespace kx {

// One waypoint line "name;N  dd'mm.mmm;E ddd'mm.mmm;altitude;...".
struct IqWaypointLine {
  std::string name;         // trimmed
  double latitude = 0.0;    // degrees, south negative
  double longitude = 0.0;   // degrees, west negative
  std::int32_t altitude = 0;
};
// code: 0, or the parse error shown in "Waypoint string parse error %d"
// (1 name, 2 too few fields, 3 altitude, 4 latitude, 5 longitude).
struct IqWaypointParse {
  int code = 0;
  IqWaypointLine line;
};
IqWaypointParse ParseIqWaypointLine(std::string_view text);
// A line whose first field says the list is over ("No Data", "Done").
bool IsIqWaypointListEnd(std::string_view text);

// What the upload writes for one waypoint after "ACT_32_00" CR LF: the
// comment in 16 characters, the position, the altitude clamped to
// -2000..10000, the fixed "   400", CR LF.
std::string IqWaypointUploadLine(const Waypoint& w);

// Reads the instrument's waypoints into job.waypoints, or in
// identification mode hands each to NoteDownloadedPilotId and keeps none.
// 0, or -1 after its one message.
int ReadIqWaypoints(AccessJob& job, bool identificationMode);

// The job routines (the family's row names them).
int IqReadWaypoints(AccessJob& job);
int IqWriteWaypoints(AccessJob& job);

}  // namespace kx
