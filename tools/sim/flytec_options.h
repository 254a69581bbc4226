#pragma once
// kestrix-sim flytec: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kFlytecUsage;
std::unique_ptr<InstrumentSetup> MakeFlytecSetup();

}  // namespace kx::sim
