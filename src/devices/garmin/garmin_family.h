#pragma once
// The Garmin receivers as the register of families knows it.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& GarminFamily();

}  // namespace kx
