#pragma once
// Readers of the KML files we write: the logbook track reader, which checks
// the track's hash, and the reader of the GoogleEarth waypoint file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"
#include "track_files/kml_waypoint.h"

namespace kx {

class Ui;

struct KmlCoordinate {
  double longitude = 0;  // degrees, as read
  double latitude = 0;
  std::int32_t altitude = 0;  // metres, halves away from zero
  bool last = false;          // the list ended after this item
};

// Reads the item at pos of a blank-normalised coordinates list and moves pos
// to the next one. false on a bad item (then pos is unspecified).
bool ParseKmlCoordinate(std::string_view list, std::size_t& pos, KmlCoordinate& out);

inline constexpr int kKmlMaxTracks = 50;

struct KmlTrackRead {
  std::vector<TrackPoint> points;  // empty when nothing was read
  int signature = 0;               // 2 when the hash matched
  int utc = 0;                     // the times are UTC (only with a matching hash)
  int pressureAltitude = 0;        // the track carried pressure altitudes
  std::string error;               // why nothing was read
  std::string warning;             // shown while the reading went on (the track limit)
  bool cancelled = false;          // the track choice was cancelled
};

// Reads one track of a logbook file. With more than one track a person picks
// it (the first when silent or without ui). Messages are shown titled
// "Parsing track log file" unless silent or ui is null; they are also in the
// result. salt is KmlHashSalt(settings).
KmlTrackRead ReadKmlTrack(Ui* ui, std::string text, bool silent, std::string_view salt);

enum class KmlHashStatus { Valid, Invalid, Error };

struct KmlHashCheck {
  KmlHashStatus status = KmlHashStatus::Error;
  std::string message;  // for Error: the text to show
  std::string caption;
  std::size_t points = 0;
};

// The check of the command line: reads the file silently (the first track)
// and says whether its hash is valid.
KmlHashCheck CheckKmlFileHash(const std::string& path, std::string_view salt);
// The process exit code of the check: 1 for a valid hash, else 0.
inline int KmlHashCheckExitCode(const KmlHashCheck& c) { return c.status == KmlHashStatus::Valid ? 1 : 0; }

struct KmlWaypointRead {
  int count = -1;  // -1: failed or cancelled
  std::vector<KmlWaypoint> waypoints;
  std::string error;  // shown titled "Parsing waypoint file"; empty when cancelled
};

// Reads the placemarks of the "Waypoints" folders. idDialog allows the
// "Modify waypoint ID" question for names that are no valid identifier;
// without it such a name is an error. now (UTC) becomes each waypoint's time.
KmlWaypointRead ReadKmlWaypoints(Ui& ui, std::string text, bool idDialog, TrackTime now);

}  // namespace kx
