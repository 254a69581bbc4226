#pragma once
// The two long real flights the search benchmarks run on, read once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/analysis/b_record_reader.h"
#include "core/track_point.h"

namespace kx::bench {

inline const char* const kFlights[] = {"freeflight-xcontest-465.33.igc", "out-and-return-record.igc"};

inline const std::vector<TrackPoint>& Flight(std::int64_t which) {
  static std::vector<TrackPoint> cache[2];
  auto& pts = cache[which];
  if (pts.empty()) {
    pts = testing_igc::ReadIgcFixes(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + kFlights[which]);
  }
  return pts;
}

// Labels the run with the flight; false (and the run skipped) when it is missing.
inline bool Load(benchmark::State& state) {
  const auto& pts = Flight(state.range(0));
  state.SetLabel(std::string(kFlights[state.range(0)]) + " (" + std::to_string(pts.size()) + " fixes)");
  if (pts.size() < 5) {
    state.SkipWithError("flight not found");
    return false;
  }
  return true;
}

}  // namespace kx::bench
