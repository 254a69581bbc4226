/*
 * Runs one trip optimisation at a time on a joinable thread, with stats_ linking Halt to its
 * record.
 */
#include "analysis/statistics_worker.h"

#include <system_error>
#include <utility>

namespace kx {

StatisticsWorker::~StatisticsWorker() {
  Halt();
  Wait();
}

bool StatisticsWorker::Start(FlightStats& stats, TripOptions options,
                             std::function<void(int result)> done) {
  // Assigning to thread_ while it is still joinable would terminate the program.
  Wait();
  stats.haltRequest.store(0);
  stats.finished.store(0);
  stats_ = &stats;
  // Set before the thread exists, or a quick run's false could be overwritten with true.
  running_.store(true);
  try {
    thread_ = std::thread([this, &stats, options = std::move(options), done = std::move(done)] {
      const int result = OptimiseTrip(stats, options);
      if (done) done(result);
      running_.store(false);
    });
  } catch (const std::system_error&) {
    running_.store(false);
    stats_ = nullptr;
    return false;
  }
  return true;
}

void StatisticsWorker::Halt() {
  if (stats_ != nullptr) stats_->haltRequest.store(1);
}

void StatisticsWorker::Wait() {
  // A finished run stays joinable until this join.
  if (thread_.joinable()) thread_.join();
  stats_ = nullptr;
}

}  // namespace kx
