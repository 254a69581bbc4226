// The data of the graph views: the intervals dialog's checks, the vario,
// glide and polar series built from positions, the refusals before a view
// opens, and the projected track.
#include "shell/graph_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

#include "core/clock.h"
#include "state/app_state.h"
#include "track_files/igc_reader.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

// 2007-08-10 10:00:00 UTC.
constexpr TrackTime kMorning = 555674400;

// 93.18 m north per step at 46.9 N.
constexpr std::int32_t kNorthStep = 10000;

// A flight due north, one position every `seconds`, GPS altitudes in dm.
std::vector<TrackPoint> Flight(std::vector<std::int32_t> altitudesDm, int seconds = 1) {
  std::vector<TrackPoint> points;
  for (std::size_t i = 0; i < altitudesDm.size(); ++i) {
    TrackPoint p;
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = kMorning + static_cast<TrackTime>(i * static_cast<std::size_t>(seconds));
    // Angles are integers in which 2^31 stands for 180 degrees, so 559570000 is about 46.9 degrees
    // north. The longitude stays fixed, which makes each step a move along the meridian.
    p.latitude = 559570000 + static_cast<std::int32_t>(i) * kNorthStep;
    p.longitude = 100200000;
    p.altitude = altitudesDm[i];
    points.push_back(p);
  }
  return points;
}

// The flight lasts one step less than count: 21 positions a second apart span 20 s. The interval
// limits tested below rest on this.
std::vector<TrackPoint> LevelFlight(int count, int seconds = 1) {
  return Flight(std::vector<std::int32_t>(static_cast<std::size_t>(count), 10000), seconds);
}

std::vector<TrackPoint> RealFlight() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return ReadIgcTrack(text.str()).points;
}

TEST(ViewIntervals, FieldsShowAndReadTheThreeIntervals) {
  const IntervalTexts shown = FormatViewIntervals(ViewIntervals{});
  EXPECT_EQ(shown.vario, "20");
  EXPECT_EQ(shown.glide, "20");
  EXPECT_EQ(shown.polar, "1");

  ViewIntervals v;
  ASSERT_TRUE(ParseViewIntervals({"30", " 15 ", "3"}, &v));
  EXPECT_EQ(v.vario, 30);
  EXPECT_EQ(v.glide, 15);
  EXPECT_EQ(v.polar, 3);
}

TEST(ViewIntervals, AnyBadFieldRefusesAllThreeAndKeepsTheOldValues) {
  struct Case {
    IntervalTexts texts;
    const char* why;
  };
  // The bad field moves through all three places. With the empty polar field, a parser that stored
  // values as it went would already have put 20 over the old vario. 3000000000 is above
  // 2147483647, the greatest signed 32-bit value.
  const Case cases[] = {
      {{"", "20", "1"}, "empty vario"},
      {{"20", "", "1"}, "empty glide"},
      {{"20", "20", ""}, "empty polar"},
      {{"0", "20", "1"}, "zero"},
      {{"20", "20", "0"}, "zero polar"},
      {{"   ", "20", "1"}, "blanks read as 0"},
      {{"2x", "20", "1"}, "not a number"},
      {{"-5", "20", "1"}, "sign"},
      {{"20", "3000000000", "1"}, "beyond 32 bits"},
      {{"20", "20", "00000000000000000001"}, "more than 19 characters"},
  };
  for (const Case& c : cases) {
    // The old values 7, 8 and 9 differ from the defaults and from the numbers in the table, so a
    // partial write shows up.
    ViewIntervals v{7, 8, 9};
    EXPECT_FALSE(ParseViewIntervals(c.texts, &v)) << c.why;
    EXPECT_EQ(v.vario, 7) << c.why;
    EXPECT_EQ(v.glide, 8) << c.why;
    EXPECT_EQ(v.polar, 9) << c.why;
  }
  ViewIntervals v;
  // Both long texts mean 1, so the length alone separates this one from the refused text of 20
  // characters.
  EXPECT_TRUE(ParseViewIntervals({"20", "20", "0000000000000000001"}, &v)) << "19 characters are read";
  EXPECT_EQ(v.polar, 1);
}

