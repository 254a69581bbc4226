// Reading and writing the largest real flight: the read (file and parse)
// should stay well under 10 ms on one core, with a fixed number of
// allocations however many lines the file has.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_security.h"
#include "track_files/igc_writer.h"

namespace {

// A running total for the whole process, the benchmark library's own allocations included. A
// benchmark therefore takes the difference across the calls it measures and never the value
// itself.
std::atomic<std::size_t> gAllocations{0};

}  // namespace

// Counts every allocation of the program; the pair below is the only
// allocator, so mixing malloc and free with new and delete is consistent.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// malloc may answer a request for 0 bytes with null, which would look like exhausted memory here,
// so one byte is asked for instead. The count needs no ordering with other memory, hence the
// relaxed increment.
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kx {
namespace {

const std::string kLargest = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// Takes the allocations summed over all iterations; kAvgIterations divides them, so 120
// allocations in 3 iterations show as 40. BM_IgcVerify counts none and passes 0, so its "allocs"
// is not a measurement.
void ReportPerFix(benchmark::State& state, std::size_t fixes, std::size_t allocations) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fixes));
  state.counters["fixes"] = static_cast<double>(fixes);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_IgcReadFile(benchmark::State& state) {
  std::size_t fixes = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    // The count starts before the file is read, so the text's buffer is included here, while
    // BM_IgcParse counts the parse alone.
    const std::size_t before = gAllocations.load();
    const auto text = ReadWholeFile(kLargest);
    if (!text) {
      state.SkipWithError("cannot read the test flight");
      return;
    }
    const IgcParse r = ParseIgcText(*text);
    // Frees are not counted, so it makes no difference that r and the text are still alive at this
    // point.
    allocations += gAllocations.load() - before;
    fixes = r.points.size();
    benchmark::DoNotOptimize(r.points.data());
  }
  ReportPerFix(state, fixes, allocations);
}
BENCHMARK(BM_IgcReadFile)->Unit(benchmark::kMillisecond);

// The file is read once outside the loop; the gap between this time and that of BM_IgcReadFile is
// the cost of the file access.
void BM_IgcParse(benchmark::State& state) {
  const auto text = ReadWholeFile(kLargest);
  if (!text) {
    state.SkipWithError("cannot read the test flight");
    return;
  }
  std::size_t fixes = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = gAllocations.load();
    const IgcParse r = ParseIgcText(*text);
    allocations += gAllocations.load() - before;
    fixes = r.points.size();
    benchmark::DoNotOptimize(r.points.data());
  }
  ReportPerFix(state, fixes, allocations);
}
BENCHMARK(BM_IgcParse)->Unit(benchmark::kMillisecond);

void BM_IgcWriteSigned(benchmark::State& state) {
  const auto text = ReadWholeFile(kLargest);
  if (!text) {
    state.SkipWithError("cannot read the test flight");
    return;
  }
  const IgcParse r = ParseIgcText(*text);
  IgcWriteOptions o;
  // BM_IgcVerify writes with this same pair of settings and expects its text to pass the security
  // check, so change them in both places together.
  o.gRecordAllowed = 1;
  o.wantG = true;
  o.pilot = "Pilot";
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = gAllocations.load();
    const std::string out = WriteIgcText(r.points, o);
    allocations += gAllocations.load() - before;
    benchmark::DoNotOptimize(out.data());
  }
  ReportPerFix(state, r.points.size(), allocations);
}
BENCHMARK(BM_IgcWriteSigned)->Unit(benchmark::kMillisecond);

void BM_IgcVerify(benchmark::State& state) {
  const auto text = ReadWholeFile(kLargest);
  if (!text) {
    state.SkipWithError("cannot read the test flight");
    return;
  }
  const IgcParse r = ParseIgcText(*text);
  IgcWriteOptions o;
  o.gRecordAllowed = 1;
  o.wantG = true;
  // Signing happens once, before the loop, so the time is that of the check alone.
  const std::string signedText = WriteIgcText(r.points, o);
  for (auto _ : state) {
    const IgcSecurityCheck c = VerifyIgcSecurity(signedText, BuiltInIgcSecurityKey());
    // The result is tested on each pass because a check that gave up early would otherwise be
    // timed as a fast success.
    if (c != IgcSecurityCheck::Passed) state.SkipWithError("signed text does not verify");
    benchmark::DoNotOptimize(c);
  }
  ReportPerFix(state, r.points.size(), 0);
}
BENCHMARK(BM_IgcVerify)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
