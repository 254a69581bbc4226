// The two halves of --convert between IGC and GPX on the largest real
// flight, in memory: the whole processes are timed by convert_bench.sh, and
// these show which half moved when those times do.
#include <benchmark/benchmark.h>

#include <string>

#include "core/files.h"
#include "track_files/gpx_track.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"

namespace kx {
namespace {

const std::string kLargest = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// Parses the file on the first call and keeps the result for the program's life, so the three
// benchmarks share one parse and none of them times it. An unreadable file gives an empty
// IgcParse, which each benchmark must rule out through points.empty() before it uses the flight.
const IgcParse& Flight() {
  static const IgcParse parse = [] {
    const auto text = ReadWholeFile(kLargest);
    return text ? ParseIgcText(*text) : IgcParse{};
  }();
  return parse;
}

// A fixed date instead of the clock's gives the writer the same input on each run.
TrackWriteContext Context() {
  TrackWriteContext c;
  c.now.year = 2024;
  c.now.month = 3;
  c.now.day = 9;
  c.header.pilot = "Pilot Name";
  return c;
}

// Call it after the timing loop, when iterations() is final: the library wants totals, so 10
// iterations over 5,000 fixes are set as 50,000 items.
void PerFix(benchmark::State& state, std::size_t fixes, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_GpxWriteTrack(benchmark::State& state) {
  const IgcParse& f = Flight();
  if (f.points.empty()) return state.SkipWithError("cannot read the test flight");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = WriteGpxTrack(f.points, Context());
    // Each iteration writes the same track, so the last size stands for all of them.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  PerFix(state, f.points.size(), bytes);
}
BENCHMARK(BM_GpxWriteTrack)->Unit(benchmark::kMillisecond);

void BM_GpxReadTrack(benchmark::State& state) {
  const IgcParse& f = Flight();
  if (f.points.empty()) return state.SkipWithError("cannot read the test flight");
  // Written before the loop, so that only the reading is timed.
  const std::string text = WriteGpxTrack(f.points, Context());
  for (auto _ : state) {
    const TrackFileRead r = ReadGpxTrack(text, TrackReadContext{});
    // A reader that dropped fixes would otherwise show up as a faster one.
    if (r.points.size() != f.points.size()) return state.SkipWithError("the GPX text did not read back");
    benchmark::DoNotOptimize(r.points.data());
  }
  PerFix(state, f.points.size(), text.size());
}
BENCHMARK(BM_GpxReadTrack)->Unit(benchmark::kMillisecond);

void BM_IgcWriteText(benchmark::State& state) {
  const IgcParse& f = Flight();
  if (f.points.empty()) return state.SkipWithError("cannot read the test flight");
  IgcWriteOptions o;
  o.pilot = "Pilot Name";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = WriteIgcText(f.points, o);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  PerFix(state, f.points.size(), bytes);
}
BENCHMARK(BM_IgcWriteText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
