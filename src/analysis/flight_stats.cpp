#include "analysis/flight_stats.h"

#include <algorithm>
#include <atomic>

#include "analysis/trip_engine.h"
#include "core/geodesy.h"

namespace kx {

namespace {

bool IsSegmentStart(const TrackPoint& p) { return (p.flags & kTrackPointStart) != 0; }

double Distance(const TrackPoint& from, const TrackPoint& to) {
  return EllipsoidDistanceOrZero(PointRadians(from), PointRadians(to));
}

// One step of the backward walk: the earlier position that becomes current
// after `from`, and the distance between the two; p < 0 ends the walk.
struct Step {
  int p = -1;
  double d = 0;
};

// Positions with the time of the current one are passed over (they would
// divide by zero); a passed-over segment start or position 0 still ends the
// walk, because a window never reaches into an earlier segment.
int PreviousTaken(std::span<const TrackPoint> points, int from) {
  for (int p = from - 1; p >= 0; --p) {
    if (points[p].time != points[from].time) return p;
    if (IsSegmentStart(points[p]) || p == 0) return -1;
  }
  return -1;
}

struct WalkSum {
  double distance = 0;      // metres within the window
  double startAltitude = 0; // decimetres, interpolated at the window start
};

// The window ending at i, walked backwards; `next` supplies the steps.
template <class NextStep>
WalkSum WalkWindow(std::span<const TrackPoint> points, int i, std::uint32_t window,
                   NextStep&& next) {
  WalkSum sum;
  sum.startAltitude = points[i].altitude;
  int current = i;
  // 64 bits: a time that runs backwards gives a huge step, and the sum
  // must not wrap round to a small one.
  std::uint64_t timeSum = 0;
  for (;;) {
    const Step step = next(current);
    if (step.p < 0) break;
    const TrackPoint& p = points[step.p];
    const std::uint32_t dt = points[current].time - p.time;
    if (timeSum + dt >= window) {
      const std::uint64_t rest = window - timeSum;
      sum.distance += step.d * static_cast<double>(rest) / static_cast<double>(dt);
      const double f = static_cast<double>(rest) / static_cast<double>(dt);
      sum.startAltitude = sum.startAltitude + f * (static_cast<double>(p.altitude) - sum.startAltitude);
      break;
    }
    sum.distance += step.d;
    timeSum += dt;
    current = step.p;
    sum.startAltitude = p.altitude;
    if (IsSegmentStart(p) || step.p == 0) break;
  }
  return sum;
}

// Below this many positions a thread costs more than it saves.
constexpr int kParallelFrom = 4096;
constexpr int kChunk = 2048;

bool WindowDefined(std::span<const TrackPoint> points, int i) {
  return i > 0 && static_cast<std::size_t>(i) < points.size() && !IsSegmentStart(points[i]);
}

auto DirectSteps(std::span<const TrackPoint> points) {
  return [points](int from) {
    Step s;
    s.p = PreviousTaken(points, from);
    if (s.p >= 0) s.d = Distance(points[s.p], points[from]);
    return s;
  };
}

MinuteRate RatesFromWalk(std::span<const TrackPoint> points, int i, const WalkSum& w) {
  MinuteRate r;
  r.speed = w.distance * 0.06;
  r.climb = (static_cast<double>(points[i].altitude) - w.startAltitude) * 0.001666667;
  return r;
}

}  // namespace

double WindowSpeed(std::span<const TrackPoint> points, int i, int windowSeconds) {
  if (!WindowDefined(points, i) || windowSeconds <= 0) return 0.0;
  const WalkSum w = WalkWindow(points, i, static_cast<std::uint32_t>(windowSeconds), DirectSteps(points));
  return w.distance * 3.6 / windowSeconds;
}

MinuteRate MinuteRates(std::span<const TrackPoint> points, int i) {
  if (!WindowDefined(points, i)) return {};
  return RatesFromWalk(points, i, WalkWindow(points, i, 60, DirectSteps(points)));
}

void ComputeFlightStats(FlightStats& stats, unsigned threadsWanted) {
  stats.haltRequest.store(0);
  stats.finished.store(0);
  const int n = std::clamp<int>(stats.count, 0, static_cast<int>(stats.points.size()));
  const std::span<const TrackPoint> pts(stats.points.data(), static_cast<std::size_t>(n));

  stats.topSpeed = 0;
  stats.maxMeanSpeed = 0;
  stats.totalDistance = 0;
  stats.minClimb = 0;
  stats.maxClimb = 0;
  if (n == 0) {
    stats.firstTime = stats.lastTime = stats.duration = 0;
    stats.minAltitude = stats.maxAltitude = 0;
    return;
  }
  stats.firstTime = pts.front().time;
  stats.lastTime = pts.back().time;
  stats.duration = stats.lastTime - stats.firstTime;

  std::int32_t lo = 1000000, hi = -1000000;
  for (const TrackPoint& p : pts) {
    lo = std::min(lo, p.altitude);
    hi = std::max(hi, p.altitude);
  }
  // Truncating toward zero: -14 dm is 0 m but -15 dm is -1 m. Summed in 64
  // bits, as a file may give any altitude up to the largest decimetres.
  stats.minAltitude = static_cast<std::int32_t>((static_cast<std::int64_t>(lo) + 5) / 10);
  stats.maxAltitude = static_cast<std::int32_t>((static_cast<std::int64_t>(hi) + 5) / 10);

  // Long tracks share the work out; each distance and each window is the
  // same whichever thread computes it, maxima and minima do not depend on
  // the order they are taken in, and the total is still summed in track order.
  const unsigned threads = n >= kParallelFrom ? std::min(EngineThreads(threadsWanted), 8u) : 1u;
  EnginePool pool(threads);
  const auto chunked = [&pool, n](auto&& body) {
    std::atomic<int> next{1};
    pool.Run([&](unsigned worker) {
      for (;;) {
        const int from = next.fetch_add(kChunk);
        if (from >= n) return;
        body(worker, from, std::min(n, from + kChunk));
      }
    });
  };

  // Every pair the windows and the total need, computed once: the
  // consecutive distance, and where equal times are passed over, the
  // distance to the earlier position the walk takes instead.
  std::vector<double> consecutive(static_cast<std::size_t>(n), 0.0);
  chunked([&](unsigned, int from, int to) {
    for (int c = from; c < to; ++c) consecutive[c] = Distance(pts[c - 1], pts[c]);
  });
  std::vector<Step> steps(static_cast<std::size_t>(n));
  for (int c = 1; c < n; ++c) {
    int p;
    if (pts[c - 1].time != pts[c].time) {
      p = c - 1;
    } else if (IsSegmentStart(pts[c - 1]) || c - 1 == 0) {
      p = -1;
    } else {
      p = steps[c - 1].p;
    }
    steps[c].p = p;
    if (p == c - 1) {
      steps[c].d = consecutive[c];
    } else if (p >= 0) {
      steps[c].d = Distance(pts[p], pts[c]);
    }
  }
  const auto cached = [&steps](int from) { return steps[from]; };

  struct Extremes {
    double top = 0, mean = 0, minClimb = 0, maxClimb = 0;
  };
  std::vector<Extremes> found(pool.size());
  const std::uint32_t first = stats.firstTime;
  chunked([&](unsigned worker, int from, int to) {
    Extremes& e = found[worker];
    for (int i = from; i < to; ++i) {
      if (!WindowDefined(pts, i)) continue;
      const std::uint32_t elapsed = pts[i].time - first;
      if (elapsed > 10) {
        const WalkSum w = WalkWindow(pts, i, 10, cached);
        e.top = std::max(e.top, w.distance * 3.6 / 10);
      }
      if (elapsed > 60) {
        const MinuteRate r = RatesFromWalk(pts, i, WalkWindow(pts, i, 60, cached));
        e.mean = std::max(e.mean, r.speed);
        e.minClimb = std::min(e.minClimb, r.climb);
        e.maxClimb = std::max(e.maxClimb, r.climb);
      }
    }
  });
  for (const Extremes& e : found) {
    stats.topSpeed = std::max(stats.topSpeed, e.top);
    stats.maxMeanSpeed = std::max(stats.maxMeanSpeed, e.mean);
    stats.minClimb = std::min(stats.minClimb, e.minClimb);
    stats.maxClimb = std::max(stats.maxClimb, e.maxClimb);
  }
  for (int i = 1; i < n; ++i) stats.totalDistance += consecutive[i];
  // The climbs start at 0, so only one side of each can run away.
  if (stats.maxClimb > 9999) stats.maxClimb = 9999.0;
  if (stats.minClimb < -9999) stats.minClimb = -9999.0;
}

}  // namespace kx
