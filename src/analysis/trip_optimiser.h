#pragma once
// The best cross-country distances hidden in a flight for the logbook file:
// the open distance, the greatest distances over 3, 4 and 5 positions in time
// order, the out-and-return and the flat and FAI triangles, written into the
// TripResult of a FlightStats record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/flight_stats.h"

namespace kx {

// Receives the texts a window shows while the search runs; called on the
// thread that runs OptimiseTrip.
using ProgressText = std::function<void(const std::string& text)>;

struct TripOptions {
  std::int32_t loopFlightGap = 800;  // LoopFlightGap, metres; 0 turns the loop searches off
  bool noLoopOptimisation = false;   // NOLOOPOPT of the command line, for this run only
  unsigned threads = 0;              // 0: one per hardware thread
  ProgressText progress;             // empty for callers without a window
  const std::atomic<int>* halt = nullptr;  // null: the record's own halt request
};

// Searches the first `count` points of the record (callers give at least 5;
// fewer leave an empty result). Only the triangle stage can be halted: it then
// stops before its next first turn point and leaves both triangles cleared,
// the other results valid. Sets the finished flag at the end.
// Returns 0, or -1 when the working tables cannot be allocated; nothing in the
// record is changed then.
int OptimiseTrip(FlightStats& stats, const TripOptions& options = {});

}  // namespace kx
