/*
 * Declares the Flymaster usage text and the factory for its setup.
 */
#pragma once
#include <memory>

#include "sim/instruments.h"

namespace kx::sim {

extern const char* const kFlymasterUsage;
std::unique_ptr<InstrumentSetup> MakeFlymasterSetup();

}  // namespace kx::sim
