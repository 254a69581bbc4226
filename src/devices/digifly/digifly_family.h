#pragma once
// The Digifly Air and the Leonardo Pro as the register of families knows
// them: one protocol, the instrument chosen by the job's value.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& DigiflyFamily();

}  // namespace kx
