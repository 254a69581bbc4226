/*
 * Reads and writes waypoint text in which a W line holds one waypoint and the w line after it may
 * mark it as an airfield. Reading splits each line into at most nine tokens, turns degrees or UTM
 * values into a position and fails as a whole at the first bad W line; lines of other kinds are
 * skipped. Writing puts out a W and w pair for each waypoint, with positions in degrees only.
 */
#include "waypoints/compegps_waypoints.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ascii_text.h"
#include "core/coordinates.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding CompeGPS file";
constexpr std::size_t kMaxTokens = 9;
// The format's degree sign is the single byte 0xBA; an editor that saved
// the file as UTF-8 leaves it as U+00BA, and people type U+00B0.
constexpr std::string_view kDegreeSigns[] = {"\xBA", "\xC2\xBA", "\xC2\xB0", "\xB0"};

// Runs of blanks separate the tokens; the ninth runs to the end of the line.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (tokens.size() + 1 < kMaxTokens) {
    const std::string_view t = NextToken(line, at);
    if (t.empty()) return tokens;
    tokens.push_back(t);
  }
  while (at < line.size() && line[at] == ' ') ++at;
  // Eight tokens have been taken by now, so a comment with blanks in it stays in one piece.
  if (at < line.size()) tokens.push_back(line.substr(at));
  return tokens;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "46.5000000\xBAN": digits, optional decimals, optional degree sign, the
// hemisphere letter.
bool ReadDegrees(std::string_view t, bool latitude, double& degrees) {
  std::size_t i = 0;
  while (i < t.size() && (IsDigit(t[i]) || t[i] == '.')) ++i;
  // A sign or a leading point is refused; the two searches differ only when there is more than one
  // point.
  if (i == 0 || !IsDigit(t[0]) || t.substr(0, i).find('.') != t.substr(0, i).rfind('.')) return false;
  double v = 0;
  if (ReadDecimal(t.substr(0, i), &v) != 0) return false;
  // For "46.5\xBAS" the number is 46.5 and the degree sign is dropped, which leaves the S and
  // gives -46.5.
  std::string_view rest = t.substr(i);
  for (std::string_view sign : kDegreeSigns) {
    if (rest.substr(0, sign.size()) == sign) {
      rest.remove_prefix(sign.size());
      break;
    }
  }
  if (rest.size() != 1) return false;
  const char h = rest[0];
  int s = 0;
  if (latitude) s = h == 'N' ? 1 : h == 'S' ? -1 : 0;
  else s = h == 'E' ? 1 : h == 'W' ? -1 : 0;
  // The number has no sign of its own, so only the upper limit needs a test.
  if (s == 0 || v > (latitude ? 90.0 : 180.0)) return false;
  degrees = s * v;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiUpper(text.substr(0, prefix.size())) == AsciiUpper(prefix);
}

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

void AppendDegrees(std::string& out, std::int32_t semi, bool latitude) {
  // The hemisphere letter carries the sign: -46.5 degrees of latitude is written as 46.5000000
  // with S. Zero gets N or E.
  out += FormatFixed(std::fabs(SemicirclesToDegrees(semi)), 7);
  out += '\xBA';
  out += latitude ? (semi >= 0 ? 'N' : 'S') : (semi >= 0 ? 'E' : 'W');
}

}  // namespace

bool HasCompeGpsWaypointLine(std::string_view text) {
  WaypointLines lines(WithoutByteOrderMark(text));
  std::string_view line;
  while (lines.Next(line)) {
    // The blank is required so that a longer word starting with W does not count.
    if (line[0] == 'W' && (line.size() == 1 || line[1] == ' ')) return true;
  }
  return false;
}

WaypointFileRead ReadCompeGpsWaypoints(std::string_view text, const WaypointReadContext& context) {
  WaypointFileRead result;
  WaypointLines lines(WithoutByteOrderMark(text));
  const TrackTime now = ReadingTime(context);
  bool afterWaypoint = false;
  std::string_view line;
  while (lines.Next(line)) {
    const std::vector<std::string_view> t = Tokens(line);
    // The flag is cleared for every line, so a w line applies only when it comes directly after an
    // accepted W line.
    const bool follows = afterWaypoint;
    afterWaypoint = false;
    if (t[0] == "w") {
      // Commas follow the word without a blank, as in "Airport,,,,,,,,,", so only the start of the
      // token is compared.
      if (follows && t.size() > 1 && (StartsWithNoCase(t[1], "airport") || StartsWithNoCase(t[1], "airfield"))) {
        result.waypoints.back().type = kWaypointAirfield;
      }
      continue;
    }
    if (t[0] != "W") continue;
    const auto bad = [&] { return FailedRead(BadLineText(lines.Number()), kCaption); };
    // The tokens are W, identifier, A or zone, two coordinates, two for date and time, and the
    // height; the comment is optional. The date and time are not read: each waypoint gets the
    // reading time.
    if (t.size() < 8) return bad();
    LatLonRad position;
    if (t[2] == "A") {
      double lat = 0, lon = 0;
      if (!ReadDegrees(t[3], true, lat) || !ReadDegrees(t[4], false, lon)) return bad();
      position = DegreesToRadians(lat, lon);
    } else {
      UtmPosition utm;
      if (ReadUtmZone(t[2], &utm.zone, &utm.band) != 0) return bad();
      if (ReadDecimal(t[3], &utm.easting) != 0 || ReadDecimal(t[4], &utm.northing) != 0) return bad();
      position = UtmToLatLon(utm);
    }
    double height = 0;
    if (ReadDecimal(t[7], &height) != 0) return bad();
    const std::string comment = t.size() > 8 ? UncleanedComment(t[8]) : std::string();
    result.waypoints.push_back(
        MakeWaypoint(LooseIdentifier(t[1]), comment, position, NearestMetre(height), now, kWaypointPoint));
    afterWaypoint = true;
  }
  return result;
}

std::string WriteCompeGpsWaypoints(const WaypointList& waypoints, const WaypointWriteContext& context) {
  const CalendarTime& c = context.now;
  char stamp[48];
  // A month outside 1 to 12 must not index the table, so it falls back to JAN. The blanks at both
  // ends separate the stamp from its neighbours.
  std::snprintf(stamp, sizeof stamp, " %d-%s-%d %02d:%02d:%02d ", c.day,
                c.month >= 1 && c.month <= 12 ? kMonths[c.month - 1] : "JAN", c.year, c.hour, c.minute, c.second);
  std::string out = "G  WGS 84\r\nU  1\r\n";
  for (const Waypoint& w : waypoints) {
    const std::string id(w.Identifier());
    out += "W  ";
    out += id;
    out += " A ";
    AppendDegrees(out, w.latitude, true);
    out += ' ';
    AppendDegrees(out, w.longitude, false);
    out += stamp;
    out += std::to_string(w.altitude);
    // The altitude is a whole number, so the decimals are fixed text: 431 becomes 431.000000.
    out += ".000000 ";
    out += LineSafe(w.Comment());
    out += "\r\nw ";
    // Types other than airfield are not told apart here and read back as plain points.
    out += w.type == kWaypointAirfield ? "Airport" : "Waypoint";
    out += ",,,,,,,,,\r\n";
  }
  return out;
}

}  // namespace kx
