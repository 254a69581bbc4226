/*
 * Converts between calendar fields and a 32-bit count of seconds from 1989-12-31 00:00:00, turns
 * Unix time into calendar fields, and maps positions between semicircles and radians. The two
 * track-time functions are inverses and take every fourth year as a leap year, which agrees with
 * the Gregorian calendar until February 2100. UnixTimeToCalendar applies the full Gregorian rule
 * instead.
 */
#include "core/track_point.h"

#include <climits>
#include <cmath>

namespace kx {

namespace {
constexpr std::uint16_t kCommonMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::uint32_t kCumulativeLeap[13] = {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr std::uint32_t kCumulativeCommon[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}  // namespace

CalendarTime TrackTimeToCalendar(TrackTime t) {
  // Adding 364 days moves the origin to 1989-01-01, the start of a 1461-day group whose fourth
  // year is the leap year. So t = 0 gives d = 364, which is 31 December 1989.
  const std::uint32_t s = t + 31449600u;  // 364 days
  const std::uint32_t cycle = s / 126230400u;
  std::uint32_t d = (s / 86400u) % 1461u;
  std::uint32_t year;
  if (d < 365) {
    year = 1989 + 4 * cycle;
  } else if (d < 730) {
    year = 1990 + 4 * cycle;
    d -= 365;
  } else if (d < 1095) {
    year = 1991 + 4 * cycle;
    d -= 730;
  } else {
    year = 1992 + 4 * cycle;
    d -= 1095;
  }
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(year);
  std::uint32_t month = 0;
  for (; month < 12; ++month) {
    std::uint32_t len = kCommonMonth[month];
    if (month == 1 && year % 4 == 0) len = 29;
    if (d < len) break;
    d -= len;
  }
  c.month = static_cast<std::uint16_t>(month + 1);
  c.day = static_cast<std::uint16_t>(d + 1);
  const std::uint32_t sod = s % 86400u;
  c.hour = static_cast<std::uint16_t>(sod / 3600);
  c.minute = static_cast<std::uint16_t>(sod / 60 % 60);
  c.second = static_cast<std::uint16_t>(sod % 60);
  c.milliseconds = 0;
  return c;
}

TrackTime CalendarToTrackTime(const CalendarTime& c) {
  const std::uint32_t year = c.year;
  // Index 0 adds no days, so a month outside 1 to 12 counts as January and never reads past the
  // table.
  const std::uint32_t month = c.month <= 12 ? c.month : 0;
  const std::uint32_t* cumulative = (year % 4 == 0) ? kCumulativeLeap : kCumulativeCommon;
  // The sum relies on unsigned wrap-around: for 1989-12-31 00:00:00 the full total is 64424509440,
  // exactly 15 times 2^32, so t becomes 0.
  std::uint32_t t = ((((year * 365u + ((year - 1989u) >> 2) + c.day) * 24u + c.hour) * 60u +
                      c.minute + 28321984u) *
                         60u +
                     c.second) +
                    cumulative[month] * 86400u - 31449600u;
  return t;
}

CalendarTime UnixTimeToCalendar(std::int64_t unixSeconds) {
  // Civil-from-days (proleptic Gregorian), valid far beyond 2099.
  std::int64_t days = unixSeconds / 86400;
  // Division truncates towards zero, so -1 gives day 0 with sod -1; the correction below makes
  // that 23:59:59 of day -1.
  std::int64_t sod = unixSeconds % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  // Years are counted from 1 March here, which puts the leap day last; January and February
  // therefore get one year added in y.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(y);
  c.month = static_cast<std::uint16_t>(m);
  c.day = static_cast<std::uint16_t>(d);
  c.dayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  c.hour = static_cast<std::uint16_t>(sod / 3600);
  c.minute = static_cast<std::uint16_t>(sod / 60 % 60);
  c.second = static_cast<std::uint16_t>(sod % 60);
  return c;
}

std::int32_t RoundHalfAway(double v) {
  const double r = v >= 0.0 ? v + 0.5 : v - 0.5;
  // Out-of-range input saturates instead of being undefined behaviour.
  if (!(r < 2147483648.0)) return r != r ? 0 : INT32_MAX;
  if (!(r > -2147483649.0)) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

LatLonRad SemicirclesToRadians(LatLonSemi p) {
  return {p.lat * kSemicircleToRadian, p.lon * kSemicircleToRadian};
}

LatLonSemi RadiansToSemicircles(LatLonRad p) {
  return {RoundHalfAway(p.lat * kRadianToSemicircle), RoundHalfAway(p.lon * kRadianToSemicircle)};
}

}  // namespace kx
