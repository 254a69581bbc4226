#pragma once
// The Graviter as the register of families knows it.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& GraviterFamily();

}  // namespace kx
