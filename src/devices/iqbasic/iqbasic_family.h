#pragma once
// The IQ Basic and Flytec 6015 as the register of families knows them.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& IqBasicFamily();

}  // namespace kx
