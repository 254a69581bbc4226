/*
 * Turns the text of an IGC flight log into track points and hands them on with a copy of the
 * source text, or with an error message. ParseIgcText walks the lines once and passes date lines
 * to ParseIgcDate and fixes to ParseIgcBRecord, whose time of day it adds to a running day start.
 * A date line must therefore come before the first fix. The first bad line ends the parse and
 * discards the points read so far, so callers take an empty point list as failure.
 */
#include "track_files/igc_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "ui/file_failure.h"
#include "ui/ui.h"

namespace kx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// n digits at pos, all present. A B record is read through a handful of
// these per fix, so the width is a template argument the loop unrolls to.
template <std::size_t n>
bool ReadDigits(std::string_view s, std::size_t pos, unsigned& v) {
  if (pos + n > s.size()) return false;
  const char* p = s.data() + pos;
  unsigned r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned subtraction makes characters below '0' wrap to huge values, so the single test d >
    // 9 rejects anything that is not a digit.
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
    if (d > 9) return false;
    r = r * 10 + d;
  }
  v = r;
  return true;
}

// '-' and four digits, or five digits.
bool ReadAltitude(std::string_view s, std::size_t pos, std::int32_t& v) {
  unsigned u = 0;
  if (pos < s.size() && s[pos] == '-') {
    if (!ReadDigits<4>(s, pos + 1, u)) return false;
    v = -static_cast<std::int32_t>(u);
    return true;
  }
  if (!ReadDigits<5>(s, pos, u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

// Thousandths of a minute to semicircles (factor 2^24 / 84375), halves away
// from zero; 180 degrees east saturates as the other converters do.
std::int32_t MilliMinutesToSemicircles(std::int64_t milli) {
  const std::int64_t mag = milli < 0 ? -milli : milli;
  // Adding half the divisor before dividing rounds to nearest: one degree is 60000 thousandths,
  // which is 11930464.71 semicircles and gives 11930465. Working on the magnitude keeps south and
  // west symmetric with north and east.
  const std::int64_t q = ((mag << 25) + 84375) / (2 * 84375);
  if (milli < 0) return static_cast<std::int32_t>(-q);
  // 180 degrees is exactly 2^31, one more than INT32_MAX; the western value -2^31 fits and needs
  // no clamp.
  return q > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(q);
}

// The format must take two ints, the value first and the line number second.
std::string LineError(const char* format, int value, int line) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, value, line);
  return buf;
}

constexpr std::size_t kLineMax = 80;
// PATH_MAX counts the terminating null, which name.size() does not.
constexpr std::size_t kPathMax = PATH_MAX - 1;
constexpr char kReadCaption[] = "Reading IGC log file";

}  // namespace

