#pragma once
// A Flymaster instrument on a pseudo-terminal, for trying the program
// without hardware and for testing its routines end to end: the Flymaster
// protocol played on the shared wire, set up as the instrument's line is
// (57,600 baud, no flow control).
#include <string>
#include <utility>
#include <vector>

#include "sim/flymaster_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

struct FlymasterConfig : WireConfig, FlymasterInstrument {
  FlymasterConfig() {
    expectBaud = kFlymasterBaud;
    flowControl = FlowControl::kNone;
  }
};

class FlymasterSimulator {
 public:
  // Converts the recordings and opens the terminal; throws SimError.
  explicit FlymasterSimulator(FlymasterConfig config)
      : protocol_(std::move(static_cast<FlymasterInstrument&>(config))),
        wire_(std::move(static_cast<WireConfig&>(config)), protocol_) {}

  const std::string& DevicePath() const { return wire_.DevicePath(); }
  void Start() { wire_.Start(); }
  void Stop() { wire_.Stop(); }
  bool Running() const { return wire_.Running(); }
  bool HungUp() const { return wire_.HungUp(); }

  const FlymasterProtocol& protocol() const { return protocol_; }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::string SentBytes() const { return wire_.SentBytes(); }

 private:
  FlymasterProtocol protocol_;  // before the wire, which plays it until it is gone
  Wire wire_;
};

}  // namespace kx::sim
