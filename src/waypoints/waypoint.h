#pragma once
// The waypoint record and the one waypoint list.
#include <vector>

namespace kx {

struct Waypoint {};
using WaypointList = std::vector<Waypoint>;

}  // namespace kx
