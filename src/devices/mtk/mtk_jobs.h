#pragma once
// The logger's jobs: the whole used log memory read and parsed into one
// track, and the erase of that memory. The job value 38400 picks that
// speed; any other value 115200.
#include "access/access_job.h"

namespace kx {

inline constexpr int kMtkSlowBaud = 38400;
inline constexpr int kMtkFastBaud = 115200;

// The speed a job value picks.
int MtkBaud(int jobValue);

int MtkReadTrack(AccessJob& job);
int MtkErase(AccessJob& job);

}  // namespace kx
