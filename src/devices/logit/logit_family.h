#pragma once
// The LogIt loggers and the Tracklogger as the register of families knows
// them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& LogItFamily();

}  // namespace kx
