#pragma once
// The statistics worker: runs the trip optimisation of one FlightStats record
// on a thread of its own so that the window showing the record stays
// responsive. The window only sets the record's halt request and reads its
// finished flag; the record and its points must outlive the worker, which
// the destructor guarantees by halting and waiting.
#include <atomic>
#include <functional>
#include <thread>

#include "analysis/trip_optimiser.h"

namespace kx {

class StatisticsWorker {
 public:
  StatisticsWorker() = default;
  StatisticsWorker(const StatisticsWorker&) = delete;
  StatisticsWorker& operator=(const StatisticsWorker&) = delete;
  ~StatisticsWorker();

  // Clears the record's halt request and finished flags and starts
  // OptimiseTrip on it; `done` receives its result on the worker thread (a
  // window posts it on to its own thread). False when the thread cannot be
  // started: the record keeps its basic statistics and is never finished.
  // A previous run is waited for first.
  bool Start(FlightStats& stats, TripOptions options, std::function<void(int result)> done = {});

  // Sets the halt request of the running record (what the optimiser polls
  // unless the options name another flag); no effect when none runs.
  void Halt();
  // Waits until the worker has ended.
  void Wait();
  // True from Start until the worker's last act.
  bool Running() const { return running_.load(); }

 private:
  FlightStats* stats_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace kx
