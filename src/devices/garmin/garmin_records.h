#pragma once
// The records of the Garmin data types as TrackPoints and Waypoints. They
// do not depend on the link, so the serial and the USB transfers share
// them.
#include <cstddef>
#include <cstdint>

#include "core/track_point.h"
#include "waypoints/waypoint.h"

namespace kx {

// A track data record of type D300 to D304 (the number, 300 to 304). False
// when the type is unknown or the record shorter than its type's; then
// point is unchanged. The START bit is set only from the record's own
// new-track byte.
bool DecodeGarminTrackPoint(std::uint16_t type, const std::uint8_t* data, std::size_t size, TrackPoint& point);

enum class GarminWaypointDecode {
  kOk,
  kBadPacket,   // unknown type or too short
  kBadContent,  // a D109 or D110 record whose type or attribute byte is wrong
};

// A waypoint data record of the given type (100 to 155). Texts of the
// variable-length types are read only within size. downloadTime is the
// waypoint's time for every type except D110, which carries its own.
GarminWaypointDecode DecodeGarminWaypoint(std::uint16_t type, const std::uint8_t* data, std::size_t size,
                                          TrackTime downloadTime, Waypoint& waypoint);

}  // namespace kx
