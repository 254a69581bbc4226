// What the graph windows draw, in pixels: the layout, the per-column
// reduction of a series, the curve and ticks, the polar dots, the track's
// polyline and the mouse read-out.
#include "shell/graph_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "track_files/igc_reader.h"

namespace kx {
namespace {

// A hand-made series whose value at second j is values[j].
RateSeries Series(std::vector<double> values, RateMode mode = RateMode::kVario) {
  RateSeries s;
  s.mode = mode;
  s.start = 0;  // 00:00:00
  s.seconds = static_cast<std::int64_t>(values.size()) - 1;
  for (std::size_t j = 0; j < values.size(); ++j) {
    RateSecond e;
    e.value = values[j];
    s.perSecond.push_back(e);
    if (values[j] > s.greatest) {
      s.greatest = values[j];
      s.greatestTime = static_cast<TrackTime>(j);
    } else if (values[j] < s.smallest) {
      s.smallest = values[j];
      s.smallestTime = static_cast<TrackTime>(j);
    }
  }
  return s;
}

const std::vector<TrackPoint>& RealFlight() {
  static const std::vector<TrackPoint> points = [] {
    std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ReadIgcTrack(text.str()).points;
  }();
  return points;
}

TEST(RateLayout, PlotTakesNineTenthsAndNeedsTwoHundredPixelsEachWay) {
  const RateLayout l = ComputeRateLayout(401, 301);
  EXPECT_EQ(l.w1, 400);
  EXPECT_EQ(l.h1, 300);
  EXPECT_EQ(l.plotWidth, 360);
  EXPECT_EQ(l.plotHeight, 270);
  EXPECT_EQ(l.margin, 20);
  // Rounded: 0.9 x 211 = 189.9, 0.05 x 211 = 10.55.
  const RateLayout r = ComputeRateLayout(212, 212);
  EXPECT_EQ(r.plotWidth, 190);
  EXPECT_EQ(r.plotHeight, 190);
  EXPECT_EQ(r.margin, 11);
  EXPECT_EQ(ComputeRateLayout(200, 500).plotWidth, 0);
  EXPECT_EQ(ComputeRateLayout(500, 200).plotWidth, 0);
  EXPECT_EQ(ComputeRateLayout(201, 201).plotWidth, 180);
}

TEST(RateReduction, MoreSecondsThanColumnsGiveEachColumnItsSecondsGreatestAndSmallest) {
  // 10 seconds on 4 columns: X = 2.5, the columns end at seconds 3, 5, 8, 10.
  const RateSeries s = Series({9, 1, -2, 4, 0, 3, -5, 6, 2, -1, 7});
  const std::vector<ColumnValue> c = ReduceRateColumns(s.perSecond, s.seconds, 4);
  ASSERT_EQ(c.size(), 4u);
  const ColumnValue want[4] = {{1, 4, -2}, {2, 3, 0}, {3, 6, -5}, {4, 7, -1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i].column, want[i].column) << i;
    EXPECT_EQ(c[i].greatest, want[i].greatest) << i;
    EXPECT_EQ(c[i].smallest, want[i].smallest) << i;
  }
}

TEST(RateReduction, FewerSecondsThanColumnsKeepAColumnWhereItsSecondChangesAndTheLast) {
  // 4 seconds on 8 columns: X = 0.5, seconds 1 1 2 2 3 3 4 4.
  const RateSeries s = Series({0, 10, 20, 30, 40});
  const std::vector<ColumnValue> c = ReduceRateColumns(s.perSecond, s.seconds, 8);
  std::vector<std::pair<int, double>> got;
  for (const ColumnValue& v : c) {
    EXPECT_EQ(v.greatest, v.smallest);
    got.push_back({v.column, v.greatest});
  }
  const std::vector<std::pair<int, double>> want = {{1, 10}, {3, 20}, {5, 30}, {7, 40}, {8, 40}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(ReduceRateColumns(s.perSecond, s.seconds, 0).empty());
}

TEST(RateReduction, WholeFlightFitsTheWidthAndLosesNoExtreme) {
  const std::vector<TrackPoint>& points = RealFlight();
  ASSERT_EQ(points.size(), 38675u);
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(points, RateMode::kVario, {}, &s), "");
  double greatest = s.perSecond[1].value, smallest = greatest;
  for (std::size_t j = 1; j < s.perSecond.size(); ++j) {
    greatest = std::max(greatest, s.perSecond[j].value);
    smallest = std::min(smallest, s.perSecond[j].value);
  }
  for (int width : {180, 361, 1000, 1919, 4000}) {
    const std::vector<ColumnValue> c = ReduceRateColumns(s.perSecond, s.seconds, width);
    ASSERT_LE(c.size(), static_cast<std::size_t>(width)) << width;
    ASSERT_EQ(c.size(), static_cast<std::size_t>(width)) << "every column has seconds of its own";
    double g = c.front().greatest, m = c.front().smallest;
    for (std::size_t i = 0; i < c.size(); ++i) {
      EXPECT_EQ(c[i].column, static_cast<int>(i) + 1);
      g = std::max(g, c[i].greatest);
      m = std::min(m, c[i].smallest);
    }
    EXPECT_EQ(g, greatest) << width;
    EXPECT_EQ(m, smallest) << width;
  }
}

TEST(RateCurve, StartsAtTheZeroLineAndPutsTheExtremesInsideTheMargins) {
  const RateSeries s = Series({0, 2, -1, 1});  // greatest 2, smallest -1
  // W1 = 213: P = 192, so the 3 seconds take 1/64 s per column exactly.
  const RateLayout l = ComputeRateLayout(214, 301);
  ASSERT_EQ(l.plotWidth, 192);
  ASSERT_EQ(l.margin, 11);
  const RateScale scale = ComputeRateScale(s, l);
  EXPECT_DOUBLE_EQ(scale.unitPixels, 90.0);  // 270 / 3
  EXPECT_EQ(scale.zeroRow, 195);             // (2 x 0.9 / 3 + 0.05) x 300
  EXPECT_DOUBLE_EQ(scale.secondsPerPixel, 1.0 / 64);
  const std::vector<PixelPoint> curve = RateCurve(ReduceRateColumns(s.perSecond, s.seconds, l.plotWidth), l, scale);
  // The second changes at columns 32, 96 and 160; the last column is drawn too.
  const std::vector<PixelPoint> want = {
      {11, 195}, {11 + 32, 15}, {11 + 96, 285}, {11 + 160, 105}, {11 + 192, 105}};
  EXPECT_EQ(curve, want);  // 2 m/s at 0.05 of the height, -1 m/s at 0.95
  // Whole-unit ticks: 1 and 2 above the zero line, -1 below; 3 would be
  // above the top and -2 below the bottom.
  EXPECT_EQ(RateTickRows(scale, l), (std::vector<int>{105, 15, 285}));
}

TEST(RateCurve, EqualGlideValuesStillGetARange) {
  RateSeries s = Series({0, 0, 0}, RateMode::kGlide);
  const RateScale scale = ComputeRateScale(s, ComputeRateLayout(401, 301));
  EXPECT_NEAR(scale.unitPixels, 2700.0, 1e-6);
  EXPECT_EQ(scale.zeroRow, 150);
}

TEST(RateTexts, TheExtremesWithTheirTimeOfDay) {
  RateSeries s = Series({0, 2.346, -1.5});
  s.greatestTime = 555674400 + 3723;  // 2007-08-10 11:02:03
  EXPECT_EQ(RateMaxText(s), "11:02:03:  2.35 (max)");
  EXPECT_EQ(RateMinText(s), "00:00:02:  -1.50 (min)");
}

TEST(RateReadout, ShowsTheValueUnderTheCursorAndThePointersHeight) {
  // 720 s on 360 columns: 2 s per pixel; values j / 100.
  std::vector<double> values(721);
  for (std::size_t j = 0; j < values.size(); ++j) values[j] = j * 0.01;
  const RateSeries vario = Series(values);
  const RateLayout l = ComputeRateLayout(401, 301);
  const RateScale scale = ComputeRateScale(vario, l);
  ASSERT_DOUBLE_EQ(scale.unitPixels, 37.5);  // 270 / 7.2
  ASSERT_EQ(scale.zeroRow, 285);
  struct Case {
    int x, y;
    const char* text;
  };
  const Case cases[] = {
      {120, 210, "00:03:20   2.00 m/s  (2.00)"},  // column 100: second 200
      {20, 285, "00:00:00   0.00 m/s  (0.00)"},   // on the axis: the start
      {5, 300, "00:00:00   0.00 m/s  (-0.40)"},   // left of it
      {380, 15, "00:12:00   7.20 m/s  (7.20)"},   // the last column
      {400, 0, "00:12:40   7.20 m/s  (7.60)"},    // beyond it: the last second's value
  };
  for (const Case& c : cases) EXPECT_EQ(RateReadout(vario, l, c.x, c.y), c.text) << c.x << "," << c.y;

  const RateSeries glide = Series(values, RateMode::kGlide);
  EXPECT_EQ(RateReadout(glide, l, 120, 210), "00:03:20   2.00  (2.00)");

  RateSeries polar;
  polar.mode = RateMode::kPolar;
  // Z = 150, 70 / 360 km/h per pixel, 33.75 pixels per m/s.
  EXPECT_EQ(RateReadout(polar, l, 20 + 180, 150 - 135), "35.00 Km/h,  4.00 m/s");
  EXPECT_EQ(RateReadout(polar, l, 10, 200), "-1.94 Km/h,  -1.48 m/s");
  EXPECT_EQ(RateReadout(vario, ComputeRateLayout(150, 150), 50, 50), "") << "no plot, no read-out";
}

TEST(PolarDots, OnlyDrawablePairsInsideTheFrameOneDotPerPixel) {
  RateSeries s;
  s.mode = RateMode::kPolar;
  auto pair = [](double kmh, double rate, bool drawable = true) {
    PolarPair p;
    p.horizontalSpeed = kmh;
    p.verticalSpeed = rate;
    p.drawable = drawable;
    return p;
  };
  s.polar = {pair(35, 0), pair(35.01, 0.001), pair(70, -4), pair(70.1, 0), pair(10, 4.1),
             pair(10, -4.1), pair(20, 1, false), pair(0, 4)};
  const RateLayout l = ComputeRateLayout(401, 301);
  const std::vector<PixelPoint> dots = PolarDots(s, l);
  const std::vector<PixelPoint> want = {{20, 15}, {200, 150}, {380, 285}};
  EXPECT_EQ(dots, want);
}

TEST(PolarDots, RealFlightReducesToDistinctPixels) {
  RateSeries s;
  ASSERT_EQ(BuildRateSeries(RealFlight(), RateMode::kPolar, {}, &s), "");
  const RateLayout l = ComputeRateLayout(801, 601);
  const std::vector<PixelPoint> dots = PolarDots(s, l);
  ASSERT_FALSE(dots.empty());
  EXPECT_LT(dots.size(), s.polar.size());
  std::set<std::pair<int, int>> distinct;
  for (const PixelPoint& p : dots) {
    distinct.insert({p.x, p.y});
    EXPECT_GE(p.x, l.margin);
    EXPECT_LE(p.x, l.margin + l.plotWidth);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, l.h1);
  }
  EXPECT_EQ(distinct.size(), dots.size());
}