TEST(RateSeries, FlightNoLongerThanTheIntervalIsRefusedWithTheInterval) {
  RateSeries s;
  // Empty braces give the default intervals 20, 20 and 1. The 21 positions span exactly 20 s, and
  // a flight equal to the interval is refused too. With 22 positions it lasts 21 s, passes, and
  // has 22 entries because both ends count.
  EXPECT_EQ(BuildRateSeries(LevelFlight(21), RateMode::kVario, {}, &s),
            "Flight time less than the climb rate interval (20 s)");
  EXPECT_EQ(BuildRateSeries(LevelFlight(21), RateMode::kGlide, {20, 20, 1}, &s),
            "Flight time less than the glide rate interval (20 s)");
  EXPECT_EQ(BuildRateSeries(LevelFlight(22), RateMode::kVario, {}, &s), "");
  EXPECT_EQ(s.seconds, 21);
  EXPECT_EQ(s.perSecond.size(), 22u);
}

TEST(RateSeries, LevelFlightSpansAHundredthEitherSideOfZero) {
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(LevelFlight(100), RateMode::kVario, {}, &s), "");
  // All values are 0 here, which would leave no range to scale a curve by, so vario sets the
  // extremes 0.05 either side. A flight with a real range keeps its exact extremes, as the next
  // test shows.
  EXPECT_DOUBLE_EQ(s.greatest, 0.05);
  EXPECT_DOUBLE_EQ(s.smallest, -0.05);
}

TEST(RateSeries, GapsAreFilledSecondBySecondAndTheVarioAveragesOverTheInterval) {
  // Every 4 s: climb 8 m, then sink 4 m, then level.
  const std::vector<TrackPoint> points = Flight({10000, 10080, 10040, 10040}, 4);
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(points, RateMode::kVario, {2, 2, 1}, &s), "");
  // Four positions 4 s apart cover 12 s, hence 13 entries. The altitude between positions is
  // interpolated linearly: the climb from 1000 m to 1008 m adds 2 m per second.
  ASSERT_EQ(s.perSecond.size(), 13u);
  const double altitude[13] = {1000, 1002, 1004, 1006, 1008, 1007, 1006, 1005, 1004, 1004, 1004, 1004, 1004};
  for (int j = 0; j < 13; ++j) EXPECT_NEAR(s.perSecond[j].altitude, altitude[j], 1e-9) << j;
  // The distance grows evenly over each gap and sums the steps.
  EXPECT_NEAR(s.perSecond[2].distance * 2, s.perSecond[4].distance, 1e-6);
  EXPECT_NEAR(s.perSecond[12].distance, 3 * s.perSecond[4].distance, 1e-3);
  EXPECT_NEAR(s.perSecond[4].distance, 93.18, 0.01);
  // A value is the altitude now minus that 2 s earlier, divided by 2: at second 5, (1007 - 1006) /
  // 2 = 0.5. Seconds 0 and 1 have no full interval behind them and stay 0.
  const double vario[13] = {0, 0, 2, 2, 2, 0.5, -1, -1, -1, -0.5, 0, 0, 0};
  for (int j = 0; j < 13; ++j) EXPECT_NEAR(s.perSecond[j].value, vario[j], 1e-9) << j;
  EXPECT_DOUBLE_EQ(s.greatest, 2.0);
  EXPECT_EQ(s.greatestTime, kMorning + 2) << "the first of equal greatest values";
  EXPECT_DOUBLE_EQ(s.smallest, -1.0);
  EXPECT_EQ(s.smallestTime, kMorning + 6);
}

