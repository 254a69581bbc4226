#pragma once
// kestrix-sim xctrainer: the instrument's own options.
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kXcTrainerUsage;
std::unique_ptr<InstrumentSetup> MakeXcTrainerSetup();

}  // namespace kx::sim
