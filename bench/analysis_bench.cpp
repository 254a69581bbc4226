// Trip optimisation and flight statistics on two long real flights: the
// plain loops the results are defined by, the engine on one thread and on
// every core, and the statistics.
#include <benchmark/benchmark.h>

#include "bench_flights.h"

#include <string>
#include <thread>
#include <vector>

#include "../tests/analysis/trip_oracle.h"
#include "analysis/flight_stats.h"
#include "analysis/trip_engine.h"
#include "analysis/trip_optimiser.h"

namespace {

using kx::bench::Flight;
using kx::bench::Load;

void BM_TripOracleLoops(benchmark::State& state) {
  // Load reads the flight through Flight's cache, so file reading stays out of the timed loop.
  // With under 5 fixes it has already marked the run skipped, and the body must return.
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  for (auto _ : state) {
    kx::TripResult r;
    kx::oracle::RunTrip(pts, 800, false, nullptr, &r, nullptr);
    benchmark::DoNotOptimize(r);
  }
}
// One iteration is fixed here; otherwise the library would repeat the loops until its minimum time
// is reached.
BENCHMARK(BM_TripOracleLoops)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TripEngine(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  kx::FlightStats stats;
  stats.points = pts;
  stats.count = static_cast<int>(pts.size());
  kx::TripOptions options;
  options.threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::OptimiseTrip(stats, options));
  }
  // Reports what EngineThreads makes of the request, since a requested 0 would say nothing about
  // the threads used.
  state.counters["threads"] = static_cast<double>(kx::EngineThreads(options.threads));
}
// The order matters: range(0) picks the flight and range(1) the threads, so {1, 0} is the second
// flight on all cores.
void EngineArgs(benchmark::internal::Benchmark* b) {
  for (int f : {0, 1}) {
    b->Args({f, 1});
    b->Args({f, 0});  // every hardware thread
  }
}
// Wall time, because the default CPU time covers just the calling thread and would miss the
// engine's workers.
BENCHMARK(BM_TripEngine)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlightStatistics(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  kx::FlightStats stats;
  stats.points = pts;
  stats.count = static_cast<int>(pts.size());
  for (auto _ : state) {
    // Works in place on the same stats each iteration.
    kx::ComputeFlightStats(stats);
    benchmark::DoNotOptimize(stats.maxClimb);
  }
}
BENCHMARK(BM_FlightStatistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