TEST(RateSeries, GlideIsHeightChangePerMetreAndZeroWithoutDistance) {
  std::vector<TrackPoint> points = Flight({10000, 9900, 9800, 9800, 9800}, 1);
  // The last step goes nowhere: no distance over the interval.
  points[4].latitude = points[3].latitude;
  RateSeries s;
  // With an interval of 1 s, a value is the height change of the last second over the distance
  // flown in it: 10 m lost over 93.18 m gives about -0.107.
  ASSERT_EQ(BuildRateSeries(points, RateMode::kGlide, {1, 1, 1}, &s), "");
  const double step = s.perSecond[1].distance;
  ASSERT_NEAR(step, 93.18, 0.01);
  EXPECT_NEAR(s.perSecond[1].value, -10.0 / step, 1e-12);
  EXPECT_NEAR(s.perSecond[2].value, -10.0 / step, 1e-6);
  EXPECT_DOUBLE_EQ(s.perSecond[3].value, 0.0);
  // Height and distance are both unchanged here. A plain division would be 0 / 0 and give NaN,
  // which would fail this check.
  EXPECT_DOUBLE_EQ(s.perSecond[4].value, 0.0) << "no distance";
  EXPECT_NEAR(s.smallest, -10.0 / step, 1e-6);
  EXPECT_DOUBLE_EQ(s.greatest, 0.0) << "the glide range is not widened";
}

TEST(RateSeries, PressureAltitudeWinsOnceAnyPositionHasOne) {
  std::vector<TrackPoint> points = Flight(std::vector<std::int32_t>(30, 20000));
  // One non-zero pressure altitude switches the source for the whole flight, so the other 29
  // positions read as 0 m in spite of their GPS altitude of 2000 m. Pressure altitudes are in
  // metres, GPS altitudes in decimetres.
  points[29].pressureAltitude = 1029;  // all others 0
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(points, RateMode::kVario, {}, &s), "");
  EXPECT_DOUBLE_EQ(s.perSecond[0].altitude, 0.0);
  EXPECT_DOUBLE_EQ(s.perSecond[29].altitude, 1029.0);
  ASSERT_EQ(BuildRateSeries(Flight(std::vector<std::int32_t>(30, 20000)), RateMode::kVario, {}, &s), "");
  EXPECT_DOUBLE_EQ(s.perSecond[0].altitude, 2000.0) << "GPS altitude in dm without pressure";
}

TEST(RateSeries, RepeatedOrBackwardTimeIsATimeErrorForVarioAndGlideOnly) {
  std::vector<TrackPoint> repeated = LevelFlight(40);
  repeated[10].time = repeated[9].time;
  std::vector<TrackPoint> backward = LevelFlight(40);
  backward[10].time = backward[9].time - 1;
  RateSeries s;
  for (const auto* points : {&repeated, &backward}) {
    EXPECT_EQ(BuildRateSeries(*points, RateMode::kVario, {}, &s), "Time error");
    EXPECT_EQ(BuildRateSeries(*points, RateMode::kGlide, {}, &s), "Time error");
  }
  // Polar does not refuse the track. The pair without a time step keeps its place in the list,
  // marked not drawable, so 40 positions still give 39 pairs and pair i still starts at position
  // i.
  ASSERT_EQ(BuildRateSeries(repeated, RateMode::kPolar, {}, &s), "");
  ASSERT_EQ(s.polar.size(), 39u);
  EXPECT_FALSE(s.polar[9].drawable) << "the pair (9, 10) has no time step";
  EXPECT_TRUE(s.polar[8].drawable);
  EXPECT_TRUE(s.polar[10].drawable);
}

