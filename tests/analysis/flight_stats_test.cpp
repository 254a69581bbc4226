#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/flight_stats.h"
#include "core/geodesy.h"
#include "stats_oracle.h"
#include "trip_support.h"

namespace kx {
namespace {

using testing_trip::At;

constexpr TrackTime kT0 = 600000000;

// Positions `spacing` metres apart northwards, one every `step` seconds,
// climbing `climbDm` decimetres per position.
std::vector<TrackPoint> Straight(int count, double spacing, int step, int climbDm = 0, int altDm = 10000) {
  std::vector<TrackPoint> v;
  for (int k = 0; k < count; ++k) {
    v.push_back(At(k * spacing, 0, kT0 + static_cast<TrackTime>(k * step), altDm + k * climbDm));
  }
  v[0].flags = kTrackPointStart;
  return v;
}

void Load(FlightStats& s, const std::vector<TrackPoint>& pts) {
  s.points = pts;
  s.count = static_cast<int>(pts.size());
}

// Irregular steps, fixes that share a time, a second segment, a clock that
// once runs backwards, and altitudes going both ways.
std::vector<TrackPoint> Awkward(unsigned seed, int count = 700) {
  std::mt19937 rng(seed);
  std::vector<TrackPoint> v;
  TrackTime t = kT0;
  double north = 0, east = 0;
  std::int32_t alt = 15000;
  for (int k = 0; k < count; ++k) {
    const unsigned r = rng() % 100;
    if (r < 8) {
      // same time as the previous fix, somewhere else
    } else if (r < 9) {
      t -= 3;
    } else {
      t += 1 + rng() % 4;
    }
    north += static_cast<double>(rng() % 41) - 10;
    east += static_cast<double>(rng() % 31) - 15;
    alt += static_cast<std::int32_t>(rng() % 61) - 30;
    TrackPoint p = At(north, east, t, alt);
    if (k == 0 || k == 350 || r == 99) p.flags = kTrackPointStart;
    v.push_back(p);
  }
  // Segment starts that share their time with the next fix: passed over by
  // the walk, they must still end it.
  for (int k : {200, 350, 520}) {
    v[k].flags = kTrackPointStart;
    v[k + 1].time = v[k].time;
    v[k + 2].time = v[k].time;
  }
  return v;
}

TEST(FlightStatistics, EqualTheBackwardWalksToTheBit) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<TrackPoint> pts = Awkward(seed);
    FlightStats s;
    Load(s, pts);
    ComputeFlightStats(s);
    const oracle::Stats want = oracle::FlightStatistics(pts);
    EXPECT_EQ(s.firstTime, want.firstTime);
    EXPECT_EQ(s.lastTime, want.lastTime);
    EXPECT_EQ(s.duration, want.duration);
    EXPECT_EQ(s.minAltitude, want.minAltitude);
    EXPECT_EQ(s.maxAltitude, want.maxAltitude);
    EXPECT_EQ(s.topSpeed, want.topSpeed);
    EXPECT_EQ(s.maxMeanSpeed, want.maxMeanSpeed);
    EXPECT_EQ(s.totalDistance, want.totalDistance);
    EXPECT_EQ(s.minClimb, want.minClimb);
    EXPECT_EQ(s.maxClimb, want.maxClimb);
    EXPECT_GT(s.topSpeed, 0);
    EXPECT_LT(s.minClimb, 0);
    for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
      ASSERT_EQ(WindowSpeed(pts, i, 10), oracle::WindowSpeed(pts, i, 10)) << i;
      ASSERT_EQ(WindowSpeed(pts, i, 25), oracle::WindowSpeed(pts, i, 25)) << i;
      const MinuteRate r = MinuteRates(pts, i), o = oracle::MinuteRates(pts, i);
      ASSERT_EQ(r.speed, o.speed) << i;
      ASSERT_EQ(r.climb, o.climb) << i;
    }
  }
}

// The ellipsoid distance from position `from` to position `to` along the track.
double Along(const std::vector<TrackPoint>& pts, int from, int to) {
  double d = 0;
  for (int k = from; k < to; ++k) d += EllipsoidDistanceOrZero(PointRadians(pts[k]), PointRadians(pts[k + 1]));
  return d;
}

