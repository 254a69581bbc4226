#pragma once
// The KML texts meant to be looked at in GoogleEarth: the trip part of every
// logbook folder (statistics and one placemark per optimisation result), the
// waypoint file and the animation file.
#include <string>
#include <vector>

#include "analysis/flight_stats.h"
#include "core/track_point.h"
#include "track_files/kml_waypoint.h"

namespace kx {

class Ui;
struct Settings;

// The program version the files carry, printed "%d.%02d" (version / 100,
// version % 100).
inline constexpr int kKmlProgramVersion = 484;
std::string KmlProgramVersionText();

// "N 45  30  00.00" / "E 008  30  00.00": degrees, minutes, seconds and
// hundredths of the position rounded to hundredths of an arc second.
std::string ResultLatitudeText(std::int32_t semicircles);
std::string ResultLongitudeText(std::int32_t semicircles);

// The statistics block that closes the folder's description. points are the
// points as the folder prints them (their times may have been replaced).
void AppendKmlStatisticsBlock(std::string& out, const FlightStats& stats, const std::vector<TrackPoint>& points);

// The seven result placemarks, or "not computed" comments for the loop
// results with a zero score. loopFlightGap is printed in their titles.
void AppendKmlResultPlacemarks(std::string& out, const FlightStats& stats, const std::vector<TrackPoint>& points,
                               int loopFlightGap);

// The waypoint file that ReadKmlWaypoints reads back.
std::string BuildGoogleEarthWaypointsText(const std::vector<KmlWaypoint>& waypoints);
// Writes it to path (replacing a file there when replace is set, else only
// as a new file). 0, or -1 after "Memory allocation error" or the system
// error titled "File write error" (caption "Save GoogleEarth waypoint file").
int WriteGoogleEarthWaypoints(Ui& ui, const std::string& path, const std::vector<KmlWaypoint>& waypoints,
                              bool replace);

// The animation file for the given points; 'Z' after each time when the
// times are UTC.
std::string BuildTrackAnimationText(const std::vector<TrackPoint>& points, bool timesAreUtc);
// The menu command after its guards: selected are the gathered positions.
// Asks for the file (start folder TrackLogDir, which follows the choice) and
// writes it. 0 when written, -1 otherwise (the message has been shown).
int SaveTrackAnimation(Ui& ui, Settings& settings, const std::vector<TrackPoint>& selected, bool timesAreUtc);

}  // namespace kx
