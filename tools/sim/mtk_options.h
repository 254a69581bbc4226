#pragma once
// kestrix-sim mtk: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kMtkUsage;
std::unique_ptr<InstrumentSetup> MakeMtkSetup();

}  // namespace kx::sim