std::int64_t ParseIgcDate(std::string_view s) {
  const bool labelled = s.substr(0, 5) == "DATE:";
  if (labelled) s.remove_prefix(5);
  unsigned day = 0, month = 0, year = 0;
  if (!ReadDigits<2>(s, 0, day) || !ReadDigits<2>(s, 2, month) || !ReadDigits<2>(s, 4, year)) return -1;
  // The three reads above prove that six characters exist, so this substr cannot throw.
  std::string_view rest = s.substr(6);
  if (labelled && !rest.empty()) {
    // The flight number of the day: one or two digits.
    if (rest.size() < 2 || rest.size() > 3 || rest[0] != ',' || !IsDigit(rest[1]) ||
        (rest.size() == 3 && !IsDigit(rest[2])))
      return -1;
    // The flight number is checked for form but not kept: "DATE:150724,01" gives the same day as
    // "150724".
    rest = {};
  }
  if (!rest.empty() || day < 1 || day > 31 || month < 1 || month > 12) return -1;
  CalendarTime c;
  // Two-digit years are taken as 2000 to 2099.
  c.year = static_cast<std::uint16_t>(2000 + year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  return CalendarToTrackTime(c);
}

// The checks run in column order and pt is written only after the last one passes, so a failed
// record leaves it untouched.
int ParseIgcBRecord(std::string_view s, TrackPoint& pt) {
  unsigned h = 0, m = 0, sec = 0, latDeg = 0, latMin = 0, lonDeg = 0, lonMin = 0;
  if (!ReadDigits<2>(s, 0, h)) return kIgcBadHour;
  if (h > 23) return kIgcHourRange;
  if (!ReadDigits<2>(s, 2, m)) return kIgcBadMinute;
  if (m > 59) return kIgcMinuteRange;
  if (!ReadDigits<2>(s, 4, sec)) return kIgcBadSecond;
  if (sec > 59) return kIgcSecondRange;
  if (!ReadDigits<2>(s, 6, latDeg)) return kIgcBadLatDegrees;
  if (latDeg > 89) return kIgcLatDegreesRange;
  if (!ReadDigits<5>(s, 8, latMin)) return kIgcBadLatMinutes;
  // Exactly 60.000 minutes is accepted, so 89 degrees with 60000 comes out as 90 degrees.
  if (latMin > 60000) return kIgcLatMinutesRange;
  if (s.size() <= 13 || (s[13] != 'N' && s[13] != 'S')) return kIgcBadNorthSouth;
  if (!ReadDigits<3>(s, 14, lonDeg)) return kIgcBadLonDegrees;
  if (lonDeg > 179) return kIgcLonDegreesRange;
  if (!ReadDigits<5>(s, 17, lonMin)) return kIgcBadLonMinutes;
  if (lonMin > 60000) return kIgcLonMinutesRange;
  if (s.size() <= 22 || (s[22] != 'E' && s[22] != 'W')) return kIgcBadEastWest;
  // The validity character must be present, but its value is not looked at.
  if (s.size() <= 23) return kIgcNoValidity;
  std::int32_t pressure = 0, gnss = 0;
  if (!ReadAltitude(s, 24, pressure) || !ReadAltitude(s, 29, gnss)) return kIgcBadAltitude;

  // Degrees and minutes join into thousandths of a minute: "5206343" becomes 52 * 60000 + 6343 =
  // 3126343.
  std::int64_t lat = std::int64_t{latDeg} * 60000 + latMin;
  std::int64_t lon = std::int64_t{lonDeg} * 60000 + lonMin;
  if (s[13] == 'S') lat = -lat;
  if (s[22] == 'W') lon = -lon;
  pt.flags = 0;
  pt.time = h * 3600 + m * 60 + sec;
  pt.latitude = MilliMinutesToSemicircles(lat);
  pt.longitude = MilliMinutesToSemicircles(lon);
  pt.pressureAltitude = pressure;
  pt.altitude = gnss * 10;
  pt.depth = 0.0f;
  return 0;
}

IgcParse ParseIgcText(std::string_view text) {
  IgcParse r;
  // Swapping with a temporary frees the large reservation as well as emptying the list, which
  // keeps the rule that error is set exactly when points is empty.
  const auto fail = [&r](std::string message) {
    std::vector<TrackPoint>().swap(r.points);
    r.error = std::move(message);
    return std::move(r);
  };
  // A B record that decodes has at least 35 characters and a line end, so
  // this one reservation is never outgrown.
  r.points.reserve(text.size() / 35 + 1);

  bool haveA = false;
  bool haveDate = false;
  TrackTime dayBase = 0;
  unsigned previousTimeOfDay = 0;
  int line = 0;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // Counted before blank lines are skipped, so the numbers in error messages match the file.
    ++line;
    const void* lfp = std::memchr(text.data() + pos, '\n', n - pos);
    const std::size_t end = lfp ? static_cast<std::size_t>(static_cast<const char*>(lfp) - text.data()) : n;
    std::string_view content = text.substr(pos, end - pos);
    pos = end + 1;
    // Cutting at the first CR covers both CR LF and CR CR LF; text after a CR in mid-line is
    // dropped too.
    if (const auto cr = content.find('\r'); cr != std::string_view::npos) content = content.substr(0, cr);
    if (content.size() > kLineMax) content = content.substr(0, kLineMax);
    if (content.empty()) continue;

    if (content.substr(0, 5) == "HFDTE") {
      if (haveDate) return fail("Multiple date lines");
      const std::int64_t d = ParseIgcDate(content.substr(5));
      if (d < 0) return fail(LineError("Date error %d on line %d", 1, line));
      dayBase = static_cast<TrackTime>(d);
      haveDate = true;
    } else if (content[0] == 'A') {
      if (haveA) return fail("Multiple A-records");
      if (content.size() < 4) return fail("Too short A-record");
      if (!IsAlnum(content[1]) || !IsAlnum(content[2]) || !IsAlnum(content[3]))
        return fail("Bad IGC manufacturer found in the A-record");
      r.manufacturer.assign(content.substr(1, 3));
      // A missing or blank fifth character means no serial; otherwise three alphanumerics are
      // required.
      if (content.size() < 5 || content[4] == ' ') {
        r.serial = "000";
      } else {
        if (content.size() < 7 || !IsAlnum(content[4]) || !IsAlnum(content[5]) || !IsAlnum(content[6]))
          return fail("Bad serial number found in the A-record");
        r.serial.assign(content.substr(4, 3));
      }
      haveA = true;
    } else if (content[0] == 'B') {
      if (!haveDate) return fail("Missing date line");
      TrackPoint pt;
      const int code = ParseIgcBRecord(content.substr(1), pt);
      if (code < 0) return fail(LineError("Pos. error %d on line %d", -code, line));
      const unsigned timeOfDay = pt.time;
      // From 23:59:50 (86390) to 00:00:10 (10), 86390 >= 3610 holds and the day advances. A step
      // back of under an hour stays on the same day, so times in the result can decrease slightly.
      if (!r.points.empty() && previousTimeOfDay >= timeOfDay + 3600) dayBase += 86400;
      previousTimeOfDay = timeOfDay;
      pt.time = dayBase + timeOfDay;
      if (r.points.empty()) pt.flags = kTrackPointStart;
      r.points.push_back(pt);
    }
  }
  // Tested only at the end, because the A record may stand anywhere among the lines.
  if (!haveA) return fail("No A-record found");
  if (r.points.empty()) return fail("No positions found");
  return r;
}

