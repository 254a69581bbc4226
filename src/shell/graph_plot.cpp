/*
 * Turns a rate series or a projected track into pixel geometry and read-out texts for one client
 * size. For a vario or glide graph the layout comes first: its plot width drives the reduction to
 * columns, its height the vertical scale, and RateCurve joins the two. The polar dots and the
 * mouse read-out work from the same layout, so a pointer position maps back through the scales
 * that placed the drawing. The track polyline fits itself to the client without a layout. No
 * function keeps state between calls, and a plotWidth of 0 means there is nothing to plot.
 */
#include "shell/graph_plot.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kx {

namespace {

// The glide graph of equal values would have no range to scale by.
void PlotRange(const RateSeries& s, double* greatest, double* smallest) {
  *greatest = s.greatest;
  *smallest = s.smallest;
  if (*greatest - *smallest <= 0.0) {
    *greatest += 0.05;
    *smallest -= 0.05;
  }
}

CalendarTime Clock(TrackTime t) { return TrackTimeToCalendar(t); }

}  // namespace

// The cast drops the fraction toward zero, so 2.5 gives 3 but -0.7 gives 0. The first range test
// is written negated so that a NaN takes the lower bound too.
int PixelRound(double v) {
  const double r = v + 0.5;
  // Far outside any window: kept in range so the painter gets a line that
  // runs off the picture instead of an undefined conversion.
  if (!(r > -1e9)) return -1000000000;
  if (r > 1e9) return 1000000000;
  return static_cast<int>(r);
}

RateLayout ComputeRateLayout(int width, int height) {
  RateLayout l;
  l.width = width;
  l.height = height;
  l.w1 = width - 1;
  l.h1 = height - 1;
  // Only the plot width is zeroed for a small window, so callers test that field alone. A client
  // of 801 x 601 gives a plot of 720 x 540 with a margin of 40.
  l.plotWidth = l.w1 >= 200 && l.h1 >= 200 ? PixelRound(l.w1 * 0.9) : 0;
  l.plotHeight = PixelRound(l.h1 * 0.9);
  l.margin = PixelRound(l.w1 * 0.05);
  return l;
}

RateScale ComputeRateScale(const RateSeries& series, const RateLayout& layout) {
  RateScale s;
  double greatest = 0.0, smallest = 0.0;
  PlotRange(series, &greatest, &smallest);
  const double range = greatest - smallest;
  s.unitPixels = layout.plotHeight / range;
  // The greatest value sits 5% below the top and the range fills 90% of the height. With values
  // from -1 to 3 and h1 = 600, zero falls on row 435 and a unit is 135 pixels, so 3 lands on row
  // 30.
  s.zeroRow = PixelRound((greatest * 0.9 / range + 0.05) * layout.h1);
  s.secondsPerPixel = layout.plotWidth > 0 ? static_cast<double>(series.seconds) / layout.plotWidth : 0.0;
  return s;
}

std::vector<ColumnValue> ReduceRateColumns(const std::vector<RateSecond>& values, std::int64_t seconds,
                                           int plotWidth) {
  std::vector<ColumnValue> columns;
  if (plotWidth <= 0 || values.empty()) return columns;
  // Keeps the index valid when there are fewer values than seconds + 1.
  const std::int64_t last = std::min<std::int64_t>(seconds, static_cast<std::int64_t>(values.size()) - 1);
  const double x = static_cast<double>(seconds) / plotWidth;
  columns.reserve(static_cast<std::size_t>(std::min<std::int64_t>(plotWidth, seconds + 1)));
  std::int64_t previous = 0;
  for (int j = 1; j <= plotWidth; ++j) {
    const std::int64_t f = std::min<std::int64_t>(PixelRound(j * x), last);
    // With 10 seconds on 4 columns the columns end at seconds 3, 5, 8 and 10, the first covering 1
    // to 3. With 2 seconds on 4 columns, columns 1, 3 and 4 are kept, the last so that the curve
    // reaches the right edge.
    if (seconds > plotWidth) {
      // Happens once f is held at the last value: no seconds are left for this column.
      if (f <= previous) continue;
      ColumnValue c{j, values[static_cast<std::size_t>(previous + 1)].value,
                    values[static_cast<std::size_t>(previous + 1)].value};
      for (std::int64_t i = previous + 2; i <= f; ++i) {
        const double v = values[static_cast<std::size_t>(i)].value;
        c.greatest = std::max(c.greatest, v);
        c.smallest = std::min(c.smallest, v);
      }
      columns.push_back(c);
    } else if (f != previous || j == plotWidth) {
      const double v = values[static_cast<std::size_t>(f)].value;
      columns.push_back({j, v, v});
    }
    previous = f;
  }
  return columns;
}

std::vector<PixelPoint> RateCurve(const std::vector<ColumnValue>& columns, const RateLayout& layout,
                                  const RateScale& scale) {
  std::vector<PixelPoint> curve;
  curve.reserve(columns.size() + 1);
  curve.push_back({layout.margin, scale.zeroRow});
  for (const ColumnValue& c : columns) {
    curve.push_back({layout.margin + c.column, PixelRound(scale.zeroRow - c.greatest * scale.unitPixels)});
  }
  return curve;
}

std::vector<int> RateTickRows(const RateScale& scale, const RateLayout& layout) {
  std::vector<int> rows;
  // A scale of zero would put every tick on the zero row.
  if (!(scale.unitPixels > 0.0)) return rows;
  for (int k = 1; k <= 99 && scale.zeroRow - k * scale.unitPixels >= 0; ++k) {
    rows.push_back(PixelRound(scale.zeroRow - k * scale.unitPixels));
  }
  for (int k = -1; k >= -99 && scale.zeroRow - k * scale.unitPixels <= layout.h1; --k) {
    rows.push_back(PixelRound(scale.zeroRow - k * scale.unitPixels));
  }
  return rows;
}

