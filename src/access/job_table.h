#pragma once
// The JobTable: one routine per (AccessType, ProtocolId) cell; an empty
// cell means the instrument cannot do that job.
#include <array>

#include "access/access_job.h"

namespace kx {

// Runs the protocol on the job and returns its result code.
using JobRoutine = int (*)(AccessJob& job);

using JobTable = std::array<std::array<JobRoutine, kProtocolIdCount>, kAccessTypeCount>;

// The program's table.
const JobTable& ProgramJobTable();

}  // namespace kx
