#pragma once
// The Magellan routines against the demo receiver (tools/sim, which shares
// no code with them) on a pseudo-terminal, in this process so a test can
// set the wire's faults and look at what the receiver got.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "sim/flytec_files.h"
#include "sim/magellan_protocol.h"
#include "sim/wire.h"

namespace kx::magellan_test {

// What a finished job left, taken by its completion.
struct Outcome {
  int result = 0;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  int competitionId = -2;
  int civlId = -2;
  std::string identity, description, model;
  int sourceKind = 0;
};

inline std::string TestFlightPath() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Job time runs 5 times the wall clock: the second of silence that ends a
// transfer is still 200 ms of a loaded machine.
constexpr double kSpeedUp = 5;

class Receiver {
 public:
  explicit Receiver(sim::MagellanUnit unit, sim::WireConfig wire = {}) : protocol(std::move(unit)) {
    wire.expectBaud = sim::kMagellanBaud;
    simulator = std::make_unique<sim::Wire>(std::move(wire), protocol);
    simulator->Start();
    rig = std::make_unique<device_test::DeviceRig>(simulator->DevicePath(), kSpeedUp);
  }
  ~Receiver() {
    rig.reset();
    simulator->Stop();
  }

  Outcome Run(int accessType, WaypointList upload = {}, bool compMode = false) {
    std::atomic<bool> done{false};
    Outcome out;
    JobRequest r;
    r.accessType = accessType;
    r.protocolId = kProtocolMagellan;
    r.waypoints = std::move(upload);
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points;
      out.waypoints = job.waypoints;
      out.competitionId = job.competitionIdFound;
      out.civlId = job.civlIdFound;
      out.identity = job.DeviceIdentity;
      out.description = job.DeviceDescription;
      out.model = job.DeviceModel;
      out.sourceKind = job.SourceKind;
      ClearBusyFlag(job);
      done = true;
    };
    rig->state.settings.CompMode = compMode;
    EXPECT_EQ(StartAccessJob(rig->state, std::move(r)), 0);
    EXPECT_TRUE(device_test::WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(rig->WaitForEnd());
    return out;
  }

  bool Requested(const std::string& body) const {
    for (const std::string& r : simulator->Requests()) {
      if (r == body) return true;
    }
    return false;
  }

  sim::MagellanProtocol protocol;
  std::unique_ptr<sim::Wire> simulator;
  std::unique_ptr<device_test::DeviceRig> rig;
};

}  // namespace kx::magellan_test
