#pragma once
// kestrix-sim mlr: the receiver's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kMlrUsage;
std::unique_ptr<InstrumentSetup> MakeMlrSetup();

}  // namespace kx::sim
