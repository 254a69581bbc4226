#pragma once
// A waypoint as the KML waypoint reader delivers it and the GoogleEarth
// waypoint writer takes it; the waypoint list maps it to its own record.
#include <cstdint>
#include <string>

#include "core/track_point.h"

namespace kx {

struct KmlWaypoint {
  std::string identifier;   // at most 6 characters from A-Z, 0-9 and '-'
  std::string comment;      // at most 40 characters
  std::int32_t latitude = 0;   // semicircles
  std::int32_t longitude = 0;  // semicircles
  std::int32_t altitude = 0;   // metres
  TrackTime time = 0;
  int airfield = 0;  // 0 point, 1 airfield
};

}  // namespace kx
