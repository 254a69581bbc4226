#pragma once
// kestrix-sim logit: the logger's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kLogItUsage;
std::unique_ptr<InstrumentSetup> MakeLogItSetup();

}  // namespace kx::sim
