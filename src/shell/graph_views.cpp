/*
 * Turns selected track positions into the numbers that the rate graphs and the track map draw.
 * Opening a view first passes a shared guard that also copies the selected positions, then hands
 * the copy to a calculation. Rates over time take two passes: positions are spread onto one entry
 * per second, then each entry is compared with the one an interval earlier. Polar pairs skip the
 * resampling and compare positions directly. Series errors travel back as text, where empty means
 * success.
 */
#include "shell/graph_views.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "analysis/filters.h"
#include "core/geodesy.h"
#include "state/app_state.h"
#include "ui/guards.h"

namespace kx {

namespace {

std::string Formatted(const char* format, int v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

bool ReadInterval(const std::string& text, int* out) {
  if (text.empty() || text.size() > static_cast<std::size_t>(kIntervalFieldMax)) return false;
  std::int32_t v = 0;
  if (ReadInteger(text, &v) != 0 || v == 0) return false;
  *out = v;
  return true;
}

// Pressure altitude once any position has one; otherwise GPS altitude.
std::vector<double> Altitudes(std::span<const TrackPoint> points) {
  // One nonzero pressure altitude switches the whole track, so the two sources are never mixed in
  // one series. A position whose own pressure altitude is 0 then enters as 0 m.
  const bool pressure =
      std::any_of(points.begin(), points.end(), [](const TrackPoint& p) { return p.pressureAltitude != 0; });
  std::vector<double> a(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // GPS altitude is held in tenths of a metre: 12345 becomes 1234.5 m.
    a[i] = pressure ? static_cast<double>(points[i].pressureAltitude) : points[i].altitude * 0.1;
  }
  return a;
}

double Distance(const TrackPoint& a, const TrackPoint& b) {
  return EllipsoidDistanceOrZero(PointRadians(a), PointRadians(b));
}

// Steps 5 and 6: the values of every second and their extremes.
void FillRateValues(RateSeries& s) {
  const std::int64_t c = s.interval;
  // Both extremes start at 0, so the range includes 0 even for a flight that only climbs or only
  // sinks.
  s.greatest = 0.0;
  s.smallest = 0.0;
  s.greatestTime = s.start;
  s.smallestTime = s.start;
  for (std::int64_t j = 0; j <= s.seconds; ++j) {
    RateSecond& e = s.perSecond[static_cast<std::size_t>(j)];
    double v = 0.0;
    // The first c seconds have no entry an interval back and keep the value 0. With c = 20, second
    // 20 is the first to be compared, with second 0.
    if (j >= c) {
      const RateSecond& back = s.perSecond[static_cast<std::size_t>(j - c)];
      if (s.mode == RateMode::kVario) {
        v = (e.altitude - back.altitude) / static_cast<double>(c);
      } else {
        const double d = e.distance - back.distance;
        // Metres gained per metre flown: sinking 50 m over 1000 m gives -0.05. Two seconds at the
        // same distance give 0 in place of a division by zero.
        v = d == 0.0 ? 0.0 : (e.altitude - back.altitude) / d;
      }
    }
    e.value = v;
    const TrackTime at = s.start + static_cast<TrackTime>(j);
    if (v > s.greatest) {
      s.greatest = v;
      s.greatestTime = at;
    } else if (v < s.smallest) {
      s.smallest = v;
      s.smallestTime = at;
    }
  }
  // A nearly constant vario would leave a range close to zero. Widening keeps at least 0.1 m/s
  // between the extremes, so level flight gives -0.05 to 0.05.
  if (s.mode == RateMode::kVario && s.greatest - s.smallest < 0.1) {
    s.greatest += 0.05;
    s.smallest -= 0.05;
  }
}

}  // namespace

IntervalTexts FormatViewIntervals(const ViewIntervals& v) {
  return {Formatted("%d", v.vario), Formatted("%d", v.glide), Formatted("%d", v.polar)};
}

bool ParseViewIntervals(const IntervalTexts& texts, ViewIntervals* out) {
  ViewIntervals v;
  if (!ReadInterval(texts.vario, &v.vario) || !ReadInterval(texts.glide, &v.glide) ||
      !ReadInterval(texts.polar, &v.polar)) {
    return false;
  }
  *out = v;
  return true;
}

const char* RateViewCaption(RateMode mode) {
  switch (mode) {
    case RateMode::kVario: return "Show vario";
    case RateMode::kGlide: return "Show glide";
    case RateMode::kPolar: return "Show polar";
  }
  return "";
}

const char* RateViewTitle(RateMode mode) {
  switch (mode) {
    case RateMode::kVario: return "Vario view";
    case RateMode::kGlide: return "Glide view";
    case RateMode::kPolar: return "Polar view";
  }
  return "";
}

// Works on a local series that is moved to *out as the last step, so an error return leaves *out
// untouched.
std::string BuildRateSeries(std::span<const TrackPoint> points, RateMode mode, const ViewIntervals& intervals,
                            RateSeries* out) {
  RateSeries s;
  s.mode = mode;
  s.start = points.front().time;
  s.seconds = static_cast<std::int64_t>(points.back().time) - static_cast<std::int64_t>(points.front().time);
  const std::vector<double> altitude = Altitudes(points);

  if (mode == RateMode::kPolar) {
    s.interval = intervals.polar;
    const std::size_t k = static_cast<std::size_t>(intervals.polar);
    // An interval equal to the count would leave no pair: 10 positions allow at most 9, which
    // gives one pair.
    if (intervals.polar <= 0 || k >= points.size()) {
      return Formatted("Position count less than the polar interval (%d)", intervals.polar);
    }
    try {
      s.polar.resize(points.size() - k);
    } catch (const std::bad_alloc&) {
      return "Vario data memory allocation";
    }
    for (std::size_t i = k; i < points.size(); ++i) {
      PolarPair& p = s.polar[i - k];
      const std::int64_t dt =
          static_cast<std::int64_t>(points[i].time) - static_cast<std::int64_t>(points[i - k].time);
      p.altitudeDifference = altitude[i] - altitude[i - k];
      // A pair without a forward time step has no speed to plot.
      if (dt <= 0) continue;
      p.verticalSpeed = p.altitudeDifference / static_cast<double>(dt);
      // Metres per second times 3.6 gives km/h: 50 m in 5 s is 10 m/s, or 36 km/h.
      p.horizontalSpeed = Distance(points[i - k], points[i]) / static_cast<double>(dt) * 3.6;
      p.drawable = true;
    }
    *out = std::move(s);
    return {};
  }

  s.interval = mode == RateMode::kVario ? intervals.vario : intervals.glide;
  // An interval equal to the flight time would leave only the last second with a computed value,
  // so it is refused too.
  if (s.interval >= s.seconds) {
    return Formatted(mode == RateMode::kVario ? "Flight time less than the climb rate interval (%d s)"
                                              : "Flight time less than the glide rate interval (%d s)",
                     s.interval);
  }
  if (s.seconds > kRateSecondsMax) return "Vario data memory allocation";
  try {
    s.perSecond.resize(static_cast<std::size_t>(s.seconds + 1));
  } catch (const std::bad_alloc&) {
    return "Vario data memory allocation";
  }
  s.perSecond[0].altitude = altitude[0];
  std::size_t second = 0;
  double sum = 0.0;
  // At the top of each pass, second is the entry of position i - 1 and sum its distance from the
  // start. Both move on only after the inner loop has used them.
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].time <= points[i - 1].time) return "Time error";
    const std::size_t dt = points[i].time - points[i - 1].time;
    const double d = Distance(points[i - 1], points[i]);
    const double a0 = altitude[i - 1];
    const double a1 = altitude[i];
    for (std::size_t j = 1; j <= dt; ++j) {
      RateSecond& e = s.perSecond[second + j];
      // Linear interpolation: from 100 m to 110 m in 5 s, j = 2 gives 104 m. At j = dt the entry
      // takes the values of position i itself; j starts at 1 because the entry of position i - 1
      // is already written.
      e.altitude = a0 + (a1 - a0) * static_cast<double>(j) / static_cast<double>(dt);
      e.distance = sum + static_cast<double>(j) * d / static_cast<double>(dt);
    }
    second += dt;
    sum += d;
  }
  FillRateValues(s);
  *out = std::move(s);
  return {};
}