TEST(RateSeries, PolarPairsSpanTheIntervalInPositions) {
  // Two positions 10 s apart, 100 dm (10 m) higher.
  const std::vector<TrackPoint> two = Flight({10000, 10100}, 10);
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(two, RateMode::kPolar, {20, 20, 1}, &s), "");
  ASSERT_EQ(s.polar.size(), 1u);
  EXPECT_DOUBLE_EQ(s.polar[0].altitudeDifference, 10.0);
  EXPECT_DOUBLE_EQ(s.polar[0].verticalSpeed, 1.0);
  // 93.18 m along the meridian in 10 s.
  EXPECT_NEAR(s.polar[0].horizontalSpeed, 33.54, 0.05);
  // The polar interval counts positions, not seconds. A pair needs a position at both ends, so a
  // count equal to the interval is already refused.
  EXPECT_EQ(BuildRateSeries(two, RateMode::kPolar, {20, 20, 2}, &s), "Position count less than the polar interval (2)");

  const std::vector<TrackPoint> four = Flight({10000, 10010, 10030, 10060}, 1);
  // An interval of 2 leaves 4 - 2 = 2 overlapping pairs. The second climbs from 1001 m to 1006 m
  // in 2 s, which gives 2.5 m/s.
  ASSERT_EQ(BuildRateSeries(four, RateMode::kPolar, {20, 20, 2}, &s), "");
  ASSERT_EQ(s.polar.size(), 2u);
  EXPECT_DOUBLE_EQ(s.polar[0].altitudeDifference, 3.0) << "positions 0 and 2";
  EXPECT_DOUBLE_EQ(s.polar[1].verticalSpeed, 2.5) << "positions 1 and 3";
}

TEST(RateSeries, RealFlightHasOneEntryPerSecond) {
  const std::vector<TrackPoint> points = RealFlight();
  ASSERT_EQ(points.size(), 38675u);
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(points, RateMode::kVario, {}, &s), "");
  // The size follows from the time span with both ends counted, not from the number of positions.
  EXPECT_EQ(s.perSecond.size(), static_cast<std::size_t>(points.back().time - points.front().time + 1));
  EXPECT_GT(s.greatest, 1.0);
  EXPECT_LT(s.smallest, -1.0);
  EXPECT_GE(s.greatestTime, points.front().time);
  EXPECT_LE(s.smallestTime, points.back().time);
  ASSERT_EQ(BuildRateSeries(points, RateMode::kPolar, {}, &s), "");
  EXPECT_EQ(s.polar.size(), points.size() - 1);
}

// Opens the views on an AppState whose message boxes ScriptedUi records. Members are built in the
// order of declaration, so ui and clock must stay above state, which receives them in the
// constructor.
class OpenViewTest : public ::testing::Test {
 protected:
  OpenViewTest() : clock(0), state(ui, clock) {}
  std::vector<int> All() const {
    std::vector<int> rows(state.track.count());
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
  }
  ScriptedUi ui;
  FixedClock clock;
  AppState state;
};

TEST_F(OpenViewTest, RefusalsComeWithTheViewsTitle) {
  RateSeries series;
  ProjectedTrack track;
  // An empty track log: nothing at all.
  EXPECT_FALSE(OpenRateView(state, {}, RateMode::kVario, {}, &series));
  EXPECT_FALSE(OpenTrackView(state, {}, &track));
  EXPECT_TRUE(ui.Boxes().empty());

  state.track.points = LevelFlight(60);
  struct Case {
    std::vector<int> rows;
    const char* text;
  };
  const Case cases[] = {{{}, "No positions selected"}, {{5}, "Less than 2 positions selected"}};
  for (const Case& c : cases) {
    for (RateMode mode : {RateMode::kVario, RateMode::kGlide, RateMode::kPolar}) {
      ui.ClearRecords();
      EXPECT_FALSE(OpenRateView(state, c.rows, mode, {}, &series));
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text, c.text);
      EXPECT_EQ(ui.Boxes()[0].caption, RateViewCaption(mode));
    }
    ui.ClearRecords();
    EXPECT_FALSE(OpenTrackView(state, c.rows, &track));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, c.text);
    EXPECT_EQ(ui.Boxes()[0].caption, "Show track");
  }

  ui.ClearRecords();
  // With all rows selected, the view mode and then the busy flag are the reasons for these three
  // refusals. The mode is put back before the flag is set, so the last box can come from the flag
  // alone.
  state.viewMode = kViewWaypoints;
  EXPECT_FALSE(OpenRateView(state, All(), RateMode::kGlide, {}, &series));
  EXPECT_FALSE(OpenTrackView(state, All(), &track));
  state.viewMode = kViewTracklog;
  state.BusyFlag = 1;
  EXPECT_FALSE(OpenRateView(state, All(), RateMode::kPolar, {}, &series));
  state.BusyFlag = 0;
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Incorrect view mode");
  EXPECT_EQ(boxes[0].caption, "Show glide");
  EXPECT_EQ(boxes[1].text, "Incorrect view mode");
  EXPECT_EQ(boxes[1].caption, "Show track");
  EXPECT_EQ(boxes[2].text, "Busy GPS driver");
  EXPECT_EQ(boxes[2].caption, "Show polar");

  ui.ClearRecords();
  // The 60 positions span 59 s, less than 100. The text is the one BuildRateSeries returns, shown
  // under the view's caption.
  EXPECT_FALSE(OpenRateView(state, All(), RateMode::kVario, {100, 20, 1}, &series));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Flight time less than the climb rate interval (100 s)");
  EXPECT_EQ(ui.Boxes()[0].caption, "Show vario");
}

