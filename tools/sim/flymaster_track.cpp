/*
 * Turns the text of an IGC flight into the blocks that the protocol sends. FmFixesOfIgc reads the
 * B records into fixes in the instrument's own units, and FmEncodeTrack packs those into key
 * blocks with full values and delta blocks with differences, framed by FmBlock. Times are seconds
 * since 2000-01-01. Barometric altitude is stored as pressure, so FmPressureFor has to stay the
 * inverse of FmAltitudeOf.
 */
#include "sim/flymaster_track.h"

#include <cmath>
#include <cstdlib>

namespace kx::sim {

namespace {

// Days from 1970-01-01 of a civil date, and back.
long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. For 2000-01-01 the era is 4 and the day in it 146037, so
  // 584388 + 146037 - 719468 = 10957, the value of kDays2000.
  return era * 146097 + doe - 719468;
}

constexpr long kDays2000 = 10957;  // 1970-01-01 to 2000-01-01

void PutLe(std::string& out, std::uint32_t v, int bytes) {
  // Low byte first. Negative values arrive converted to unsigned and so come out in two's
  // complement, cut to the given number of bytes.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Clears ok on failure but never sets it, so one flag can collect the result of several calls.
// Reading past the end of the line counts as a failure too.
int Digits(std::string_view s, std::size_t at, std::size_t n, bool& ok) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
      ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool FitsByte(long v) { return v >= -128 && v <= 127; }

}  // namespace

std::uint32_t FmSecondsOf(int year, int month, int day, std::uint32_t secondOfDay) {
  // Noon on 2020-01-01 is 7305 days after the epoch: 7305 * 86400 + 43200 = 631195200.
  return static_cast<std::uint32_t>((DaysFromCivil(year, month, day) - kDays2000) * 86400L + secondOfDay);
}

FmDate FmDateOf(std::uint32_t seconds) {
  long z = static_cast<long>(seconds / 86400) + kDays2000 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February, and the year is raised by
  // one for them below.
  const long mp = (5 * doy + 2) / 153;
  FmDate d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
  const std::uint32_t s = seconds % 86400;
  d.hour = static_cast<int>(s / 3600);
  d.minute = static_cast<int>(s / 60 % 60);
  d.second = static_cast<int>(s % 60);
  return d;
}

int FmAltitudeOf(std::int32_t pressure) {
  // Pressure is in tenths of a hectopascal. The absolute value keeps std::pow away from a negative
  // base.
  const double hpa = std::fabs(pressure / 10.0);
  return static_cast<int>(44307.69 * (1.0 - std::pow(hpa / 1013.25, 0.190284)) + 0.5);
}

std::int32_t FmPressureFor(int metres) {
  const double hpa = 1013.25 * std::pow(1.0 - metres / 44307.69, 1.0 / 0.190284);
  const auto guess = static_cast<std::int32_t>(std::lround(hpa * 10.0));
  std::int32_t best = guess;
  // Rounding to whole tenths can miss the value that reads back closest, so the neighbours within
  // three steps are tried through FmAltitudeOf. On a tie the earlier choice stays.
  for (std::int32_t p = guess - 3; p <= guess + 3; ++p) {
    if (std::abs(FmAltitudeOf(p) - metres) < std::abs(FmAltitudeOf(best) - metres)) best = p;
  }
  return best;
}

std::string FmBlock(std::uint8_t type, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(payload.size()));
  // The check byte is the length combined by exclusive or with each payload byte; the two type
  // bytes are left out. The length is one byte, so a payload may not exceed 255 bytes.
  auto check = static_cast<std::uint8_t>(payload.size());
  for (char c : payload) check ^= static_cast<std::uint8_t>(c);
  out.append(payload);
  out.push_back(static_cast<char>(check));
  return out;
}

// Just the type twice, with no length or check. SendNextBlock recognises the end of a track by
// these two bytes' length.
std::string FmEndOfTrack() { return std::string(2, static_cast<char>(kFmEnd)); }

std::string FmFlightInfoPayload(int major, int minor, std::uint32_t serial) {
  // Bytes not set below stay zero. The serial starts at offset 4, low byte first: 10203 is stored
  // as DB 27 00 00.
  std::string p(63, '\0');
  p[0] = static_cast<char>(major);
  p[1] = static_cast<char>(minor);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
  return p;
}

std::string FmKeyPayload(const FmFix& f) {
  std::string p;
  p.push_back('\0');
  PutLe(p, static_cast<std::uint32_t>(f.latitude), 4);
  PutLe(p, static_cast<std::uint32_t>(f.longitude), 4);
  PutLe(p, static_cast<std::uint32_t>(f.gnss), 2);
  PutLe(p, static_cast<std::uint32_t>(f.pressure), 2);
  PutLe(p, f.time, 4);
  return p;
}

