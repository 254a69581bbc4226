#pragma once
// The command line of kestrix-sim: kestrix-sim INSTRUMENT [options].
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/instruments.h"
#include "sim/wire.h"

namespace kx::sim {

struct SimCommandLine {
  const InstrumentRow* instrument = nullptr;
  std::unique_ptr<InstrumentSetup> setup;  // its own options taken
  WireConfig wire;                         // its line, then the wire's options
  bool help = false;
};

// The options after the instrument's name: each is offered to the wire,
// then to the instrument. Throws SimError with a one-line reason. Files
// are named, not read.
SimCommandLine ParseInstrumentOptions(const InstrumentRow& instrument, const std::vector<std::string>& args);

// kestrix-sim --help: every instrument, one line each, and the wire's options.
std::string GeneralUsage();
// kestrix-sim NAME --help.
std::string InstrumentUsage(const InstrumentRow& instrument);
// The refusal of a name that is no row's.
std::string UnknownInstrumentMessage(std::string_view name);

}  // namespace kx::sim
