#pragma once
// kestrix-sim dsx: the recorder's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kDsxUsage;
std::unique_ptr<InstrumentSetup> MakeDsxSetup();

}  // namespace kx::sim
