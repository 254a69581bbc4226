/*
 * Converts between UTM text, one waypoint per line, and the waypoint list. Reading takes the
 * blank-separated tokens of a line in a fixed order and gives up on the line at the first one that
 * does not parse. Writing goes from semicircles through radians to UTM and puts out the same
 * columns in the same order, so neither side can change without the other.
 */
#include "waypoints/utm_waypoints.h"

#include <cstdio>

#include "core/coordinates.h"
#include "core/int_text.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding waypoint file";

bool ReadMetres(std::string_view token, double max, double& value) {
  return ReadDecimal(token, &value) == 0 && value >= 0.0 && value <= max;
}

}  // namespace

WaypointFileRead ReadUtmWaypoints(std::string_view text, const WaypointReadContext& context) {
  // One reader serves the whole text, so a yes-to-all answer holds for the later lines too.
  WaypointIdReader ids(context.ui);
  const TrackTime now = ReadingTime(context);
  return ReadWaypointLines(text, 1, kCaption, [&](std::string_view line, int, Waypoint& w) {
    std::size_t at = 0;
    std::string id;
    const WaypointIdReader::Outcome idOutcome = ids.Read(NextToken(line, at), id);
    if (idOutcome == WaypointIdReader::kFail) return LineRead::kBad;
    UtmPosition utm;
    if (ReadUtmZone(NextToken(line, at), &utm.zone, &utm.band) != 0) return LineRead::kBad;
    if (!ReadMetres(NextToken(line, at), 1000000.0, utm.easting)) return LineRead::kBad;
    if (!ReadMetres(NextToken(line, at), 20000000.0, utm.northing)) return LineRead::kBad;
    const std::optional<std::int32_t> height = FileSignedInt(NextToken(line, at));
    if (!height) return LineRead::kBad;
    std::string comment;
    int type = kWaypointPoint;
    ReadMarkedComment(line.substr(at), comment, type);
    // The skip waits until the other fields have been checked, so a malformed line is kBad even
    // when its identifier was to be skipped.
    if (idOutcome == WaypointIdReader::kSkip) return LineRead::kSkip;
    w = MakeWaypoint(id, comment, UtmToLatLon(utm), *height < 0 ? 0 : *height, now, type);
    return LineRead::kTake;
  });
}

std::string WriteUtmWaypoints(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::string out = "$FormatUTM\r\n";
  for (const Waypoint& w : waypoints) {
    const LatLonRad r = SemicirclesToRadians({w.latitude, w.longitude});
    const UtmPosition utm = LatLonToUtm(r.lat, r.lon);
    const std::string id(w.Identifier());
    char buf[96];
    // Pads the identifier to nine columns: LAKE1 gets four blanks. With at most six characters, at
    // least three blanks remain, which NextToken needs to split it from the zone.
    std::snprintf(buf, sizeof buf, "%s%*s%02d%c   %s   %s  %5d  ", id.c_str(), static_cast<int>(9 - id.size()), "",
                  utm.zone, utm.band, FormatWholeMetres(utm.easting).c_str(),
                  FormatWholeMetres(utm.northing).c_str(), w.altitude);
    out += buf;
    out += MarkedComment(w);
    out += "\r\n";
  }
  return out;
}

}  // namespace kx
