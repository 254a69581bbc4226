#pragma once
// The job routines of the instrument families, as the JobTable names them.
// Each is defined in its family's folder under devices/. A routine does the
// protocol work on its job, stores its results and returns the result code
// (0 success, negative failure); the framework then runs the completion
// callback and releases the job.
namespace kx {

struct AccessJob;

// Declarations are added here as the families arrive, one line each.
int FlytecReadTrack(AccessJob& job);   // devices/flytec
int FlytecFlightList(AccessJob& job);  // devices/flytec

}  // namespace kx
