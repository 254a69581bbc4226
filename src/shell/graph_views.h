#pragma once
// The data behind the graph windows of the View menu, without a window: the
// view intervals, the rate series of the vario, glide and polar views and
// the projected ground track. Each view works on a copy of the selected
// positions taken when it opens, so a download that replaces the track log
// while a window is open changes nothing the window reads.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/coordinates.h"
#include "core/track_point.h"

namespace kx {

struct AppState;

// The averaging intervals of the rate views. Kept for the run only.
struct ViewIntervals {
  int vario = 20;  // seconds
  int glide = 20;  // seconds
  int polar = 1;   // track points
};

inline constexpr const char* kIntervalsDialogTitle = "Set view intervals";
inline constexpr const char* kIntervalsErrorText = "Bad input";
inline constexpr const char* kIntervalsErrorCaption = "Decode input";
// Each field of the intervals dialog reads at most this many characters.
inline constexpr int kIntervalFieldMax = 19;

// The three field texts of the intervals dialog, "%d" each.
struct IntervalTexts {
  std::string vario;
  std::string glide;
  std::string polar;
};
IntervalTexts FormatViewIntervals(const ViewIntervals& intervals);
// OK of the intervals dialog: true with *out set when every field is
// non-empty, readable and not 0; false leaves *out as it was (the dialog
// then shows kIntervalsErrorText titled kIntervalsErrorCaption and stays).
bool ParseViewIntervals(const IntervalTexts& texts, ViewIntervals* out);

enum class RateMode : int { kVario = 0, kGlide = 1, kPolar = 2 };

// "Show vario", "Show glide", "Show polar": the title of the view's messages.
const char* RateViewCaption(RateMode mode);
// "Vario view", "Glide view", "Polar view": the window's title.
const char* RateViewTitle(RateMode mode);

// One second of a vario or glide series.
struct RateSecond {
  double altitude = 0.0;  // m
  double distance = 0.0;  // m, horizontal, summed from the first position
  double value = 0.0;     // m/s (vario) or m per m (glide)
};

// One pair of positions (i - k, i) of a polar series.
struct PolarPair {
  double altitudeDifference = 0.0;  // m
  double verticalSpeed = 0.0;       // m/s
  double horizontalSpeed = 0.0;     // km/h
  bool drawable = false;            // false where the pair has no time step
};

struct RateSeries {
  RateMode mode = RateMode::kVario;
  int interval = 0;
  TrackTime start = 0;
  std::int64_t seconds = 0;        // n: last minus first time
  std::vector<RateSecond> perSecond;  // vario and glide: n + 1 entries
  std::vector<PolarPair> polar;       // polar: count - interval entries
  double greatest = 0.0;
  double smallest = 0.0;
  TrackTime greatestTime = 0;
  TrackTime smallestTime = 0;
};

// A series longer than this many seconds is treated as memory that cannot
// be had: a stray time stamp years away must not ask for gigabytes.
inline constexpr std::int64_t kRateSecondsMax = 20'000'000;

// Builds the series from the copied positions, which hold at least two.
// Returns the error text to show titled RateViewCaption(mode), or empty.
std::string BuildRateSeries(std::span<const TrackPoint> points, RateMode mode, const ViewIntervals& intervals,
                            RateSeries* out);

// Choosing a rate view with no rate window open: the guard, the copy of the
// selected rows, the series. False after the message that refuses it (or
// without a word for an empty track log).
bool OpenRateView(AppState& state, std::span<const int> selectedRows, RateMode mode, const ViewIntervals& intervals,
                  RateSeries* out);

inline constexpr const char* kTrackViewCaption = "Show track";
inline constexpr const char* kTrackViewTitle = "Track view";

// The ground track projected around its own central meridian, with the
// bounds widened by 5 % of their range on each side.
struct ProjectedTrack {
  std::vector<PlaneXY> points;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
};

// Projects the copied positions (any count; none gives an empty track).
ProjectedTrack ProjectTrack(std::span<const TrackPoint> points);

// Choosing "Show &Track": the guard, the copy of the selected rows, the
// projection. False after the message that refuses it.
bool OpenTrackView(AppState& state, std::span<const int> selectedRows, ProjectedTrack* out);

}  // namespace kx
