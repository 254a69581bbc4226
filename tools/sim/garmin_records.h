#pragma once
// What a simulated Garmin unit holds and how its records look on the link:
// track points of the D30x types, waypoints of the D1xx types, the flights
// it is filled from (IGC) and the GPX it writes what it received to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // SimWaypoint

namespace kx::sim {

struct GarminFix {
  double latitude = 0;   // degrees
  double longitude = 0;
  double altitude = 0;   // metres
  std::int64_t time = 0; // Unix seconds, UTC
};

struct GarminTrackLog {
  std::string name;      // the track header's name (A301/A302)
  std::vector<GarminFix> fixes;
};

// The B records of an IGC file, dated by its HFDTE header (a fix earlier
// in the day than the one before it is on the next day). GPS altitude,
// the pressure altitude when the GPS one is 0. Throws SimError naming
// `what` when there is no date or no usable fix.
GarminTrackLog ReadIgcTrack(std::string_view text, const std::string& what, const std::string& name);

// Seconds between 1970-01-01 and the unit's epoch, 1989-12-31 00:00 UTC.
constexpr std::int64_t kGarminEpoch = 631065600;

std::int32_t ToSemicircles(double degrees);
double FromSemicircles(std::int32_t semicircles);

// Track point types 300, 301, 302, 304 and the data size of each.
bool TrackPointTypeKnown(int type);
std::string EncodeTrackPoint(int type, const GarminFix& fix, bool newTrack);
// The name as a D310/D312 track header carries it.
std::string EncodeTrackHeader(const std::string& name);
// A received track point; nothing when the data is too short for the type.
std::optional<GarminFix> DecodeTrackPoint(int type, std::string_view data, bool* newTrack = nullptr);
std::optional<std::string> DecodeTrackHeader(std::string_view data);

// Waypoint types 100-104, 107, 108, 109, 110, 151, 152, 154, 155.
bool WaypointTypeKnown(int type);
std::string EncodeWaypoint(int type, const SimWaypoint& w);
// Nothing when the data does not make a waypoint of the type.
std::optional<SimWaypoint> DecodeWaypoint(int type, std::string_view data);

// The identity waypoints the program reads a pilot's number from, encoded
// in the position as the other simulated instruments do.
SimWaypoint GarminIdentityWaypoint(const std::string& id, int number);

// What a unit without a protocol array supports, from its product id and
// software version (hundredths): its waypoint type and whether it keeps a
// track log (A300, D300). False when the product is not one of them.
struct GarminOldUnit {
  int waypointType = 0;
  bool hasTrackLog = false;
};
bool LookUpOldUnit(int productId, int softwareVersion, GarminOldUnit& out);

// Waypoints and track logs as GPX 1.1.
std::string GarminReceivedGpx(const std::vector<SimWaypoint>& waypoints, const std::vector<GarminTrackLog>& tracks);

}  // namespace kx::sim