IgcTrackRead ReadIgcTrack(std::string_view text) {
  IgcParse parse = ParseIgcText(text);
  IgcTrackRead r;
  if (parse.points.empty()) {
    r.error = std::move(parse.error);
    return r;
  }
  r.raw.text.assign(text);
  // Must be read before parse.points is moved away below.
  r.raw.firstFixTime = parse.points.front().time;
  r.raw.manufacturer = std::move(parse.manufacturer);
  r.raw.identifier = std::move(parse.serial);
  r.points = std::move(parse.points);
  return r;
}

std::optional<IgcTrackRead> ReadIgcTrack(std::string_view text, Ui& ui) {
  IgcTrackRead r = ReadIgcTrack(text);
  if (r.points.empty()) {
    ui.ShowError(r.error, kReadCaption);
    return std::nullopt;
  }
  return r;
}

std::optional<IgcTrackRead> ReadIgcFileForJob(const std::string& jobFileName, Ui& ui) {
  const std::string name = jobFileName + ".igc";
  if (name.size() > kPathMax) {
    ui.ShowError("File name too long", kReadCaption);
    return std::nullopt;
  }
  const auto text = ReadWholeFile(name);
  if (!text) {
    // Saved at once, since later calls may overwrite errno.
    const int e = errno;
    // These codes typically come from opening a path; other codes are reported as read errors.
    const bool opening = e == ENOENT || e == EACCES || e == ENOTDIR || e == EISDIR || e == ELOOP ||
                         e == ENAMETOOLONG || e == EPERM;
    ShowSystemErrorFor(ui, opening ? "Error opening file" : "IGC track log file read error", name, e);
    return std::nullopt;
  }
  // Caught here so that the message names the file; the parser would only report a missing A
  // record.
  if (text->empty()) {
    ui.ShowError("File is empty: " + name, kReadCaption);
    return std::nullopt;
  }
  return ReadIgcTrack(*text, ui);
}

}  // namespace kx
