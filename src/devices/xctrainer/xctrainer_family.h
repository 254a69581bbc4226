#pragma once
// The XC Trainer and the Top Navigator as the register of families knows
// them: the TNCM log and waypoints of each, and the MXP log of each.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& XcTrainerFamily();

}  // namespace kx
