// The contest search on a long real flight: the plain loops its results are
// defined by, the engine on one thread and on every core, and the trip and
// contest optimisations one after the other as the statistics window and
// the contest window run them (the goal: under 0.5 s wall on all cores).
#include <benchmark/benchmark.h>

#include "bench_flights.h"

#include <string>
#include <vector>

#include "../tests/analysis/contest_oracle.h"
#include "analysis/contest.h"
#include "analysis/flight_stats.h"
#include "analysis/trip_engine.h"
#include "analysis/trip_optimiser.h"

namespace {

using kx::bench::Flight;
using kx::bench::Load;

void BM_ContestOracleLoops(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  for (auto _ : state) {
    kx::OlcResults r;
    kx::oracle::RunOlc(pts, nullptr, {}, &r, nullptr);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ContestOracleLoops)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContestEngine(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  kx::OlcSearchOptions options;
  options.threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    kx::OlcResults r;
    benchmark::DoNotOptimize(kx::RunOlcSearch(pts, options, r));
  }
  state.counters["threads"] = static_cast<double>(kx::EngineThreads(options.threads));
}
void EngineArgs(benchmark::internal::Benchmark* b) {
  for (int f : {0, 1}) {
    b->Args({f, 1});
    b->Args({f, 0});  // every hardware thread
  }
}
BENCHMARK(BM_ContestEngine)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both optimisations of one flight, from the positions to the results.
void BM_TripThenContest(benchmark::State& state) {
  if (!Load(state)) return;
  const auto& pts = Flight(state.range(0));
  kx::FlightStats stats;
  stats.points = pts;
  stats.count = static_cast<int>(pts.size());
  kx::TripOptions trip;
  trip.threads = static_cast<unsigned>(state.range(1));
  kx::OlcSearchOptions contest;
  contest.threads = trip.threads;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::OptimiseTrip(stats, trip));
    kx::OlcResults r;
    benchmark::DoNotOptimize(kx::RunOlcSearch(pts, contest, r));
  }
  state.counters["threads"] = static_cast<double>(kx::EngineThreads(trip.threads));
}
BENCHMARK(BM_TripThenContest)->Apply(EngineArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