namespace {

// The guard and the copy shared by every view; 0 when the view may open.
int CollectForView(AppState& state, std::span<const int> selectedRows, const char* caption,
                   std::vector<TrackPoint>* points) {
  if (RequireView(state.ui, caption, state.viewMode, kViewTracklog, state.BusyFlag) != 0) return -1;
  if (state.track.empty()) return -1;
  const int collected =
      CollectSelectedPositions(state.ui, state.settings, state.track, state.source, selectedRows, false, points);
  if (collected < 0) {
    state.ui.ShowError("Track log memory allocation", caption);
    return -1;
  }
  if (collected == 0) {
    state.ui.ShowError("No positions selected", caption);
    return -1;
  }
  if (collected == 1) {
    state.ui.ShowError("Less than 2 positions selected", caption);
    return -1;
  }
  points->resize(static_cast<std::size_t>(collected));
  return 0;
}

}  // namespace

bool OpenRateView(AppState& state, std::span<const int> selectedRows, RateMode mode, const ViewIntervals& intervals,
                  RateSeries* out) {
  const char* caption = RateViewCaption(mode);
  std::vector<TrackPoint> points;
  if (CollectForView(state, selectedRows, caption, &points) != 0) return false;
  // CollectForView has already refused fewer than two positions, which BuildRateSeries relies on.
  const std::string error = BuildRateSeries(points, mode, intervals, out);
  if (!error.empty()) {
    state.ui.ShowError(error, caption);
    return false;
  }
  return true;
}

