#pragma once
// The Magellan hand-held receivers as the register of families knows them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& MagellanFamily();

}  // namespace kx
