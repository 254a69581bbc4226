#pragma once
// kestrix-sim graviter: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kGraviterUsage;
std::unique_ptr<InstrumentSetup> MakeGraviterSetup();

}  // namespace kx::sim
