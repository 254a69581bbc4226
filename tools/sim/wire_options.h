#pragma once
// The wire's options, the same for every instrument: pacing, the line the
// program must set, faults, logging.
#include <optional>
#include <string>

#include "sim/sim_options.h"
#include "sim/wire.h"

namespace kx::sim {

// Takes one wire option, reading its value from `in`; false when the option
// is not the wire's. Throws SimError for a bad value.
bool TakeWireOption(const std::string& option, OptionReader& in, WireConfig& wire);

// The wire's part of the help: with the instrument's line defaults, or
// (nothing) for the list of every instrument.
std::string WireUsage(const std::optional<WireConfig>& instrumentLine);

}  // namespace kx::sim
