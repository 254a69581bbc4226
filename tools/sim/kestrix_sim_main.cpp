// kestrix-sim: demo instruments on a pseudo-terminal.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sim/flytec_sim.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  using namespace kx::sim;
  SimCommandLine cl;
  try {
    cl = ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const SimError& e) {
    std::fprintf(stderr, "kestrix-sim: %s\n%s", e.what(), kSimUsage);
    return 2;
  }
  if (cl.help) {
    std::fputs(kSimUsage, stdout);
    return 0;
  }
  for (const std::string& path : cl.igcFiles) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "kestrix-sim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
      std::fprintf(stderr, "kestrix-sim: cannot read %s\n", path.c_str());
      return 1;
    }
    cl.flytec.recordings.push_back({path, text.str()});
  }
  cl.flytec.keepTranscript = false;
  cl.flytec.log = [](std::string_view text) {
    std::fprintf(stderr, "kestrix-sim: %.*s\n", static_cast<int>(text.size()), text.data());
  };

  // Signals are taken by this thread only, so the simulator can end cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    FlytecSimulator sim(std::move(cl.flytec));
    std::printf("%s\n", sim.DevicePath().c_str());
    std::fflush(stdout);
    sim.Start();
    const timespec tick{0, 100 * 1000 * 1000};
    while (sim.Running()) {
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
    }
    sim.Stop();
  } catch (const SimError& e) {
    std::fprintf(stderr, "kestrix-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
