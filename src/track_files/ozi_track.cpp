/*
 * Converts track points to and from a comma-separated text format. Writing builds the header and
 * then one line per point in a single string. Reading takes the lines from TrackLines, goes
 * through the header by position and hands each later non-blank line to ReadPointLine; the first
 * one that fails ends the read with its line number and no points. Both directions convert between
 * semicircles and degrees, tenths of a metre and feet, and seconds and day numbers.
 */
#include "track_files/ozi_track.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/coordinates.h"
#include "track_files/kml_format.h"
#include "track_files/track_lines.h"

namespace kx {

namespace {

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

// The altitude the format keeps for a point without one.
constexpr double kNoAltitudeFeet = -777.0;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An empty line passes too, so a blank count line is accepted.
bool OnlyBlanksAndDigits(std::string_view s) {
  for (const char c : s)
    if (c != ' ' && (c < '0' || c > '9')) return false;
  return true;
}

// p is written only after the checks have passed. The third field is not looked at and flags is
// set to 0, so the caller marks the start of the track.
bool ReadPointLine(std::string_view line, TrackPoint& p) {
  std::string_view f[5];
  // The fifth field ends at the next comma, so whatever follows the day number is dropped here.
  if (SplitCommaFields(line, f, 5) < 5) return false;
  double lat = 0, lon = 0, feet = 0, day = 0;
  if (ReadDecimal(f[0], &lat) != 0 || !(lat > -90.0 && lat < 90.0)) return false;
  if (ReadDecimal(f[1], &lon) != 0 || !(lon > -180.0 && lon < 180.0)) return false;
  // Programs that know no altitude leave the field empty.
  if (TrimBlanks(f[3]).empty()) {
    feet = kNoAltitudeFeet;
  } else if (ReadDecimal(f[3], &feet) != 0 || feet < -2000.0 || feet > 30000.0) {
    return false;
  }
  if (ReadDecimal(f[4], &day) != 0 || day < kOziDayOfTrackTimeZero) return false;
  // The half makes the cast below round to the nearest second: day 32874.5 is 1.5 days after time
  // zero, which gives 129600.5 and is stored as 129600.
  const double seconds = (day - kOziDayOfTrackTimeZero) * 86400.0 + 0.5;
  // The limit is 2^32, the end of an unsigned 32-bit count of seconds.
  if (seconds >= 4294967296.0) return false;
  const LatLonSemi s = RadiansToSemicircles({lat * kDegToRad, lon * kDegToRad});
  p.flags = 0;
  p.time = static_cast<TrackTime>(seconds);
  p.latitude = s.lat;
  p.longitude = s.lon;
  // Feet to tenths of a metre: 1000 feet become 3048.
  p.altitude = feet == kNoAltitudeFeet ? 0 : static_cast<std::int32_t>(feet * 3.048 + 0.5);
  p.pressureAltitude = 0;
  p.depth = 0.0f;
  return true;
}

}  // namespace

std::string WriteOziTrack(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  std::string out;
  out.reserve(200 + points.size() * 72);
  const CalendarTime& now = context.now;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
                "0,2,255,%02d.%02d.%02d %02d:%02d:%02d                  ,0,0,2,8421376\r\n%d\r\n",
                now.day, now.month, now.year % 100, now.hour, now.minute, now.second,
                static_cast<int>(points.size()));
  out += buf;
  for (const TrackPoint& p : points) {
    out += "  ";
    AppendFixed(out, SemicirclesToDegrees(p.latitude), 6);
    out += ",  ";
    AppendFixed(out, SemicirclesToDegrees(p.longitude), 6);
    // Tenths of a metre to whole feet: 3048 becomes 1000.
    const auto feet = static_cast<std::int32_t>(p.altitude * 0.328084 + 0.5);
    std::snprintf(buf, sizeof buf, ",%d,%7d,", static_cast<int>(p.flags & kTrackPointStart), static_cast<int>(feet));
    out += buf;
    // Seven decimals of a day resolve about 0.009 seconds, so the reader's rounding gets the same
    // second back.
    AppendFixed(out, p.time / 86400.0 + kOziDayOfTrackTimeZero, 7);
    const CalendarTime c = TrackTimeToCalendar(p.time);
    // The range test keeps an odd month from indexing outside the table.
    const char* month = c.month >= 1 && c.month <= 12 ? kMonths[c.month - 1] : "jan";
    std::snprintf(buf, sizeof buf, ", %02d-%s-%02d, %02d:%02d:%02d\r\n", c.day, month, c.year % 100, c.hour,
                  c.minute, c.second);
    out += buf;
  }
  return out;
}

TrackFileRead ReadOziTrack(std::string_view text, const TrackReadContext& /*context*/) {
  // Editors that save as UTF-8 put a byte order mark before the format line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TrackLines lines(text, TrackLines::kDropLeadingBlanks);
  const auto Fail = [](const char* message) { return FailedTrackRead(message, kOziReadCaption); };
  std::string_view line;
  if (!lines.Next(line)) return Fail("Missing format line (1)");
  // Only the first 28 characters are compared, so the version number after them may be anything.
  if (line.substr(0, 28) != "OziExplorer Track Point File") return Fail("Bad format line (1)");
  if (!lines.Next(line)) return Fail("Missing map datum line (2)");
  if (TrimBlanks(line) != "WGS 84") return Fail("Bad map datum line (2)");
  for (int i = 3; i <= 5; ++i)
    if (!lines.Next(line)) return Fail("Missing line(s)");
  if (!lines.Next(line)) return Fail("Missing line(s)");
  // A header that is one line short would have a point line here, and its commas fail this test.
  if (!OnlyBlanksAndDigits(line)) return BadTrackLine(lines.Number(), kOziReadCaption);

  TrackFileRead r;
  // What other programs write runs to some 45 characters a point.
  r.points.reserve(text.size() / 40 + 1);
  while (lines.Next(line)) {
    // Skipped blank lines still count in lines.Number(), so an error names the line as an editor
    // shows it.
    if (TrimBlanks(line).empty()) continue;
    TrackPoint p;
    if (!ReadPointLine(line, p)) return BadTrackLine(lines.Number(), kOziReadCaption);
    if (r.points.empty()) p.flags = kTrackPointStart;
    r.points.push_back(p);
  }
  return r;
}

}  // namespace kx