TEST(FlightStatistics, SharingTheWorkBetweenThreadsChangesNothing) {
  const std::vector<TrackPoint> pts = Awkward(9, 20000);
  FlightStats one, many;
  Load(one, pts);
  Load(many, pts);
  ComputeFlightStats(one, 1);
  ComputeFlightStats(many, 5);
  EXPECT_EQ(one.topSpeed, many.topSpeed);
  EXPECT_EQ(one.maxMeanSpeed, many.maxMeanSpeed);
  EXPECT_EQ(one.totalDistance, many.totalDistance);
  EXPECT_EQ(one.minClimb, many.minClimb);
  EXPECT_EQ(one.maxClimb, many.maxClimb);
  EXPECT_GT(one.topSpeed, 0);
}

TEST(FlightStatistics, WindowsInterpolateTheirLastStepAndKeepTheFullLength) {
  // One step every 3 s: three whole steps back, then one third of the fourth.
  const std::vector<TrackPoint> every3 = Straight(40, 30, 3);
  const double d3 = Along(every3, 27, 30) + Along(every3, 26, 27) / 3;
  EXPECT_NEAR(WindowSpeed(every3, 30, 10), d3 * 3.6 / 10, 1e-9);
  // Only 4 s of track before position 4: still divided by the full window.
  const std::vector<TrackPoint> shortTrack = Straight(5, 10, 1, 30);
  const double d1 = Along(shortTrack, 0, 4);
  EXPECT_NEAR(WindowSpeed(shortTrack, 4, 10), d1 * 3.6 / 10, 1e-9);
  const MinuteRate r = MinuteRates(shortTrack, 4);
  EXPECT_NEAR(r.speed, d1 * 0.06, 1e-9);
  EXPECT_NEAR(r.climb, 120 * 0.001666667, 1e-9);  // 12 m in 4 s, counted over 60 s
  // Climbs interpolate the altitude like the distance: 2 m/s, 3 s steps.
  const std::vector<TrackPoint> climbing = Straight(40, 30, 3, 60);
  EXPECT_NEAR(MinuteRates(climbing, 30).climb, 2.0, 1e-5);
}

TEST(FlightStatistics, SegmentStartEndsEveryWindow) {
  std::vector<TrackPoint> pts = Straight(60, 10, 1);  // 36 km/h
  pts[20].flags = kTrackPointStart;
  EXPECT_EQ(WindowSpeed(pts, 20, 10), 0.0);
  EXPECT_EQ(MinuteRates(pts, 20).speed, 0.0);
  EXPECT_EQ(MinuteRates(pts, 20).climb, 0.0);
  EXPECT_EQ(WindowSpeed(pts, 0, 10), 0.0);
  // 5 s back to the segment start, over a 10 s window.
  EXPECT_NEAR(WindowSpeed(pts, 25, 10), 18.0, 0.05);
  EXPECT_NEAR(WindowSpeed(pts, 35, 10), 36.0, 0.05);
}

TEST(FlightStatistics, FixesSharingATimeArePassedOver) {
  std::vector<TrackPoint> pts = Straight(30, 10, 1);
  // A second fix at the time and place of position 15.
  std::vector<TrackPoint> doubled = pts;
  doubled.insert(doubled.begin() + 16, pts[15]);
  const double plain = WindowSpeed(pts, 20, 10);
  const double twice = WindowSpeed(doubled, 21, 10);
  EXPECT_TRUE(std::isfinite(twice));
  EXPECT_EQ(twice, plain);
  // Every fix at one time: nothing to divide by, nothing walked.
  std::vector<TrackPoint> frozen = pts;
  for (TrackPoint& p : frozen) p.time = kT0;
  EXPECT_EQ(WindowSpeed(frozen, 10, 10), 0.0);
  FlightStats s;
    Load(s, frozen);
  ComputeFlightStats(s);
  EXPECT_EQ(s.topSpeed, 0.0);
  EXPECT_GT(s.totalDistance, 0.0);
}

// A logbook file may give any altitude a decimetre count holds; the
// largest once overflowed the rounding to metres (the fuzzer's find, in
// the statistics of a KML file written from what was read).
TEST(FlightStatistics, TheLargestAltitudesRoundToMetres) {
  std::vector<TrackPoint> pts = Straight(3, 10, 1);
  pts[1].altitude = INT32_MAX;
  pts[2].altitude = INT32_MIN;
  FlightStats s;
  Load(s, pts);
  ComputeFlightStats(s);
  EXPECT_EQ(s.maxAltitude, 214748365);
  EXPECT_EQ(s.minAltitude, -214748364);
}

