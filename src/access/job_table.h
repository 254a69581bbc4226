#pragma once
// The JobTable: one routine per (AccessType, ProtocolId) cell; an empty
// cell means the instrument cannot do that job. It is derived from the
// rows of the instrument families (access/instrument_family.h).
#include <array>
#include <span>

#include "access/instrument_family.h"

namespace kx {

using JobTable = std::array<std::array<JobRoutine, kProtocolIdCount>, kAccessTypeCount>;

// What the framework keeps of each protocol beside its routines.
struct ProtocolTraits {
  LineSettings line;
  int sourceKind = 0;
};
using ProtocolTraitsTable = std::array<ProtocolTraits, kProtocolIdCount>;

// The tables the rows of families give: a cell or column that no row names
// stays empty. Two rows naming one protocol are refused (std::logic_error),
// so one family cannot quietly take over another's column.
JobTable DeriveJobTable(std::span<const FamilyRow> families);
ProtocolTraitsTable DeriveProtocolTraits(std::span<const FamilyRow> families);

}  // namespace kx
