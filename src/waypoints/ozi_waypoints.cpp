/*
 * Reads and writes OziExplorer's comma-separated waypoint lines. Fields are found by their index,
 * so the writer's order of columns and the indexes in the reader must change together: 1 is the
 * identifier, 2 and 3 the position, 4 the date, 10 the comment and 14 the altitude in feet. Dates
 * are days with a fraction, converted to and from seconds of track time.
 */
#include "waypoints/ozi_waypoints.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/coordinates.h"
#include "core/int_text.h"
#include "waypoints/waypoint_list.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding waypoint file";
// Day 32873 after 1899-12-30 is the first day of track time.
constexpr double kTrackEpochDays = 32873.0;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMetresPerFoot = 0.3048;
// The altitude OziExplorer writes when it has none.
constexpr double kNoAltitudeFeet = -777.0;

// Strips leading blanks only. Empty fields are kept so that later indexes hold: "1,,3" gives three
// fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    std::string_view f = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    fields.push_back(f);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool Blank(std::string_view f) { return f.find_first_not_of(' ') == std::string_view::npos; }

// The comment sits in the middle of the line, so a comma in it would move
// every later field; OziExplorer files never carry one there.
std::string OziComment(std::string_view comment) {
  return CommasBlanked(LineSafe(comment));
}

}  // namespace

WaypointFileRead ReadOziWaypoints(std::string_view text, const WaypointReadContext& context) {
  WaypointIdReader ids(context.ui);
  const TrackTime now = ReadingTime(context);
  // The 4 matches the four header lines the writer puts out.
  return ReadWaypointLines(text, 4, kCaption, [&](std::string_view line, int, Waypoint& w) {
    const std::vector<std::string_view> f = SplitFields(line);
    // Comment and altitude lie beyond the tenth field and are optional, so each is tested for
    // again below.
    if (f.size() < 10) return LineRead::kBad;
    std::string id;
    const WaypointIdReader::Outcome idOutcome = ids.Read(f[1], id);
    if (idOutcome == WaypointIdReader::kFail) return LineRead::kBad;
    double lat = 0, lon = 0, days = 0;
    // The poles themselves are refused, as is 180 degrees in the next line; the negated form also
    // catches NaN.
    if (ReadDecimal(f[2], &lat) != 0 || !(lat > -90.0 && lat < 90.0)) return LineRead::kBad;
    if (ReadDecimal(f[3], &lon) != 0 || !(lon > -180.0 && lon < 180.0)) return LineRead::kBad;
    // Files from other programs leave the date empty for a waypoint without
    // one: that is the "no date" of 0.
    if (!Blank(f[4]) && (f[4][0] == '-' || f[4][0] == '+' || ReadDecimal(f[4], &days) != 0)) return LineRead::kBad;
    if (!FileUnsignedInt(f[5])) return LineRead::kBad;
    TrackTime time = now;
    if (days != 0.0) {
      // Day 32874.5 gives 1.5 * 86400 = 129600 seconds; the added half makes the cast round to the
      // nearest. Earlier days count as the first one, and the upper limit is tested before the
      // cast.
      const double seconds = (std::max(days, kTrackEpochDays) - kTrackEpochDays) * 86400.0 + 0.5;
      if (!(seconds < 4294967296.0)) return LineRead::kBad;
      time = static_cast<TrackTime>(seconds);
    }
    const std::string comment = f.size() > 10 ? CleanWaypointComment(f[10]) : std::string();
    std::int32_t altitude = 0;
    if (f.size() > 14 && !Blank(f[14])) {
      double feet = 0;
      if (ReadDecimal(f[14], &feet) != 0) return LineRead::kBad;
      // The no-altitude value leaves 0, and heights below zero are raised to 0.
      if (feet != kNoAltitudeFeet) altitude = std::max(0, NearestMetre(feet * kMetresPerFoot));
    }
    // Comes after all the checks, so a bad field is reported even for a waypoint to be skipped.
    if (idOutcome == WaypointIdReader::kSkip) return LineRead::kSkip;
    w = MakeWaypoint(id, comment, DegreesToRadians(lat, lon), altitude, time, kWaypointPoint);
    return LineRead::kTake;
  });
}

std::string WriteOziWaypoints(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::string out = "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  int number = 0;
  for (const Waypoint& w : waypoints) {
    char head[64];
    std::snprintf(head, sizeof head, "%4d,%-14s,", ++number, std::string(w.Identifier()).c_str());
    out += head;
    out += FormatFixed(SemicirclesToDegrees(w.latitude), 6, 11);
    out += ',';
    out += FormatFixed(SemicirclesToDegrees(w.longitude), 6, 11);
    out += ',';
    // Seven decimals of a day are steps of under a hundredth of a second, enough for the reader to
    // get the same second back.
    out += FormatFixed(w.time / 86400.0 + kTrackEpochDays, 7);
    out += ",0, 1, 3, 0, 65535,";
    std::string comment = OziComment(w.Comment());
    // Pads to 40 characters; a longer comment is not cut.
    if (comment.size() < 40) comment.append(40 - comment.size(), ' ');
    out += comment;
    out += ", 0, 0, 0, ";
    // Whole feet are fine enough to keep the metre: 1000 m is written as 3281, which reads as
    // 1000.05 and rounds to 1000.
    out += std::to_string(RoundHalfAway(w.altitude * kFeetPerMetre));
    out += "\r\n";
  }
  return out;
}

}  // namespace kx