TEST(FlightStatistics, NoRatesBeforeTheirWindowHasPassed) {
  struct Case {
    int seconds;  // positions 0 .. seconds, one a second
    bool top, mean;
  } cases[] = {{10, false, false}, {11, true, false}, {50, true, false}, {60, true, false}, {61, true, true}};
  for (const Case& c : cases) {
    FlightStats s;
    Load(s, Straight(c.seconds + 1, 10, 1, 20));
    ComputeFlightStats(s);
    EXPECT_EQ(s.topSpeed > 0, c.top) << c.seconds;
    EXPECT_EQ(s.maxMeanSpeed > 0, c.mean) << c.seconds;
    EXPECT_EQ(s.maxClimb > 0, c.mean) << c.seconds;
    EXPECT_EQ(s.duration, static_cast<std::uint32_t>(c.seconds));
  }
}

TEST(FlightStatistics, ConstantClimbGivesItAsMaximumAndZeroAsMinimum) {
  FlightStats s;
    Load(s, Straight(91, 5, 1, 20));  // 2 m/s for 90 s
  s.haltRequest = 1;
  s.finished = 1;
  ComputeFlightStats(s);
  EXPECT_NEAR(s.maxClimb, 2.0, 1e-5);
  EXPECT_EQ(s.minClimb, 0.0);
  EXPECT_EQ(s.haltRequest.load(), 0);
  EXPECT_EQ(s.finished.load(), 0);
  // Sinking instead: the minimum carries it, the maximum stays at 0.
  FlightStats sink;
    Load(sink, Straight(91, 5, 1, -20, 50000));
  ComputeFlightStats(sink);
  EXPECT_NEAR(sink.minClimb, -2.0, 1e-5);
  EXPECT_EQ(sink.maxClimb, 0.0);
}

TEST(FlightStatistics, ClimbsAreHeldAtTenThousandMetresASecond) {
  // A spike: the window ending on it climbs, the one starting on it sinks.
  std::vector<TrackPoint> up = Straight(140, 5, 1);
  up[70].altitude = 2000000000;
  FlightStats s;
    Load(s, up);
  ComputeFlightStats(s);
  EXPECT_EQ(s.maxClimb, 9999.0);
  EXPECT_EQ(s.minClimb, -9999.0);
}

TEST(FlightStatistics, AltitudesRoundTowardZeroFromHalfAMetreUp) {
  struct Case {
    std::int32_t dm, m;
  } cases[] = {{-14, 0}, {-15, -1}, {-16, -1}, {14, 1}, {15, 2}, {4, 0}, {-4, 0}, {12345, 1235}};
  for (const Case& c : cases) {
    std::vector<TrackPoint> pts = Straight(3, 10, 1, 0, 0);
    for (TrackPoint& p : pts) p.altitude = c.dm;
    FlightStats s;
    Load(s, pts);
    ComputeFlightStats(s);
    EXPECT_EQ(s.minAltitude, c.m) << c.dm;
    EXPECT_EQ(s.maxAltitude, c.m) << c.dm;
  }
  std::vector<TrackPoint> pts = Straight(3, 10, 1, 0, 0);
  pts[0].altitude = -15;
  pts[2].altitude = 27;
  FlightStats s;
    Load(s, pts);
  ComputeFlightStats(s);
  EXPECT_EQ(s.minAltitude, -1);
  EXPECT_EQ(s.maxAltitude, 3);
}

TEST(FlightStatistics, OnlyTheCountedPointsTakePart) {
  std::vector<TrackPoint> pts = Straight(30, 10, 1);
  pts.push_back(At(90000, 0, kT0 + 29, 900000));  // beyond the count
  FlightStats s;
    Load(s, pts);
  s.count = 30;
  ComputeFlightStats(s);
  EXPECT_EQ(s.lastTime, kT0 + 29);
  EXPECT_EQ(s.maxAltitude, 1000);
  EXPECT_NEAR(s.totalDistance, 290, 1);
  FlightStats none;
  ComputeFlightStats(none);
  EXPECT_EQ(none.totalDistance, 0.0);
  EXPECT_EQ(none.duration, 0u);
}

}  // namespace
}  // namespace kx
