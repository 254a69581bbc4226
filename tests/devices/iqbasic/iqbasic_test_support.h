#pragma once
// Helpers of the IQ Basic tests: the simulated instrument on its wire and a
// program state talking to it (the shared rig), with the independent IGC
// reading of the Flytec tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"
#include "sim/iqbasic_protocol.h"
#include "sim/wire.h"

namespace kx::iqbasic_test {

using flytec_test::ExpectPointsAreFixes;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

inline sim::IqBasicInstrument WithFiles(std::initializer_list<const char*> names) {
  sim::IqBasicInstrument q;
  for (const char* n : names) q.recordings.push_back(Recording(n));
  return q;
}

inline sim::WireConfig IqWire() {
  sim::WireConfig w;
  w.expectBaud = sim::kIqBasicBaud;
  w.flowControl = sim::FlowControl::kNone;
  return w;
}

// The simulator started and a program state talking to it, job time
// running five times the wall clock.
class IqRig : public device_test::DeviceRig {
 public:
  explicit IqRig(sim::IqBasicInstrument instrument, sim::WireConfig wire = IqWire(), double speedUp = 5)
      : DeviceRig("", speedUp), protocol(std::move(instrument)), wire_(std::move(wire), protocol) {
    wire_.Start();
    state.settings.PortName = wire_.DevicePath();
  }
  ~IqRig() {
    EndAccessJobsAtExit(state);
    wire_.Stop();
  }

  bool Download() {
    return StartTrackDownload(state, kProtocolIqBasic, 0, "Read IQ Basic / Flytec 6015") == 0 && WaitForEnd();
  }
  bool Requested(const std::string& line) const {
    const auto r = wire_.Requests();
    return std::find(r.begin(), r.end(), line) != r.end();
  }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  const std::string& DevicePath() const { return wire_.DevicePath(); }

  sim::IqBasicProtocol protocol;  // before the wire, which plays it

 private:
  sim::Wire wire_;
};

}  // namespace kx::iqbasic_test
