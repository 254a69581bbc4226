/*
 * Checks the conversions of track points: seconds to calendar fields and back, radians to
 * semicircles, and decimetres to metres. Fixed pairs pin the time scale, then a long sweep and
 * Unix times test the same two functions against each other. The rounding tests use exact halves
 * of both signs, where rounding rules differ.
 */
#include <gtest/gtest.h>

#include "core/track_point.h"

namespace kx {
namespace {

CalendarTime Cal(int y, int mo, int d, int h, int mi, int s) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(y);
  c.month = static_cast<std::uint16_t>(mo);
  c.day = static_cast<std::uint16_t>(d);
  c.hour = static_cast<std::uint16_t>(h);
  c.minute = static_cast<std::uint16_t>(mi);
  c.second = static_cast<std::uint16_t>(s);
  return c;
}

TEST(TrackTime, KnownInstantsBothWays) {
  struct Case {
    TrackTime t;
    CalendarTime c;
  } cases[] = {
      {0, Cal(1989, 12, 31, 0, 0, 0)},
      {86400, Cal(1990, 1, 1, 0, 0, 0)},
      {555674400, Cal(2007, 8, 10, 10, 0, 0)},
      {320803200, Cal(2000, 3, 1, 0, 0, 0)},
      {1078142400, Cal(2024, 2, 29, 12, 0, 0)},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(TrackTimeToCalendar(k.t), k.c) << k.t;
    EXPECT_EQ(CalendarToTrackTime(k.c), k.t) << k.t;
  }
}

TEST(TrackTime, RoundTripEveryDayFrom1990To2099) {
  // Each step is a day plus 1 h 1 min 1 s, so the time of day shifts too. The end lies above the
  // signed 32-bit range.
  for (TrackTime t = 86400; t < 3471292800u; t += 86400 + 3661) {
    const CalendarTime c = TrackTimeToCalendar(t);
    ASSERT_EQ(c.milliseconds, 0);
    ASSERT_EQ(c.dayOfWeek, 0);
    ASSERT_EQ(CalendarToTrackTime(c), t) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(TrackTime, UnixCalendarAgreesWithTrackTime) {
  for (std::int64_t u : {631152000LL, 1186740000LL, 1709208000LL, 4102444799LL}) {
    // 1186740000 is the 2007 instant of the table above, so the offset must be 631065600.
    EXPECT_EQ(CalendarToTrackTime(UnixTimeToCalendar(u)), static_cast<TrackTime>(u - kUnixToTrackTime));
  }
}

TEST(Semicircles, RoundHalfAwayFromZero) {
  // The angle of half a semicircle unit, so the scaled value is 0.5.
  const double half = 0.5 / kRadianToSemicircle;
  EXPECT_EQ(RadiansToSemicircles({half, -half}).lat, 1);
  EXPECT_EQ(RadiansToSemicircles({half, -half}).lon, -1);
  EXPECT_EQ(RadiansToSemicircles({0.0, 0.0}).lat, 0);
  const LatLonSemi p{123456789, -987654321};
  const LatLonSemi back = RadiansToSemicircles(SemicirclesToRadians(p));
  EXPECT_EQ(back.lat, p.lat);
  EXPECT_EQ(back.lon, p.lon);
}

TEST(Altitudes, DecimetresRoundHalfAway) {
  // -15 dm is -1.5 m and gives -2, while -4 dm gives 0.
  struct {
    int dm, m;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {-4, 0}, {-5, -1}, {-15, -2}, {12345, 1235}, {-12345, -1235}};
  for (auto c : cases) EXPECT_EQ(DecimetresToMetres(c.dm), c.m) << c.dm;
}

}  // namespace
}  // namespace kx
