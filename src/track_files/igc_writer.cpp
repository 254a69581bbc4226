/*
 * Builds the text of an IGC file from track points and proposes file names for it. WriteIgcText
 * appends lines to one string and notes two offsets on the way, so that the HO header lines
 * between them stay out of the digest. VerifyIgcSecurity picks the same lines by their letters, so
 * a new or moved line type needs a matching decision there. The number helpers write fixed widths
 * into a line buffer and return the next position, which keeps the B record columns aligned.
 */
#include "track_files/igc_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kx {

namespace {

// Reads digits, not a decimal fraction: 1.23 gives 123, but 1.2 gives 102. A minor part above 99
// is held at 99 so it cannot spill into the major part.
constexpr int ParseVersionHundredths(const char* v) {
  int major = 0;
  while (*v >= '0' && *v <= '9') major = major * 10 + (*v++ - '0');
  int minor = 0;
  if (*v == '.') {
    ++v;
    while (*v >= '0' && *v <= '9') minor = minor * 10 + (*v++ - '0');
  }
  return major * 100 + std::min(minor, 99);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last width (2 to 5) digits of v, by pairs: a B record is written per
// fix, and its fields never hold more digits than their width.
char* Put(char* p, unsigned v, int width) {
  // Fills from the right. For 12345 in width 5 the loop writes 45 and then 23, and the odd place
  // left over gets the 1. Higher digits that do not fit are dropped, so callers must keep v within
  // the width.
  char* end = p + width;
  char* q = end;
  for (int left = width; left >= 2; left -= 2) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (q != p) *p = static_cast<char>('0' + v % 10);
  return end;
}

// Five characters: a minus sign and four digits, or five digits.
char* PutAltitude(char* p, std::int64_t v) {
  // The lower bound is four digits because the minus sign takes one of the five columns: -12
  // becomes -0012.
  v = std::clamp<std::int64_t>(v, -9999, 99999);
  if (v < 0) {
    *p++ = '-';
    return Put(p, static_cast<unsigned>(-v), 4);
  }
  return Put(p, static_cast<unsigned>(v), 5);
}

// Semicircles to thousandths of a minute, halves away from zero. The factor
// 10800000 / 2^31 is 84375 / 2^24, so the integer form is exact.
std::int64_t SemicirclesToMilliMinutes(std::int32_t semi) {
  // Widening before abs keeps the most negative 32-bit value valid. As a check, 2^30 semicircles,
  // or 90 degrees, give 64 * 84375 = 5400000.
  const std::int64_t mag = std::abs(static_cast<std::int64_t>(semi)) * 84375;
  const std::int64_t q = (mag + (std::int64_t{1} << 23)) >> 24;
  return semi < 0 ? -q : q;
}

// A pole or the 180th meridian is written as 89 or 179 degrees and 60.000
// minutes: readers take a full 60 minutes but no 90th or 180th degree.
char* PutAngle(char* p, std::int64_t milli, unsigned degreeLimit, int degreeDigits, char positive,
               char negative) {
  // The sign is taken after rounding, so a tiny negative angle that rounds to 0 gets the positive
  // letter.
  const char hemisphere = milli < 0 ? negative : positive;
  const auto mag = static_cast<unsigned>(milli < 0 ? -milli : milli);
  unsigned degrees = mag / 60000;
  unsigned minutes = mag % 60000;
  // A latitude of 5400000 divides to 90 degrees and is written as 89 and 60000. An ordinary
  // 2850000 becomes 47, 30 and 000.
  if (degrees >= degreeLimit) {
    degrees = degreeLimit - 1;
    minutes = 60000;
  }
  p = Put(p, degrees, degreeDigits);
  p = Put(p, minutes / 1000, 2);
  p = Put(p, minutes % 1000, 3);
  *p++ = hemisphere;
  return p;
}

unsigned EnlOf(float depth) {
  const double v = static_cast<double>(depth) * 3.28084 + 0.5;
  if (!(v > 0.0)) return 0;  // negative depth and NaN
  // The cap must come before the cast, since converting a double too large for unsigned is
  // undefined. A depth of 10 gives 33.3084, cut to 33.
  if (v >= 999.0) return 999;
  return static_cast<unsigned>(v);
}

void AppendClean(std::string& out, std::string_view value) {
  for (const char c : value) {
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and turn into
    // blanks, damaging UTF-8 text.
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
}

void AppendHeader(std::string& out, std::string_view prefix, std::string_view value) {
  out.append(prefix);
  AppendClean(out, value);
  out.append("\r\n");
}

// Names go into paths; a code from an instrument must not add a folder.
std::string SafeNamePart(std::string_view s) {
  std::string r;
  for (const char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Replacement is per byte, so a two-byte UTF-8 letter becomes two underscores.
    r.push_back(alnum ? c : '_');
  }
  return r;
}

}  // namespace

int KestrixVersionHundredths() { return ParseVersionHundredths(KESTRIX_VERSION); }

void AppendIgcBRecord(std::string& out, const TrackPoint& pt, bool enl) {
  // The longest record is 40 bytes including CR LF, and 37 without ENL; WriteIgcText reserves by
  // the same figures.
  char line[48];
  char* p = line;
  *p++ = 'B';
  // Keeps the time of day alone: 3725 seconds past midnight is written as 010205.
  const unsigned tod = pt.time % 86400u;
  p = Put(p, tod / 3600, 2);
  p = Put(p, tod / 60 % 60, 2);
  p = Put(p, tod % 60, 2);
  // A latitude beyond the poles (an instrument's "no position" value) is
  // clamped so the record keeps its columns.
  const std::int64_t lat = std::clamp<std::int64_t>(SemicirclesToMilliMinutes(pt.latitude), -5400000, 5400000);
  p = PutAngle(p, lat, 90, 2, 'N', 'S');
  p = PutAngle(p, SemicirclesToMilliMinutes(pt.longitude), 180, 3, 'E', 'W');
  *p++ = 'A';
  p = PutAltitude(p, pt.pressureAltitude);
  // Negative values become 0; others are divided by ten with halves rounded up, so 1234 gives 123
  // and 1235 gives 124.
  const std::int64_t gnss = pt.altitude < 0 ? 0 : (static_cast<std::int64_t>(pt.altitude) + 5) / 10;
  p = PutAltitude(p, gnss);
  if (enl) p = Put(p, EnlOf(pt.depth), 3);
  *p++ = '\r';
  *p++ = '\n';
  out.append(line, static_cast<std::size_t>(p - line));
}

std::string WriteIgcText(std::span<const TrackPoint> points, const IgcWriteOptions& o) {
  std::string out;
  // Must precede the use of points.front(), which is undefined on an empty span.
  if (points.empty()) return out;
  const std::size_t recordSize = o.addEnl ? 40 : 37;
  out.reserve(1024 + o.instrumentText.size() + o.pilot.size() + o.gliderType.size() + o.gliderId.size() +
              o.competitionId.size() + o.competitionClass.size() + o.site.size() + points.size() * recordSize);

  out.append("AXKT");
  AppendClean(out, o.frSerial);
  out.push_back(' ');
  AppendClean(out, o.instrumentText);
  out.append("\r\n");
  // The date comes from the first point alone; a track that passes midnight continues under it
  // with times starting again at 00.
  const CalendarTime day = TrackTimeToCalendar(points.front().time);
  char buf[96];
  std::snprintf(buf, sizeof buf, "HFDTE%02d%02d%02d\r\n", day.day, day.month, day.year % 100);
  out.append(buf);
  // Kept as an offset because appending may move the string's storage.
  const std::size_t firstDigestEnd = out.size();

  AppendHeader(out, "HOPLTPILOT: ", o.pilot);
  AppendHeader(out, "HOGTYGLIDERTYPE: ", o.gliderType);
  AppendHeader(out, "HOGIDGLIDERID: ", o.gliderId);
  out.append("HODTM100GPSDATUM: WGS-84\r\n");
  AppendHeader(out, "HOCIDCOMPETITIONID: ", o.competitionId);
  AppendHeader(out, "HOCCLCOMPETITION CLASS: ", o.competitionClass);
  AppendHeader(out, "HOSITSite: ", o.site);
  const std::size_t secondDigestStart = out.size();

  // Declares columns 36 to 38, exactly where AppendIgcBRecord puts the ENL digits; a change to the
  // B layout must change this line too.
  if (o.addEnl) out.append("I013638ENL\r\n");
  for (const TrackPoint& pt : points) AppendIgcBRecord(out, pt, o.addEnl);
  std::snprintf(buf, sizeof buf, "LXKT Kestrix version %d.%02d\r\n", o.programVersion / 100,
                o.programVersion % 100);
  out.append(buf);
  const CalendarTime& d = o.downloaded;
  std::snprintf(buf, sizeof buf, "LXKT Downloaded %d-%02d-%02d  %02d:%02d:%02d\r\n", d.year, d.month, d.day,
                d.hour, d.minute, d.second);
  out.append(buf);

  // The digest is finished before the G line is appended, because growing out may invalidate the
  // view. The G line must stay last, as the verifier accepts nothing but line breaks after it.
  if (o.wantG && o.gRecordAllowed == 1) {
    const std::string_view text(out);
    std::uint32_t reg = IgcDigestUpdate(kIgcDigestStart, text.substr(0, firstDigestEnd));
    reg = IgcDigestUpdate(reg, text.substr(secondDigestStart));
    const auto g = MakeIgcSecurityRecord(reg, o.key ? *o.key : BuiltInIgcSecurityKey());
    out.push_back('G');
    out.append(g.data(), g.size());
    out.append("\r\n");
  }
  return out;
}

char IgcBase36Digit(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  if (value >= 10 && value <= 35) return static_cast<char>('A' + value - 10);
  return '_';
}

std::string IgcLongName(TrackTime firstFix, std::string_view frSerial, int flightNumber) {
  return RawIgcLongName(firstFix, "XKT", frSerial, flightNumber);
}

// One character each for year, month, day and flight number: 31 October 2024, serial ABC, flight
// 12 gives 4AVXABCC.igc. A flight number above 35 would appear as an underscore.
std::string IgcShortName(TrackTime firstFix, std::string_view frSerial, int flightNumber) {
  const CalendarTime c = TrackTimeToCalendar(firstFix);
  std::string name;
  name.push_back(static_cast<char>('0' + c.year % 10));
  name.push_back(IgcBase36Digit(c.month));
  name.push_back(IgcBase36Digit(c.day));
  name.push_back('X');
  name += SafeNamePart(frSerial);
  name.push_back(IgcBase36Digit(flightNumber));
  name += ".igc";
  return name;
}

std::string RawIgcLongName(TrackTime firstFix, std::string_view manufacturer, std::string_view serial,
                           int flightNumber) {
  const CalendarTime c = TrackTimeToCalendar(firstFix);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d-", c.year, c.month, c.day);
  std::string name = buf;
  // The codes are appended to the string, not printed into buf, so their length is not bound by
  // its 32 bytes. An example result is 2024-10-31-XKT-ABC-12.igc.
  name += SafeNamePart(manufacturer);
  name.push_back('-');
  name += SafeNamePart(serial);
  std::snprintf(buf, sizeof buf, "-%02d.igc", flightNumber);
  name += buf;
  return name;
}

}  // namespace kx
