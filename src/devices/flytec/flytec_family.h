#pragma once
// The Flytec/Braeuniger family (IQ-Compeo, Competino, Flytec 50xx/60xx) as
// the register of families knows it.
#include "access/instrument_family.h"

namespace kx {

const FamilyRow& FlytecFamily();

}  // namespace kx
