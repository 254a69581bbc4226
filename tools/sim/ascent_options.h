#pragma once
// kestrix-sim ascent: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kAscentUsage;
std::unique_ptr<InstrumentSetup> MakeAscentSetup();

}  // namespace kx::sim
