#pragma once
// An MLR receiver or a LogIt / Tracklogger on a pseudo-terminal, for
// testing the routines end to end: the protocol played on the shared wire,
// the wire set up as the instrument's command line is (4800 baud, no flow
// control).
#include <string>
#include <utility>
#include <vector>

#include "sim/logit_protocol.h"
#include "sim/mlr_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

struct MlrConfig : WireConfig, MlrInstrument {
  MlrConfig() { flowControl = FlowControl::kNone; }
};
struct LogItConfig : WireConfig, LogItInstrument {
  LogItConfig() { flowControl = FlowControl::kNone; }
};

template <typename Config, typename Instrument, typename P, unsigned kBaud>
class PmlrSimulator {
 public:
  explicit PmlrSimulator(Config config)
      : protocol_(std::move(static_cast<Instrument&>(config))), wire_(WithSpeed(config), protocol_) {}

  const std::string& DevicePath() const { return wire_.DevicePath(); }
  void Start() { wire_.Start(); }
  void Stop() { wire_.Stop(); }
  bool HungUp() const { return wire_.HungUp(); }
  const P& Instrument_() const { return protocol_; }

  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::string SentBytes() const { return wire_.SentBytes(); }

 private:
  static WireConfig WithSpeed(Config& config) {
    WireConfig wire = std::move(static_cast<WireConfig&>(config));
    if (wire.expectBaud == 0) wire.expectBaud = kBaud;
    return wire;
  }

  P protocol_;  // before the wire, which plays it until it is gone
  Wire wire_;
};

using MlrSimulator = PmlrSimulator<MlrConfig, MlrInstrument, MlrProtocol, kMlrCommandLineBaud>;
using LogItSimulator = PmlrSimulator<LogItConfig, LogItInstrument, LogItProtocol, kLogItCommandLineBaud>;

}  // namespace kx::sim
