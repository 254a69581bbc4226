#pragma once
// The MLR receivers and the instruments built on them as the register of
// families knows them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& MlrFamily();

}  // namespace kx
