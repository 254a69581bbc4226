#pragma once
// The command line of kestrix-sim.
#include <string>
#include <vector>

#include "sim/flytec_sim.h"

namespace kx::sim {

struct SimCommandLine {
  std::string instrument;           // "flytec"
  std::vector<std::string> igcFiles;
  FlytecConfig flytec;
  bool help = false;
};

// Throws SimError with a one-line reason for a bad command line. The IGC
// files are named, not read.
SimCommandLine ParseSimCommandLine(const std::vector<std::string>& args);

extern const char* const kSimUsage;

}  // namespace kx::sim
