#pragma once
// Helpers of the MLR and LogIt tests: the simulated receiver or logger on
// its pseudo-terminal with a program state talking to it, and the
// comparison of downloaded points with the fixes of the IGC file the
// simulator was filled from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/mlr_sim.h"

namespace kx::pmlr_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

// Job time five times the wall clock: the simulator's 0.6 s between a dump
// command and its first frame is still longer than the program's switch
// (300 ms + 200 ms of job time), and the 10 s silence limit far longer.
inline constexpr double kJobSpeedUp = 5;

// Time, position and GPS altitude of each fix, shifted by lateSeconds; a
// segment start on the first point only, no pressure altitude.
inline void ExpectPmlrPoints(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                 const std::string& what, int lateSeconds = 0) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const bool same = p.time == f.time + static_cast<TrackTime>(lateSeconds) &&
                      std::llabs(p.latitude - flytec_test::DegreesToSemicircles(f.latitude)) <= 1 &&
                      std::llabs(p.longitude - flytec_test::DegreesToSemicircles(f.longitude)) <= 1 &&
                      p.altitude == f.gnss * 10 && p.pressureAltitude == 0 &&
                      p.flags == (i == 0 ? kTrackPointStart : 0u);
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " alt " << p.altitude << "/"
                    << f.gnss * 10 << " flags " << p.flags;
    }
  }
}

template <typename Simulator, typename Config>
class Rig : public device_test::DeviceRig {
 public:
  explicit Rig(Config config, double speedUp = kJobSpeedUp) : DeviceRig("", speedUp), sim(std::move(config)) {
    sim.Start();
    state.settings.PortName = sim.DevicePath();
  }
  ~Rig() {
    EndAccessJobsAtExit(state);
    sim.Stop();
  }
  bool Requested(const std::string& line) const {
    for (const std::string& r : sim.Requests()) {
      if (r == line) return true;
    }
    return false;
  }
  // The last command of a job is read by the simulator after the job has
  // ended: wait until it has come n times.
  bool Received(const std::string& line, int n) const {
    return device_test::WaitFor([&] { return RequestCount(line) >= n; }, std::chrono::seconds(10)) &&
           RequestCount(line) == n;
  }
  int RequestCount(const std::string& line) const {
    int n = 0;
    for (const std::string& r : sim.Requests()) n += r == line;
    return n;
  }
  std::string FirstProtocolError() const {
    const auto e = sim.ProtocolErrors();
    return e.empty() ? "" : e.front();
  }
  Simulator sim;
};

using MlrRig = Rig<sim::MlrSimulator, sim::MlrConfig>;
using LogItRig = Rig<sim::LogItSimulator, sim::LogItConfig>;

inline sim::MlrConfig Mlr(std::initializer_list<const char*> files = {}) {
  sim::MlrConfig c;
  for (const char* f : files) c.recordings.push_back(Recording(f));
  c.log = nullptr;
  return c;
}

inline sim::LogItConfig LogIt(bool tracklogger, std::initializer_list<const char*> files = {}) {
  sim::LogItConfig c;
  c.tracklogger = tracklogger;
  for (const char* f : files) c.recordings.push_back(Recording(f));
  c.log = nullptr;
  return c;
}

inline std::vector<sim::SimWaypoint> SomeWaypoints(int n, const std::string& prefix = "W") {
  std::vector<sim::SimWaypoint> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({prefix + std::to_string(i), "POINT " + std::to_string(i), 46.5 + i * 0.01, -7.25 - i * 0.01,
                   1000 + i});
  }
  return out;
}

}  // namespace kx::pmlr_test