TEST(TrackPolyline, NorthUpFittedToTheLongerSideAndMergedPerPixel) {
  ProjectedTrack t;
  // 1000 m east and 500 m north, bounds as projected (no widening here).
  t.points = {{0, 0}, {1000, 0}, {1000, 500}, {1000.2, 500.2}, {0, 500}};
  t.minX = 0, t.maxX = 1000, t.minY = 0, t.maxY = 500;
  // 101 x 101: the x range decides, 0.1 pixel per metre.
  const std::vector<PixelPoint> line = TrackPolyline(t, 101, 101);
  const std::vector<PixelPoint> want = {{0, 75}, {100, 75}, {100, 25}, {0, 25}};
  EXPECT_EQ(line, want);
  // A tall window: still the x range, as it is the larger by ratio.
  EXPECT_EQ(TrackPolyline(t, 101, 401).front(), (PixelPoint{0, 225}));
  // A wide window: the y range decides.
  const std::vector<PixelPoint> wide = TrackPolyline(t, 401, 51);
  EXPECT_EQ(wide.front(), (PixelPoint{150, 50}));
  EXPECT_EQ(wide[2], (PixelPoint{250, 0}));

  ProjectedTrack one;
  one.points = {{5, 5}, {5, 5}};
  one.minX = one.maxX = one.minY = one.maxY = 5;
  EXPECT_EQ(TrackPolyline(one, 51, 31), (std::vector<PixelPoint>{{25, 15}})) << "one point: the centre";
  EXPECT_TRUE(TrackPolyline(t, 1, 100).empty());
}

TEST(TrackPolyline, RealFlightStaysInsideTheWindow) {
  const ProjectedTrack t = ProjectTrack(RealFlight());
  for (auto [w, h] : {std::pair{640, 480}, std::pair{300, 900}}) {
    const std::vector<PixelPoint> line = TrackPolyline(t, w, h);
    ASSERT_GT(line.size(), 100u);
    EXPECT_LT(line.size(), t.points.size());
    int minX = w, maxX = 0, minY = h, maxY = 0;
    for (const PixelPoint& p : line) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    EXPECT_GE(minX, 0);
    EXPECT_LT(maxX, w);
    EXPECT_GE(minY, 0);
    EXPECT_LT(maxY, h);
    // The 5 % margins: the track spans about 1 / 1.1 of the limiting side.
    const double spanX = (maxX - minX) / double(w - 1), spanY = (maxY - minY) / double(h - 1);
    EXPECT_NEAR(std::max(spanX, spanY), 1.0 / 1.1, 0.01);
  }
}

}  // namespace
}  // namespace kx
