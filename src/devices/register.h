#pragma once
// The register of instrument families: the one list of rows that the
// program's JobTable, the protocols' line settings, the command line's GPS
// names and the unattended job tables are derived from.
#include <span>

#include "access/instrument_family.h"
#include "access/job_table.h"

namespace kx {

// Every family, the built ones first; families whose routines are still to
// come have rows with no routines, so their names and tables are known.
std::span<const FamilyRow> InstrumentFamilies();

// Derived from InstrumentFamilies() once.
const JobTable& ProgramJobTable();
const ProtocolTraitsTable& ProgramProtocolTraits();

// The row of a /GPS= type; nullptr for a value no row has.
const GpsTypeRow* FindGpsTypeRow(int gpsType);

}  // namespace kx
