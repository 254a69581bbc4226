#pragma once
// The waypoint record, the one waypoint list, and the pilot identities that
// competitions carry to and from instruments as specially named waypoints.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"

namespace kx {

enum WaypointType : std::int32_t { kWaypointPoint = 0, kWaypointAirfield = 1 };

inline constexpr std::size_t kWaypointIdMax = 6;
inline constexpr std::size_t kWaypointCommentMax = 40;

// Stored and exchanged as one 68-byte block, so the layout is fixed.
struct Waypoint {
  std::int32_t latitude = 0;    // semicircles
  std::int32_t longitude = 0;   // semicircles
  std::int32_t altitude = 0;    // metres
  char identifier[kWaypointIdMax + 1] = {};       // A-Z, 0-9, "-"; NUL-terminated
  char comment[kWaypointCommentMax + 1] = {};     // NUL-terminated; some formats call it the name
  TrackTime time = 0;           // creation time
  std::int32_t type = kWaypointPoint;

  std::string_view Identifier() const;
  std::string_view Comment() const;
  // Copy at most 6 (40) characters; the rest is cut off.
  void SetIdentifier(std::string_view text);
  void SetComment(std::string_view text);
};
static_assert(sizeof(Waypoint) == 68, "Waypoint must stay 68 bytes");
static_assert(offsetof(Waypoint, latitude) == 0);
static_assert(offsetof(Waypoint, longitude) == 4);
static_assert(offsetof(Waypoint, altitude) == 8);
static_assert(offsetof(Waypoint, identifier) == 12);
static_assert(offsetof(Waypoint, comment) == 19);
static_assert(offsetof(Waypoint, time) == 60);
static_assert(offsetof(Waypoint, type) == 64);

using WaypointList = std::vector<Waypoint>;

// A pilot number spelled in coordinates: its last three digits are the
// latitude's degrees, minutes and seconds, the digits before them the
// longitude's (seconds, minutes, then the rest as degrees), both north and
// east. Numbers from 0 to 17999999 fit; others give nothing, since their
// longitude would lie beyond 180 degrees.
std::optional<LatLonSemi> EncodePilotId(std::int32_t number);
// The number a position spells, or -1 when it spells none.
std::int32_t DecodePilotId(LatLonSemi position);

// The identity a downloaded waypoint carries: the number found, and -1 for
// the other one.
struct PilotIdentity {
  std::int32_t competitionId = -1;
  std::int32_t civlId = -1;
  friend bool operator==(const PilotIdentity&, const PilotIdentity&) = default;
};

// compSpecial (the CompSpecial setting): "-" and digits give the
// competition number. Otherwise an identifier starting with "CIVLID" or
// "COMPID" gives the number its position spells. Nothing for any other
// waypoint, or for a position that spells no number.
std::optional<PilotIdentity> RecognisePilotId(std::string_view identifier, LatLonSemi position,
                                              bool compSpecial);
// "Comp ID = %" or "CIVL ID = %" for what was found.
std::string PilotIdStatusText(const PilotIdentity& identity);

}  // namespace kx
