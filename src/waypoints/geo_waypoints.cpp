/*
 * Reads and writes waypoint lines made of an identifier, two angles, a height and a marked
 * comment. Reading works from left to right: each step consumes its part of the line and leaves
 * the remainder to the next, so the order of the calls is the order of the columns. Writing
 * converts semicircles to hundredths of an arc second and formats the same columns.
 */
#include "waypoints/geo_waypoints.h"

#include <cstdio>
#include <cstdlib>

#include "core/coordinates.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding waypoint file";

// One angle and the blank that must follow it; rest moves past the number.
bool ReadAngle(std::string_view& rest, bool latitude, double& degrees) {
  std::size_t end = 0;
  if (ReadHemisphereDms(rest, latitude, &degrees, &end) != 0) return false;
  // The blank is checked but stays in rest, so the next step starts on it.
  if (end >= rest.size() || rest[end] != ' ') return false;
  rest.remove_prefix(end);
  return true;
}

// Takes hundredths of an arc second: 4512345 gives 12 degrees, 752 % 60 = 32 minutes, 45123 % 60 =
// 3 seconds and 45 hundredths, "N 12 32 03.45".
void AppendDms(std::string& out, std::int32_t centi, bool latitude) {
  const char letter = latitude ? (centi >= 0 ? 'N' : 'S') : (centi >= 0 ? 'E' : 'W');
  const long long b = std::llabs(static_cast<long long>(centi));
  char buf[48];
  std::snprintf(buf, sizeof buf, latitude ? "%c %02lld %02lld %02lld.%02lld" : "%c %03lld %02lld %02lld.%02lld",
                letter, b / 360000, (b / 6000) % 60, (b / 100) % 60, b % 100);
  out += buf;
}

}  // namespace

WaypointFileRead ReadGeoWaypoints(std::string_view text, const WaypointReadContext& context) {
  WaypointIdReader ids(context.ui);
  const TrackTime now = ReadingTime(context);
  return ReadWaypointLines(text, 1, kCaption, [&](std::string_view line, int, Waypoint& w) {
    std::size_t at = 0;
    const std::string_view idToken = NextToken(line, at);
    std::string id;
    const WaypointIdReader::Outcome idOutcome = ids.Read(idToken, id);
    if (idOutcome == WaypointIdReader::kFail) return LineRead::kBad;
    std::string_view rest = line.substr(at);
    double lat = 0, lon = 0, height = 0;
    if (!ReadAngle(rest, true, lat) || !ReadAngle(rest, false, lon)) return LineRead::kBad;
    at = 0;
    if (ReadDecimal(NextToken(rest, at), &height) != 0) return LineRead::kBad;
    std::string comment;
    int type = kWaypointPoint;
    ReadMarkedComment(rest.substr(at), comment, type);
    // Answered only after position and height have been read, so a line with a bad number is
    // reported even if its identifier was to be skipped.
    if (idOutcome == WaypointIdReader::kSkip) return LineRead::kSkip;
    // Heights below zero are read as 0, although the writer puts out negative altitudes unchanged.
    const std::int32_t altitude = height < 0 ? 0 : NearestMetre(height);
    w = MakeWaypoint(id, comment, DegreesToRadians(lat, lon), altitude, now, type);
    return LineRead::kTake;
  });
}

std::string WriteGeoWaypoints(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::string out = "$FormatGEO\r\n";
  for (const Waypoint& w : waypoints) {
    const LatLonSemi centi = SemicirclesToCentiArcSeconds({w.latitude, w.longitude});
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-10s", std::string(w.Identifier()).c_str());
    out += buf;
    AppendDms(out, centi.lat, true);
    out += "    ";
    AppendDms(out, centi.lon, false);
    std::snprintf(buf, sizeof buf, " %5d  ", w.altitude);
    out += buf;
    out += MarkedComment(w);
    out += "\r\n";
  }
  return out;
}

}  // namespace kx