std::vector<FmFix> FmFixesOfIgc(std::string_view file, const std::string& name) {
  std::vector<FmFix> fixes;
  int year = 0, month = 0, day = 0;
  std::uint32_t dayOffset = 0;
  int previous = -1;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first date record counts. Later days come from the midnight test below, not from
    // further records.
    if (line.substr(0, 5) == "HFDTE" && year == 0) {
      const std::size_t colon = line.find(':');
      // Accepts the date directly after the tag or after a colon, so "HFDTE010120" and
      // "HFDTEDATE:010120" both give 2020-01-01.
      const std::size_t at = colon == std::string_view::npos ? 5 : colon + 1;
      bool ok = true;
      day = Digits(line, at, 2, ok);
      month = Digits(line, at + 2, 2, ok);
      year = 2000 + Digits(line, at + 4, 2, ok);
      if (!ok || month < 1 || month > 12 || day < 1 || day > 31) throw SimError(name + ": bad HFDTE record");
      continue;
    }
    // The last character read below is at index 34, so a shorter line cannot hold both altitudes.
    if (line.size() < 35 || line[0] != 'B') continue;
    bool ok = true;
    const int t = Digits(line, 1, 2, ok) * 3600 + Digits(line, 3, 2, ok) * 60 + Digits(line, 5, 2, ok);
    // Position in thousandths of a minute: "4633463" gives 46 * 60000 + 33463 = 2793463.
    const int lat = Digits(line, 7, 2, ok) * 60000 + Digits(line, 9, 5, ok);
    const int lon = Digits(line, 15, 3, ok) * 60000 + Digits(line, 18, 5, ok);
    const char ns = line[14], ew = line[23];
    // A minus sign takes the first of the five places, leaving four digits.
    const bool negativeBaro = line[25] == '-';
    const int baro = negativeBaro ? -Digits(line, 26, 4, ok) : Digits(line, 25, 5, ok);
    const bool negativeGnss = line[30] == '-';
    const int gnss = negativeGnss ? -Digits(line, 31, 4, ok) : Digits(line, 30, 5, ok);
    // A malformed B record, or one before the date, is skipped and does not fail the file; only a
    // file with no usable record is refused.
    if (!ok || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || year == 0) continue;
    // A step back of an hour or more is taken as midnight: 23:59:50 followed by 00:00:05 adds a
    // day. A smaller step back stays on the same day.
    if (previous >= 0 && previous >= t + 3600) dayOffset += 86400;
    previous = t;
    FmFix f;
    f.latitude = ns == 'S' ? -lat : lat;
    f.longitude = ew == 'E' ? -lon : lon;  // the instrument counts west positive
    f.gnss = gnss;
    f.pressure = FmPressureFor(baro);
    f.time = FmSecondsOf(year, month, day, static_cast<std::uint32_t>(t)) + dayOffset;
    fixes.push_back(f);
  }
  if (year == 0) throw SimError(name + ": no HFDTE record");
  if (fixes.empty()) throw SimError(name + ": no usable B record");
  return fixes;
}

FmTrack FmEncodeTrack(const std::vector<FmFix>& fixes, const std::string& name, int major, int minor,
                      std::uint32_t serial) {
  FmTrack t;
  t.name = name;
  t.fixes = fixes.size();
  if (!fixes.empty()) {
    t.start = fixes.front().time;
    t.duration = fixes.back().time - fixes.front().time;
  }
  t.blocks.push_back(FmBlock(kFmFlightInfo, FmFlightInfoPayload(major, minor, serial)));
  std::string deltas;
  // Does nothing when no deltas are pending, so it can be called freely without producing empty
  // blocks.
  const auto flush = [&] {
    if (!deltas.empty()) t.blocks.push_back(FmBlock(kFmDeltas, deltas));
    deltas.clear();
  };
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const FmFix& f = fixes[i];
    if (i > 0) {
      const FmFix& p = fixes[i - 1];
      const long dLat = static_cast<long>(f.latitude) - p.latitude;
      const long dLon = static_cast<long>(f.longitude) - p.longitude;
      const long dAlt = static_cast<long>(f.gnss) - p.gnss;
      const long dPre = static_cast<long>(f.pressure) - p.pressure;
      const long dTime = static_cast<long>(f.time) - static_cast<long>(p.time);
      // Differences are taken from the previous fix, not from the last key. If one does not fit
      // its byte, the whole fix is sent as a key; time is unsigned and may not run backwards.
      if (FitsByte(dLat) && FitsByte(dLon) && FitsByte(dAlt) && FitsByte(dPre) && dTime >= 0 && dTime <= 255) {
        deltas.push_back('\0');
        deltas.push_back(static_cast<char>(dLat));
        deltas.push_back(static_cast<char>(dLon));
        deltas.push_back(static_cast<char>(dAlt));
        deltas.push_back(static_cast<char>(dPre));
        deltas.push_back(static_cast<char>(dTime));
        // 240 bytes are 40 records of six bytes, a whole number that still fits the length byte.
        if (deltas.size() == 240) flush();
        continue;
      }
    }
    // Pending deltas must go out before the key, or the reader would apply them to the wrong
    // position. The first fix always comes this way, since it has no predecessor.
    flush();
    t.blocks.push_back(FmBlock(kFmKey, FmKeyPayload(f)));
  }
  flush();
  t.blocks.push_back(FmEndOfTrack());
  return t;
}

}  // namespace kx::sim
