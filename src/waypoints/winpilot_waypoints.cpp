/*
 * Turns comma-separated waypoint lines into Waypoint records and back. Reading gives
 * ReadWaypointLines a callback that splits a line and then checks the number, both angles and the
 * altitude; the first field that does not parse makes the line bad, and that fails the whole file.
 * Writing walks the list once and builds each line from whole thousandths of a minute, cleaning
 * the two text fields so that they can break neither the line nor its field order.
 */
#include "waypoints/winpilot_waypoints.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/coordinates.h"
#include "track_files/xml_text.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding WinPilot file";
constexpr std::size_t kMaxFields = 7;
constexpr std::size_t kWinPilotTextMax = 12;
constexpr double kMetresPerFoot = 0.3048;

// The loop stops at six stored fields, so the seventh takes the rest of the line, commas included.
// The views point into line and live only as long as its text.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() + 1 < kMaxFields) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) break;
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The limit is checked after each digit, so v cannot overflow however long the digits run. On
// success i stands on the first character after the number; no digits at all is a failure.
bool ReadWhole(std::string_view s, std::size_t& i, unsigned max, unsigned& value) {
  const std::size_t begin = i;
  unsigned long v = 0;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > max) return false;
    ++i;
  }
  value = static_cast<unsigned>(v);
  return i > begin;
}

// Starts just after the point: "250" gives 0.2 + 0.05 + 0. No digits give 0, so "30.N" reads as 30
// minutes.
double ReadDecimals(std::string_view s, std::size_t& i) {
  double f = 0, scale = 0.1;
  while (i < s.size() && IsDigit(s[i])) {
    f += (s[i] - '0') * scale;
    scale /= 10;
    ++i;
  }
  return f;
}

// "47:30.250N" or "47:30:15N" (seconds may carry decimals), then nothing.
bool ReadAngle(std::string_view s, bool latitude, double& degrees) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::size_t i = 0;
  unsigned deg = 0, min = 0, sec = 0;
  // The whole degrees stop at 89 or 179, so 90:00.000N is refused.
  if (!ReadWhole(s, i, latitude ? 89 : 179, deg) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadWhole(s, i, 59, min) || i >= s.size()) return false;
  double minutes = min;
  if (s[i] == '.') {
    ++i;
    minutes += ReadDecimals(s, i);
  } else if (s[i] == ':') {
    ++i;
    if (!ReadWhole(s, i, 59, sec)) return false;
    double seconds = sec;
    if (i < s.size() && s[i] == '.') {
      ++i;
      seconds += ReadDecimals(s, i);
    }
    // "47:30:15N" gives 30 + 15 / 60 = 30.25 minutes, the same as "47:30.250N".
    minutes += seconds / 60.0;
  } else {
    return false;
  }
  // Exactly one character must be left, which also makes reading s[i] valid.
  if (i + 1 != s.size()) return false;
  const char h = s[i];
  int sign = 0;
  if (latitude) sign = h == 'N' || h == 'n' ? 1 : h == 'S' || h == 's' ? -1 : 0;
  else sign = h == 'E' || h == 'e' ? 1 : h == 'W' || h == 'w' ? -1 : 0;
  if (sign == 0) return false;
  degrees = sign * (deg + minutes / 60.0);
  return true;
}

// "1234", "1234.5M", "4000F": metres plus a half, truncated.
bool ReadAltitude(std::string_view f, std::int32_t& metres) {
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  double factor = 1.0;
  if (!f.empty() && (f.back() == 'M' || f.back() == 'm')) {
    f.remove_suffix(1);
  } else if (!f.empty() && (f.back() == 'F' || f.back() == 'f')) {
    f.remove_suffix(1);
    factor = kMetresPerFoot;
  }
  double v = 0;
  if (ReadDecimal(f, &v) != 0) return false;
  const double r = v * factor + 0.5;
  // Checked before the cast, since converting a value out of range is undefined; written as a
  // negation so that NaN fails too. "4000F" arrives here as 1219.7 and becomes 1219.
  if (!(r > -2147483648.0 && r < 2147483647.0)) return false;
  metres = static_cast<std::int32_t>(r);
  return true;
}

// Works in integers, so minutes never round up to 60: 2850250 gives 47, 30 and 250, written
// "47:30.250N". Widening before llabs gives the lowest 32-bit value a positive counterpart.
void AppendAngle(std::string& out, std::int32_t milli, bool latitude) {
  const char letter = latitude ? (milli >= 0 ? 'N' : 'S') : (milli >= 0 ? 'E' : 'W');
  const long long b = std::llabs(static_cast<long long>(milli));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld%c", b / 60000, (b / 1000) % 60, b % 1000, letter);
  out += buf;
}

// The fields are separated by commas with no quoting, so a comma in a
// name would start a new field.
std::string WinPilotText(std::string_view text) {
  return CommasBlanked(std::string(Utf8Prefix(WaypointFieldToUtf8(LineSafe(text)), kWinPilotTextMax)));
}

}  // namespace

WaypointFileRead ReadWinPilotWaypoints(std::string_view text, const WaypointReadContext& context) {
  const TrackTime now = ReadingTime(context);
  return ReadWaypointLines(text, 0, kCaption, [&](std::string_view line, int, Waypoint& w) {
    const std::vector<std::string_view> f = SplitFields(line);
    // The name, f[5], must be present; a seventh field is optional and is not read.
    if (f.size() < 6) return LineRead::kBad;
    std::string number(f[0]);
    NormalizeBlanks(number);
    if (number.empty()) return LineRead::kBad;
    double lat = 0, lon = 0;
    if (!ReadAngle(f[1], true, lat) || !ReadAngle(f[2], false, lon)) return LineRead::kBad;
    std::int32_t altitude = 0;
    if (!ReadAltitude(f[3], altitude)) return LineRead::kBad;
    // Only a capital A in first place counts; an empty field or any other letter gives a plain
    // point.
    const int type = !f[4].empty() && f[4][0] == 'A' ? kWaypointAirfield : kWaypointPoint;
    w = MakeWaypoint(LooseIdentifier(number), UncleanedComment(f[5]), DegreesToRadians(lat, lon), altitude, now,
                     type);
    return LineRead::kTake;
  });
}

std::string WriteWinPilotWaypoints(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::string out;
  int number = 0;
  for (const Waypoint& w : waypoints) {
    const LatLonSemi milli = SemicirclesToMilliMinutes({w.latitude, w.longitude});
    // Numbers follow the list order from 1 and are not taken from the waypoint.
    out += std::to_string(++number);
    out += ',';
    AppendAngle(out, milli.lat, true);
    out += ',';
    AppendAngle(out, milli.lon, false);
    out += ',';
    out += std::to_string(w.altitude);
    out += w.type == kWaypointAirfield ? ",A," : ",T,";
    out += WinPilotText(w.Identifier());
    out += ',';
    out += WinPilotText(w.Comment());
    out += "\r\n";
  }
  return out;
}

}  // namespace kx