ProjectedTrack ProjectTrack(std::span<const TrackPoint> points) {
  ProjectedTrack t;
  if (points.empty()) return t;
  std::int32_t lonMin = points.front().longitude, lonMax = lonMin;
  for (const TrackPoint& p : points) {
    lonMin = std::min(lonMin, p.longitude);
    lonMax = std::max(lonMax, p.longitude);
  }
  // Halfway between the smallest and greatest longitude, which keeps the track near the meridian,
  // where the projection distorts least. The casts come before the sum because two 32-bit
  // longitudes can add up beyond the 32-bit range.
  const double meridian = (static_cast<double>(lonMin) + static_cast<double>(lonMax)) / 2.0 * kSemicircleToRadian;
  t.points.reserve(points.size());
  for (const TrackPoint& p : points) {
    const LatLonRad r = PointRadians(p);
    t.points.push_back(ProjectTransverseMercator(r.lat, r.lon, meridian));
  }
  t.minX = t.maxX = t.points.front().x;
  t.minY = t.maxY = t.points.front().y;
  for (const PlaneXY& q : t.points) {
    t.minX = std::min(t.minX, q.x);
    t.maxX = std::max(t.maxX, q.x);
    t.minY = std::min(t.minY, q.y);
    t.maxY = std::max(t.maxY, q.y);
  }
  // A range of 1000 m gains 50 m on each side and becomes 1100 m. A range of 0, as with a single
  // position, stays 0, so users of the bounds must expect it.
  const double wx = (t.maxX - t.minX) * 0.05;
  const double wy = (t.maxY - t.minY) * 0.05;
  t.minX -= wx;
  t.maxX += wx;
  t.minY -= wy;
  t.maxY += wy;
  return t;
}

bool OpenTrackView(AppState& state, std::span<const int> selectedRows, ProjectedTrack* out) {
  std::vector<TrackPoint> points;
  if (CollectForView(state, selectedRows, kTrackViewCaption, &points) != 0) return false;
  try {
    *out = ProjectTrack(points);
  } catch (const std::bad_alloc&) {
    state.ui.ShowError("Track log memory allocation", kTrackViewCaption);
    return false;
  }
  return true;
}

}  // namespace kx