TEST_F(OpenViewTest, TheViewKeepsItsOwnCopyOfTheSelection) {
  state.track.points = LevelFlight(60);
  // Rows 10 to 39 are selected, so the series starts 10 s into the flight and lasts 29 s, still
  // longer than the default interval of 20 s.
  std::vector<int> rows(30);
  std::iota(rows.begin(), rows.end(), 10);
  RateSeries series;
  ASSERT_TRUE(OpenRateView(state, rows, RateMode::kVario, {}, &series));
  EXPECT_EQ(series.start, kMorning + 10);
  EXPECT_EQ(series.seconds, 29);
  ProjectedTrack track;
  ASSERT_TRUE(OpenTrackView(state, rows, &track));
  EXPECT_EQ(track.points.size(), 30u);
  // A download replacing the track log leaves both untouched.
  state.track.points.clear();
  EXPECT_EQ(series.perSecond.size(), 30u);
  EXPECT_EQ(track.points.size(), 30u);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST(ProjectedTrack, BoundsAreWidenedByFivePercentOfTheirRangeEachSide) {
  // A track 1 km north then 1 km east, near the equator.
  std::vector<TrackPoint> points(3);
  // Turns 1000 m into angle units: metres over the earth's radius give radians, and 2^31 units
  // make pi radians, so the result is near 107000. The radius is that of a sphere, and the 15 m
  // tolerances below leave room for the flattened earth, on which this step north is some 7 m
  // shorter.
  const std::int32_t km = static_cast<std::int32_t>(std::lround(1000.0 / 6378137.0 * 2147483648.0 / 3.14159265358979));
  points[1].latitude = km;
  points[2].latitude = km;
  points[2].longitude = km;
  const ProjectedTrack t = ProjectTrack(points);
  ASSERT_EQ(t.points.size(), 3u);
  // The central meridian runs through the middle of the longitudes.
  EXPECT_NEAR(t.points[0].x, -t.points[2].x, 1e-3);
  // The points themselves are not widened, so their own extremes give the range to check the
  // bounds against. With a range of about 1000 m, a bound moves out by about 50 m.
  double x0 = t.points[0].x, x1 = x0, y0 = t.points[0].y, y1 = y0;
  for (const PlaneXY& q : t.points) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  EXPECT_NEAR(x1 - x0, 1000.0, 15.0);
  EXPECT_NEAR(y1 - y0, 1000.0, 15.0);
  EXPECT_NEAR(t.minX, x0 - 0.05 * (x1 - x0), 1e-6);
  EXPECT_NEAR(t.maxX, x1 + 0.05 * (x1 - x0), 1e-6);
  EXPECT_NEAR(t.minY, y0 - 0.05 * (y1 - y0), 1e-6);
  EXPECT_NEAR(t.maxY, y1 + 0.05 * (y1 - y0), 1e-6);
  EXPECT_TRUE(ProjectTrack({}).points.empty());
}

}  // namespace
}  // namespace kx
