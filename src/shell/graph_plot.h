#pragma once
// What the graph windows draw, in pixels, without a painter: the layout of
// a rate view, the per-column reduction of a series (a whole flight becomes
// at most one entry per pixel column, so a resize redraws a few hundred
// lines, not tens of thousands), the polar dots and the track's polyline,
// each reduced to distinct pixels, and the mouse read-out. The window
// paints these and keeps them per size.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/graph_views.h"

namespace kx {

// Every pixel coordinate: value plus 0.5, truncated toward zero.
int PixelRound(double v);

struct RateLayout {
  int width = 0, height = 0;  // W, H: the client size
  int w1 = 0, h1 = 0;         // W - 1, H - 1
  int plotWidth = 0;          // P; 0 when the window is too small to plot
  int plotHeight = 0;         // Q
  int margin = 0;             // M
};
// A window smaller than 201 pixels either way has no plot: it shows white
// with the statistics texts only.
RateLayout ComputeRateLayout(int width, int height);

// The scales of a vario or glide graph in a layout.
struct RateScale {
  double unitPixels = 0.0;     // S: pixels per unit of value
  int zeroRow = 0;             // Z
  double secondsPerPixel = 0;  // X
};
// The glide graph of a flight whose values are all equal has no range:
// it is drawn as if its values spanned 0.1 around them.
RateScale ComputeRateScale(const RateSeries& series, const RateLayout& layout);

// One plotted column: the greatest and smallest value of the seconds it
// stands for. The curve runs through the greatest ones.
struct ColumnValue {
  int column = 0;  // j, 1 ... P
  double greatest = 0.0;
  double smallest = 0.0;
};
// The columns 1 ... plotWidth of a series of seconds + 1 values. With more
// seconds than columns every column takes the values from the second after
// the previous column's to its own; otherwise a column is kept where its
// second changes, and always the last.
std::vector<ColumnValue> ReduceRateColumns(const std::vector<RateSecond>& values, std::int64_t seconds,
                                           int plotWidth);

struct PixelPoint {
  int x = 0, y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The curve of a vario or glide graph from (M, Z) through each column's
// greatest value.
std::vector<PixelPoint> RateCurve(const std::vector<ColumnValue>& columns, const RateLayout& layout,
                                  const RateScale& scale);

// The whole-unit ticks left of the vertical axis: the rows, upwards from
// Z for k = 1 ... 99 and downwards for k = -1 ... -99 while inside.
std::vector<int> RateTickRows(const RateScale& scale, const RateLayout& layout);

// The two statistics texts at the top: "%02d:%02d:%02d:  %.2f (max)" and
// "%02d:%02d:%02d:  %.2f (min)".
std::string RateMaxText(const RateSeries& series);
std::string RateMinText(const RateSeries& series);

// The polar graph's scales: Z = H / 2, X km/h per pixel, S pixels per m/s.
struct PolarScale {
  int zeroRow = 0;
  double kmhPerPixel = 0.0;
  double unitPixels = 0.0;
};
PolarScale ComputePolarScale(const RateLayout& layout);
// The distinct pixels of the drawable pairs within 0 ... 70 km/h and
// -4 ... 4 m/s, in column then row order.
std::vector<PixelPoint> PolarDots(const RateSeries& series, const RateLayout& layout);

// The mouse read-out at a client position:
//   vario "%02d:%02d:%02d   %.2f m/s  (%.2f)", glide "%02d:%02d:%02d   %.2f  (%.2f)",
//   polar "%.2f Km/h,  %.2f m/s". Empty when the layout has no plot.
std::string RateReadout(const RateSeries& series, const RateLayout& layout, int mouseX, int mouseY);

// The track's polyline in a client of width x height pixels (rows from the
// top), with consecutive points on the same pixel merged.
std::vector<PixelPoint> TrackPolyline(const ProjectedTrack& track, int width, int height);

}  // namespace kx
