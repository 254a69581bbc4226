#pragma once
// The MTK, Holux and Pentagram loggers as the register of families knows them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& MtkFamily();

}  // namespace kx
