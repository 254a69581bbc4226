#pragma once
// kestrix-sim garmin: the unit's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kGarminUsage;
std::unique_ptr<InstrumentSetup> MakeGarminSetup();

}  // namespace kx::sim