std::string RateMaxText(const RateSeries& s) {
  const CalendarTime c = Clock(s.greatestTime);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:  %.2f (max)", c.hour, c.minute, c.second, s.greatest);
  return buf;
}

std::string RateMinText(const RateSeries& s) {
  const CalendarTime c = Clock(s.smallestTime);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:  %.2f (min)", c.hour, c.minute, c.second, s.smallest);
  return buf;
}

PolarScale ComputePolarScale(const RateLayout& layout) {
  PolarScale s;
  s.zeroRow = layout.height / 2;
  s.kmhPerPixel = layout.plotWidth > 0 ? 70.0 / layout.plotWidth : 0.0;
  // An eighth of the plot height per m/s, so -4 to 4 fills it: 540 pixels give 67.5 each.
  s.unitPixels = layout.plotHeight * 0.125;
  return s;
}

std::vector<PixelPoint> PolarDots(const RateSeries& series, const RateLayout& layout) {
  std::vector<PixelPoint> dots;
  if (layout.plotWidth <= 0) return dots;
  const PolarScale s = ComputePolarScale(layout);
  // Every dot lands inside the frame; a bitmap of it drops repeats before
  // the (then few) distinct pixels are sorted.
  const int columns = layout.margin + layout.plotWidth + 2;
  const int rows = std::max(layout.height, 1) + 2;
  std::vector<bool> seen(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (const PolarPair& p : series.polar) {
    if (!p.drawable || p.horizontalSpeed > 70.0 || p.verticalSpeed < -4.0 || p.verticalSpeed > 4.0) continue;
    const PixelPoint dot{PixelRound(layout.margin + p.horizontalSpeed / s.kmhPerPixel),
                         PixelRound(s.zeroRow - p.verticalSpeed * s.unitPixels)};
    // A dot outside the bitmap has no bit to test; it is kept, and the unique pass below removes
    // its repeats.
    if (dot.x >= 0 && dot.x < columns && dot.y >= 0 && dot.y < rows) {
      const std::size_t bit = static_cast<std::size_t>(dot.y) * static_cast<std::size_t>(columns) +
                              static_cast<std::size_t>(dot.x);
      if (seen[bit]) continue;
      seen[bit] = true;
    }
    dots.push_back(dot);
  }
  // Sorting brings equal pixels together, which std::unique needs.
  std::sort(dots.begin(), dots.end(), [](PixelPoint a, PixelPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  dots.erase(std::unique(dots.begin(), dots.end()), dots.end());
  return dots;
}

std::string RateReadout(const RateSeries& series, const RateLayout& layout, int mouseX, int mouseY) {
  if (layout.plotWidth <= 0) return {};
  char buf[128];
  if (series.mode == RateMode::kPolar) {
    const PolarScale s = ComputePolarScale(layout);
    std::snprintf(buf, sizeof buf, "%.2f Km/h,  %.2f m/s", (mouseX - layout.margin) * s.kmhPerPixel,
                  (s.zeroRow - mouseY) / s.unitPixels);
    return buf;
  }
  if (series.perSecond.empty()) return {};
  const RateScale s = ComputeRateScale(series, layout);
  const int x = mouseX - layout.margin;
  // Left of the axis the read-out stays at the start. At 5 seconds per pixel, 10 pixels right of
  // it reads 50 seconds later.
  const TrackTime time = x > 0 ? series.start + static_cast<TrackTime>(PixelRound(x * s.secondsPerPixel)) : series.start;
  const std::int64_t at = std::min<std::int64_t>(series.seconds, static_cast<std::int64_t>(time - series.start));
  const double value = series.perSecond[static_cast<std::size_t>(at)].value;
  // The curve's row formula inverted: with zero on row 435 and 135 pixels per unit, row 300 reads
  // 1.00.
  const double pointer = (s.zeroRow - mouseY) / s.unitPixels;
  const CalendarTime c = Clock(time);
  if (series.mode == RateMode::kVario) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d   %.2f m/s  (%.2f)", c.hour, c.minute, c.second, value, pointer);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d   %.2f  (%.2f)", c.hour, c.minute, c.second, value, pointer);
  }
  return buf;
}

std::vector<PixelPoint> TrackPolyline(const ProjectedTrack& track, int width, int height) {
  std::vector<PixelPoint> line;
  if (width < 2 || height < 2 || track.points.empty()) return line;
  const double w1 = width - 1, h1 = height - 1;
  const double xr = track.maxX - track.minX, yr = track.maxY - track.minY;
  double s = 1.0;  // a track on one point: drawn at the centre
  // One scale for both axes keeps the track's shape; the tighter side decides. An extent of 2000 x
  // 1000 in 801 x 601 pixels gives 0.4, using the full width. Comparing products avoids dividing
  // by an extent of zero.
  if (xr > 0.0 || yr > 0.0) s = xr * h1 >= yr * w1 ? w1 / xr : h1 / yr;
  const double xc = (track.minX + track.maxX) / 2.0, yc = (track.minY + track.maxY) / 2.0;
  for (const PlaneXY& p : track.points) {
    // Rows count downward while y grows upward, hence the subtraction from h1.
    const PixelPoint q{PixelRound(s * (p.x - xc) + w1 / 2.0),
                       static_cast<int>(h1) - PixelRound(s * (p.y - yc) + h1 / 2.0)};
    // Only a repeat of the previous pixel is dropped, so a track that comes back to a pixel later
    // keeps its path.
    if (line.empty() || !(line.back() == q)) line.push_back(q);
  }
  return line;
}

}  // namespace kx
