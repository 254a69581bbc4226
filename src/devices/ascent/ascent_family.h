#pragma once
// The Ascent as the register of families knows it.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& AscentFamily();

}  // namespace kx
