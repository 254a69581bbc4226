#pragma once
#include "access/instrument_family.h"

namespace kx {

// The Flymaster instruments (F1 family and B1 NAV): one protocol.
const FamilyRow& FlymasterFamily();

}  // namespace kx
