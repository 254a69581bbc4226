#pragma once
// The Digifly Air / Leonardo Pro waypoints: fixed 44-byte records in two
// memory pages, the user area or the competition area. In competition mode
// the track download reads the competition area in identification mode
// first, which keeps no list and only looks for the pilot's identity
// waypoints.
#include <array>
#include <cstdint>

#include "access/access_job.h"
#include "devices/digifly/digifly_link.h"

namespace kx {

inline constexpr std::size_t kDigiflyWaypointSize = 44;
inline constexpr int kDigiflyWaypointsPerPage = 93;
inline constexpr int kDigiflyWaypointCount = 2 * kDigiflyWaypointsPerPage;
inline constexpr int kDigiflyUserPage = 230;
inline constexpr int kDigiflyCompetitionPage = 228;
// Pages 228 to 231 hold the two waypoint areas and no track.
inline bool DigiflyWaypointPage(int page) { return page >= kDigiflyCompetitionPage && page <= kDigiflyUserPage + 1; }

using DigiflyWaypointRecord = std::array<std::uint8_t, kDigiflyWaypointSize>;

// Where record n (0 to 185) of the area starting at basePage lies.
inline DigiflyAddress DigiflyWaypointAddress(int basePage, int n) {
  return {basePage + n / kDigiflyWaypointsPerPage, (n % kDigiflyWaypointsPerPage) * static_cast<int>(kDigiflyWaypointSize)};
}

// False for an empty record (first byte 0xFF or a blank identifier);
// otherwise fills w (its time left alone).
bool DecodeDigiflyWaypoint(const DigiflyWaypointRecord& record, Waypoint& w);
DigiflyWaypointRecord EncodeDigiflyWaypoint(const Waypoint& w);

// Reads the waypoint area (competition when the job's value or competition
// mode says so). In identification mode each waypoint goes to
// NoteDownloadedPilotId and nothing is kept; otherwise job.waypoints gets
// them. 0, or -1 after its one message.
int ReadDigiflyWaypoints(AccessJob& job, bool identificationMode);

// The jobs.
int DigiflyReadWaypoints(AccessJob& job);
int DigiflyWriteWaypoints(AccessJob& job);

}  // namespace kx
