#pragma once
// kestrix-sim magellan: the receiver's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kMagellanUsage;
std::unique_ptr<InstrumentSetup> MakeMagellanSetup();

}  // namespace kx::sim
