#pragma once
// Helpers of the DSX tests: the simulated recorder on its wire and a
// program state talking to it (the rig every family's tests share).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/dsx_protocol.h"
#include "sim/wire.h"

namespace kx::dsx_test {

using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;
using flytec_test::SmallFlight;

inline constexpr char kMenuText[] = "Read DSX";

inline sim::DsxInstrument Instrument(std::initializer_list<const char*> files = {}) {
  sim::DsxInstrument d;
  for (const char* f : files) d.recordings.push_back(Recording(f));
  return d;
}

// A flight given as its text.
inline sim::DsxInstrument WithFlightText(const std::string& igc) {
  sim::DsxInstrument d;
  d.recordings.push_back({"flight", igc});
  return d;
}

inline sim::WireConfig DsxWire() {
  sim::WireConfig w;
  w.flowControl = sim::FlowControl::kNone;
  return w;
}

// Job time five times the wall clock: the two seconds of silence that end
// the flight list take 400 ms, far longer than any pause of the simulator.
inline constexpr double kJobSpeedUp = 5;

class DsxRig : public device_test::DeviceRig {
 public:
  explicit DsxRig(sim::DsxInstrument instrument, sim::WireConfig wire = DsxWire(), double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), protocol(std::move(instrument)), wire_(std::move(wire), protocol) {
    wire_.Start();
    state.settings.PortName = wire_.DevicePath();
  }
  ~DsxRig() {
    EndAccessJobsAtExit(state);
    wire_.Stop();
  }

  // The read-track job as the menu starts it; waits for its end.
  bool Download() {
    const bool started = StartTrackDownload(state, kProtocolDsx, 0, kMenuText) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  // The pilot-data write as its command starts it (no completion callback);
  // the form's six answers, or none for Cancel.
  bool WritePilotData(std::optional<std::vector<std::string>> typed) {
    if (typed) {
      for (const std::string& t : *typed) ui.QueueText(t);
    } else {
      ui.QueueText(std::nullopt);
    }
    JobRequest r;
    r.accessType = kWriteSettings;
    r.protocolId = kProtocolDsx;
    const bool started = StartAccessJob(state, std::move(r)) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::string SentBytes() const { return wire_.SentBytes(); }
  const std::string& DevicePath() const { return wire_.DevicePath(); }

  sim::DsxProtocol protocol;  // before the wire, which plays it

 private:
  sim::Wire wire_;
};

}  // namespace kx::dsx_test
