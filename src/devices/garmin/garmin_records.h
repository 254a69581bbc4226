#pragma once
// The records of the Garmin data types as TrackPoints and Waypoints. They
// do not depend on the link, so the serial and the USB transfers share
// them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The character rules of what goes to a unit: identifiers (and the texts
// of D108 to D110 and track names) keep A-Z, 0-9, blank and "-", others
// become blanks; fixed-width comments keep A-Z, 0-9 and blank, others
// become "-". Lower case becomes upper case in both.
std::string GarminIdentifierChars(std::string_view text);
std::string GarminCommentChars(std::string_view text);

inline constexpr std::size_t kGarminRecordMax = 255;

// A waypoint as a record of the given type, data zeroed first; the size,
// or 0 for a type the units do not take.
std::size_t EncodeGarminWaypoint(std::uint16_t type, const Waypoint& waypoint,
                                 std::array<std::uint8_t, kGarminRecordMax>& data);

// A point of a track upload under track protocol A300, A301 or A302 (300
// to 302): only the position, in D300, D301 or D302; the size.
std::size_t EncodeGarminUploadPoint(std::uint16_t trackProtocol, std::int32_t latitude, std::int32_t longitude,
                                    std::array<std::uint8_t, kGarminRecordMax>& data);

// A waypoint data record of the given type (100 to 155). Texts of the
// variable-length types are read only within size. downloadTime is the
// waypoint's time for every type except D110, which carries its own.
GarminWaypointDecode DecodeGarminWaypoint(std::uint16_t type, const std::uint8_t* data, std::size_t size,
                                          TrackTime downloadTime, Waypoint& waypoint);

}  // namespace kx
