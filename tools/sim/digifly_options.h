#pragma once
// kestrix-sim digifly: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kDigiflyUsage;
std::unique_ptr<InstrumentSetup> MakeDigiflySetup();

}  // namespace kx::sim
