/*
 * Times two small core conversions, ellipsoid distance and calendar round trip, each loop changing
 * its input every pass and reporting a rate.
 */
#include <benchmark/benchmark.h>

#include "core/geodesy.h"
#include "core/track_point.h"

namespace {

void BM_EllipsoidDistance(benchmark::State& state) {
  kx::LatLonRad a{46.5 * kx::kDegToRad, 8.0 * kx::kDegToRad};
  kx::LatLonRad b{46.53 * kx::kDegToRad, 8.04 * kx::kDegToRad};
  double d = 0;
  for (auto _ : state) {
    kx::EllipsoidDistance(a, b, &d);
    benchmark::DoNotOptimize(d);
    // Moves b slightly so the compiler cannot compute one distance and reuse it.
    b.lon += 1e-9;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EllipsoidDistance);

void BM_CalendarToTrackTime(benchmark::State& state) {
  kx::TrackTime t = 555674400;
  for (auto _ : state) {
    const kx::CalendarTime c = kx::TrackTimeToCalendar(t);
    // Feeds each result into the next pass, so the round trips run strictly one after another.
    t = kx::CalendarToTrackTime(c) + 1;
    benchmark::DoNotOptimize(t);
  }
  state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalendarToTrackTime);

}  // namespace
