#pragma once
// A Digifly Air or Leonardo Pro on a pseudo-terminal, for trying the
// program without hardware and for testing its routines end to end: the
// protocol played on the shared wire, the wire set up as the instrument's
// line is (115200 or 38400 baud, no flow control).
#include <string>
#include <utility>
#include <vector>

#include "sim/digifly_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

struct DigiflyConfig : WireConfig, DigiflyInstrument {
  DigiflyConfig() { flowControl = FlowControl::kNone; }
};

class DigiflySimulator {
 public:
  // Lays out the memory and opens the terminal; throws SimError.
  explicit DigiflySimulator(DigiflyConfig config)
      : protocol_(std::move(static_cast<DigiflyInstrument&>(config))), wire_(WithSpeed(config, protocol_), protocol_) {}

  const std::string& DevicePath() const { return wire_.DevicePath(); }
  void Start() { wire_.Start(); }
  void Stop() { wire_.Stop(); }
  bool HungUp() const { return wire_.HungUp(); }

  const std::vector<DigiflyFlightEntry>& Flights() const { return protocol_.Flights(); }
  std::vector<SimWaypoint> AreaWaypoints(int basePage) const { return protocol_.AreaWaypoints(basePage); }
  int Writes() const { return protocol_.Writes(); }

  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::string SentBytes() const { return wire_.SentBytes(); }

 private:
  static WireConfig WithSpeed(DigiflyConfig& config, const DigiflyProtocol& protocol) {
    WireConfig wire = std::move(static_cast<WireConfig&>(config));
    if (wire.expectBaud == 0) wire.expectBaud = protocol.Baud();
    return wire;
  }

  DigiflyProtocol protocol_;  // before the wire, which plays it until it is gone
  Wire wire_;
};

}  // namespace kx::sim
