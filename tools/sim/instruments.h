#pragma once
// The instruments kestrix-sim plays: one row each (instruments.cpp).
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/sim_options.h"
#include "sim/wire.h"

namespace kx::sim {

// One run's instrument as the command line sets it up.
class InstrumentSetup {
 public:
  virtual ~InstrumentSetup() = default;
  // The instrument's line (speed, flow control), set before the wire's own
  // options change it.
  virtual void LineDefaults(WireConfig& wire) const = 0;
  // Takes one of the instrument's own options, reading its value from `in`;
  // false when the option is not the instrument's. Throws SimError for a
  // bad value.
  virtual bool TakeOption(const std::string& option, OptionReader& in) = 0;
  // After the command line: the line again where the instrument's own
  // options change it (a variant with a speed of its own). Keeps it as it
  // is unless overridden.
  virtual void LineAfterOptions(WireConfig& /*wire*/) const {}
  // After the command line: reads the files it names and makes the
  // protocol. Throws SimError.
  virtual std::unique_ptr<Protocol> Build() = 0;
};

struct InstrumentRow {
  std::string_view name;         // the first word of the command line
  std::string_view description;  // one line, for kestrix-sim --help
  // What it plays and its own options, for kestrix-sim NAME --help (the
  // wire's options follow).
  std::string_view usage;
  std::unique_ptr<InstrumentSetup> (*make)();
};

std::span<const InstrumentRow> Instruments();
const InstrumentRow* FindInstrument(std::string_view name);

}  // namespace kx::sim
