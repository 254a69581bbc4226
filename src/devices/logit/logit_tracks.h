#pragma once
// The LogIt / Tracklogger track download; the job's value is the dump
// speed.
#include <string>

#include "access/access_job.h"

namespace kx {

int LogItReadTrack(AccessJob& job);

// The dump's start command and speed for a job value (19200, 38400,
// 57600, 115200; any other value dumps at 4800).
struct LogItDumpSpeed {
  const char* command;
  int baud;
};
LogItDumpSpeed LogItDumpSpeedFor(int value);

// The resume command of a Tracklogger for a point.
std::string LogItResumeCommand(long long point);

// How many resumes one download may make before it gives up.
inline constexpr int kLogItMaxResumes = 10;

}  // namespace kx
