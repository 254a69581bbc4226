/*
 * Decodes a text log of checksummed sentences into track points, line by line. A line must first
 * pass the frame and checksum test; then it is split at commas and its fields are converted to
 * semicircles, decimetres and seconds. Decoding is all or nothing: the first bad line returns an
 * error result in place of the points gathered so far, while a well-formed fix not marked valid is
 * just passed over.
 */
#include "track_files/magellan_log.h"

#include <cstdint>
#include <cstdio>

#include "core/ascii_text.h"
#include "core/coordinates.h"
#include "core/int_text.h"
#include "track_files/track_lines.h"

namespace kx {

namespace {

constexpr std::size_t kFields = 11;  // the address and ten values

// "$", the body, "*" and two upper-case hexadecimal digits, nothing after
// them. The body, or nothing when the line is not such a sentence.
bool SentenceBody(std::string_view line, std::string_view& body) {
  // The star is located by counting back from the end, not by searching, so anything after the
  // checksum, even a blank, fails the line. The shortest sentence accepted here is "$*00", with an
  // empty body.
  if (line.size() < 4 || line[0] != '$') return false;
  const std::size_t star = line.size() - 3;
  if (line[star] != '*') return false;
  const int hi = HexDigitValue(line[star + 1], HexCase::kUpperOnly);
  const int lo = HexDigitValue(line[star + 2], HexCase::kUpperOnly);
  if (hi < 0 || lo < 0) return false;
  body = line.substr(1, star - 1);
  unsigned sum = 0;
  // The checksum is the XOR of the bytes between "$" and "*": the body AB gives 0x41 ^ 0x42 =
  // 0x03, so "$AB*03" passes.
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  return sum == static_cast<unsigned>(hi * 16 + lo);
}

// Reads s[at] and s[at + 1] unchecked, so both must exist; ReadDate makes sure by testing the
// length first.
bool ReadTwoDigits(std::string_view s, std::size_t at, int& v) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// "ddmmyy", the day of a year from 2000 on.
bool ReadDate(std::string_view s, TrackTime& dayStart) {
  int day = 0, month = 0, year = 0;
  if (s.size() != 6 || !ReadTwoDigits(s, 0, day) || !ReadTwoDigits(s, 2, month) || !ReadTwoDigits(s, 4, year))
    return false;
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  CalendarTime c;
  // For 150624 the day is 15, the month 6 and the year 2000 + 24 = 2024.
  c.year = static_cast<std::uint16_t>(2000 + year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  dayStart = CalendarToTrackTime(c);
  return true;
}

bool ReadAngle(std::string_view value, std::string_view hemisphere, bool latitude, double& radians) {
  if (ReadDddmm(value, &radians) != 0) return false;
  // Tested before the sign is applied, so one upper bound serves both hemispheres.
  if (radians > (latitude ? kPi / 2 : kPi)) return false;
  const char positive = latitude ? 'N' : 'E';
  const char negative = latitude ? 'S' : 'W';
  if (hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative)) return false;
  if (hemisphere[0] == negative) radians = -radians;
  return true;
}

// Decimetres of "00923" with 'M' or 'F'. Other programs write "-0013".
bool ReadAltitude(std::string_view value, std::string_view unit, std::int32_t& decimetres) {
  std::size_t digits = value.size();
  if (!value.empty() && value[0] == '-') --digits;
  // At most eight digits keep the tenfold value inside 32 bits: 99999999 * 10 = 999999990. A lone
  // "-" has no digits and is refused.
  if (digits == 0 || digits > 8) return false;
  for (std::size_t i = value.size() - digits; i < value.size(); ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  const auto v = ParseSignedInt(value);
  if (!v) return false;
  if (unit == "M") {
    decimetres = *v * 10;
  } else if (unit == "F") {
    // One foot is 3.048 decimetres: 923 feet give 2813.304, and adding 0.5 before the cut leaves
    // 2813.
    decimetres = static_cast<std::int32_t>(*v * 3.048 + 0.5);
  } else {
    return false;
  }
  return true;
}

// A $PMGNTRK body; valid tells whether the fix is marked valid.
bool ReadTrackSentence(std::string_view body, TrackPoint& p, bool& valid) {
  std::string_view f[kFields + 1];
  const std::size_t n = SplitCommaFields(body, f, kFields + 1);
  // Fields after the eleventh are tolerated; a shorter sentence is refused.
  if (n < kFields || f[0] != "PMGNTRK") return false;
  double lat = 0, lon = 0;
  std::int32_t decimetres = 0, secondsOfDay = 0;
  double fraction = 0;
  TrackTime dayStart = 0;
  // Checked whether or not the fix is marked valid, so a malformed position, height, time or date
  // stops the read even in a fix that would be passed over.
  if (!ReadAngle(f[1], f[2], true, lat) || !ReadAngle(f[3], f[4], false, lon) ||
      !ReadAltitude(f[5], f[6], decimetres) || ReadHhmmss(f[7], &secondsOfDay, &fraction) != 0 ||
      !ReadDate(f[10], dayStart))
    return false;
  valid = f[8] == "A";
  const LatLonSemi s = RadiansToSemicircles({lat, lon});
  p = TrackPoint{};
  // A fraction of half a second or more rounds up. As the time is a running count of seconds,
  // 23:59:59.6 carries into the next day.
  p.time = dayStart + static_cast<TrackTime>(secondsOfDay) + (fraction >= 0.5 ? 1 : 0);
  p.latitude = s.lat;
  p.longitude = s.lon;
  p.altitude = decimetres;
  return true;
}

}  // namespace

TrackFileRead ReadMagellanLog(std::string_view text, const TrackReadContext& /*context*/) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TrackFileRead r;
  // A sentence is some 70 characters.
  r.points.reserve(text.size() / 64 + 1);
  TrackLines lines(text, TrackLines::kKeepBlanks);
  std::string_view content;
  while (lines.Next(content)) {
    const int line = lines.Number();
    if (line == 1 && content.substr(0, 9) == "$PMGNFMT,") continue;
    // A log copied by hand may end in blank lines.
    if (content.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::string_view body;
    if (!SentenceBody(content, body)) return BadTrackLine(line, kMagellanReadCaption);
    // The end mark has passed the checksum test as well; lines after it are not looked at.
    if (body.substr(0, 11) == "PMGNCMD,END") break;
    TrackPoint p;
    bool valid = false;
    if (!ReadTrackSentence(body, p, valid)) return BadTrackLine(line, kMagellanReadCaption);
    if (!valid) continue;
    // The first point kept gets the start flag, even when invalid fixes came before it.
    if (r.points.empty()) p.flags = kTrackPointStart;
    r.points.push_back(p);
  }
  return r;
}

}  // namespace kx
