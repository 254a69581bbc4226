// The graph views on the long flight: building the series once when a view
// opens, and the reductions every resize redraws from (one per plot width).
#include <benchmark/benchmark.h>

#include "bench_flights.h"
#include "shell/graph_plot.h"
#include "shell/graph_views.h"

namespace kx::bench {
namespace {

void BM_VarioSeries(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& points = Flight(state.range(0));
  for (auto _ : state) {
    RateSeries s;
    benchmark::DoNotOptimize(BuildRateSeries(points, RateMode::kVario, {}, &s));
    benchmark::DoNotOptimize(s.perSecond.data());
  }
}
BENCHMARK(BM_VarioSeries)->Arg(0)->Unit(benchmark::kMillisecond);

// One resize of a vario window: the reduction at its width and the curve.
void BM_VarioReduction(benchmark::State& state) {
  if (!Load(state)) return;
  RateSeries s;
  BuildRateSeries(Flight(state.range(0)), RateMode::kVario, {}, &s);
  const RateLayout layout = ComputeRateLayout(static_cast<int>(state.range(1)), 700);
  const RateScale scale = ComputeRateScale(s, layout);
  for (auto _ : state) {
    const std::vector<ColumnValue> columns = ReduceRateColumns(s.perSecond, s.seconds, layout.plotWidth);
    benchmark::DoNotOptimize(RateCurve(columns, layout, scale).data());
  }
  state.counters["columns"] = layout.plotWidth;
}
BENCHMARK(BM_VarioReduction)->Args({0, 640})->Args({0, 1920})->Unit(benchmark::kMicrosecond);

void BM_PolarDots(benchmark::State& state) {
  if (!Load(state)) return;
  RateSeries s;
  BuildRateSeries(Flight(state.range(0)), RateMode::kPolar, {}, &s);
  const RateLayout layout = ComputeRateLayout(1280, 900);
  for (auto _ : state) benchmark::DoNotOptimize(PolarDots(s, layout).data());
}
BENCHMARK(BM_PolarDots)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_TrackPolyline(benchmark::State& state) {
  if (!Load(state)) return;
  const ProjectedTrack track = ProjectTrack(Flight(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TrackPolyline(track, 1280, 900).data());
}
BENCHMARK(BM_TrackPolyline)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx::bench
