#pragma once
// The job calls that take the state object: what a menu command or an
// unattended step calls to start, abort and wait for a device job. The
// framework itself (access/job_control.h) knows nothing of the state.
#include "access/job_control.h"

namespace kx {

struct AppState;

// 0 when the job runs, -1 after an error box ("Bad access type", "Bad
// protocol type", "Unsupported access function", "Port/USB is being used",
// all captioned "GPS access"). Sets LastJobFailed to 0 first, and BusyFlag
// to 1 before the thread can run, so the starter must not set it again (a
// quick job may already have finished and cleared it). Copies PortName,
// the [ports] group and the other settings, and the unattended job, from
// the state.
int StartAccessJob(AppState& state, JobRequest request);

// 0 when a running job was told to stop (status "Aborting transfer"), -1
// after "Port not in use" (caption "Abort GPS access").
int AbortAccessJob(AppState& state);

// Waits up to 2000 ms of job time for the interactive job's thread to end
// and joins it; true when no job thread is left.
bool WaitForAccessJobEnd(AppState& state);

// The program's close calls this before it releases the track log and the
// lists: clears BusyFlag, aborts the running job, waits for its thread
// about 2 s and joins it. A thread that has not ended by then is detached
// and its host cut loose: it still owns its job, port, trace and clock,
// but reaches neither the user interface nor the state, and its callback
// does not run. True when nothing is left that could touch the state;
// false when a call of that thread into the user interface did not return
// (the caller should then end the process without destroying the state).
bool EndAccessJobsAtExit(AppState& state);

}  // namespace kx
