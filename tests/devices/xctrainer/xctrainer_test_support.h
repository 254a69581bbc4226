#pragma once
// The XC Trainer and Top Navigator routines against the demo instrument
// (tools/sim, which shares no code with them) on a pseudo-terminal, in this
// process so a test can set the wire's faults and see what the instrument got.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "access/access_job.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "sim/flytec_files.h"
#include "sim/wire.h"
#include "sim/xctrainer_protocol.h"

namespace kx::xctrainer_test {

struct Outcome {
  int result = 0;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  std::string model, description, identity, rawNative;
  int sourceKind = 0, timesAreUtc = -1, gRecordAllowed = -1, hasPressureAltitude = -1;
};

inline std::string TestFlightPath() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

// Job time runs 10 times the wall clock: the 2 s that end an MXP transfer
// are still 200 ms of a loaded machine.
constexpr double kSpeedUp = 10;

// The instrument's line for what it is set to send, as kestrix-sim sets it.
inline void InstrumentLine(const sim::XctInstrument& x, sim::WireConfig& wire) {
  if (x.push == sim::XctInstrument::Push::kTrack) {
    wire.expectBaud = x.mxp || !x.topNav ? sim::kXctTrackBaud : sim::kTopNavBaud;
    wire.flowControl = x.topNav ? sim::FlowControl::kNone : sim::FlowControl::kXonXoff;
  } else {
    wire.expectBaud = sim::kTopNavBaud;
    wire.flowControl = !x.topNav && x.push == sim::XctInstrument::Push::kNothing ? sim::FlowControl::kXonXoff
                                                                                  : sim::FlowControl::kNone;
  }
}

class Instrument {
 public:
  explicit Instrument(sim::XctInstrument x, sim::WireConfig wire = {}) {
    if (x.pushAfter == 1) x.pushAfter = 0.1;
    InstrumentLine(x, wire);
    protocol = std::make_unique<sim::XctProtocol>(std::move(x));
    simulator = std::make_unique<sim::Wire>(std::move(wire), *protocol);
    simulator->Start();
    rig = std::make_unique<device_test::DeviceRig>(simulator->DevicePath(), kSpeedUp);
  }
  ~Instrument() {
    rig.reset();
    simulator->Stop();
  }

  Outcome Run(int accessType, int protocolId, WaypointList upload = {}) {
    std::atomic<bool> done{false};
    Outcome out;
    JobRequest r;
    r.accessType = accessType;
    r.protocolId = protocolId;
    r.value = protocolId == kProtocolTopNavigatorMxp || protocolId == kProtocolXcTrainerMxp ? 57600 : 0;
    r.waypoints = std::move(upload);
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points;
      out.waypoints = job.waypoints;
      out.model = job.DeviceModel;
      out.description = job.DeviceDescription;
      out.identity = job.DeviceIdentity;
      out.rawNative = job.rawNative;
      out.sourceKind = job.SourceKind;
      out.timesAreUtc = job.TimesAreUtc;
      out.gRecordAllowed = job.GRecordAllowed;
      out.hasPressureAltitude = job.HasPressureAltitude;
      ClearBusyFlag(job);
      done = true;
    };
    EXPECT_EQ(StartAccessJob(rig->state, std::move(r)), 0);
    EXPECT_TRUE(device_test::WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(rig->WaitForEnd());
    return out;
  }

  std::unique_ptr<sim::XctProtocol> protocol;
  std::unique_ptr<sim::Wire> simulator;
  std::unique_ptr<device_test::DeviceRig> rig;
};

// Seconds since 2000-01-01 (the simulator's fixes) as a track time.
inline TrackTime SimTime(std::int64_t t) {
  CalendarTime c;
  c.year = 2000;
  c.month = 1;
  c.day = 1;
  return static_cast<TrackTime>(CalendarToTrackTime(c) + t);
}

inline std::vector<sim::XctFix> TestFixes() {
  return sim::ReadIgcFixes(sim::ReadTextFile(TestFlightPath()), "tri.igc");
}

}  // namespace kx::xctrainer_test
