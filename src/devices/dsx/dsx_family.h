#pragma once
// The DSX flight recorders as the register of families knows them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& DsxFamily();

}  // namespace kx
