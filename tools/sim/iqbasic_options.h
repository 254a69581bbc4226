#pragma once
// kestrix-sim iqbasic: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kIqBasicUsage;
std::unique_ptr<InstrumentSetup> MakeIqBasicSetup();

}  // namespace kx::sim
