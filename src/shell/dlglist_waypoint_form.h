#pragma once
// The position fields of the waypoint edit dialog when its UTM box is
// ticked or cleared: the fields show the position again in the other form.
// What the person typed is carried over when it reads as a position; when
// it does not, the last position that did is shown, so a half-typed field
// never turns into a position nobody entered.
#include "waypoints/waypoint.h"
#include "waypoints/waypoint_fields.h"

namespace kx {

// typed: the fields as they stand (typed.utm the form they were typed in).
// lastGood: the record whose position is shown when typed's does not read;
// on success it takes the typed position. The fields with the position in
// the form utm asks for; every other field as typed.
WaypointFields SwitchWaypointPositionForm(const WaypointFields& typed, Waypoint& lastGood, bool utm);

}  // namespace kx
