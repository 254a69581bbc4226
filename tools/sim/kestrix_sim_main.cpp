// kestrix-sim: demo instruments on a pseudo-terminal.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "sim/sim_command_line.h"

namespace {

void Print(std::FILE* to, const std::string& text) { std::fputs(text.c_str(), to); }

}  // namespace

// Mistakes on the command line end with status 2, a SimError while building or playing ends with
// 1, and help or a normal stop ends with 0.
int main(int argc, char** argv) {
  using namespace kx::sim;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    Print(stdout, GeneralUsage());
    return 0;
  }
  if (args.empty() || args[0].starts_with("-")) {
    Print(stderr, "kestrix-sim: name the instrument to play\n" + GeneralUsage());
    return 2;
  }
  const InstrumentRow* instrument = FindInstrument(args[0]);
  if (!instrument) {
    Print(stderr, "kestrix-sim: " + UnknownInstrumentMessage(args[0]) + "\n");
    return 2;
  }
  SimCommandLine cl;
  try {
    cl = ParseInstrumentOptions(*instrument, std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const SimError& e) {
    Print(stderr, "kestrix-sim: " + std::string(e.what()) + "\n" + InstrumentUsage(*instrument));
    return 2;
  }
  if (cl.help) {
    Print(stdout, InstrumentUsage(*instrument));
    return 0;
  }
  cl.wire.keepTranscript = false;
  // The view need not end in a zero byte, so its length is passed as the precision. Messages go to
  // standard error because standard output carries the device path.
  cl.wire.log = [](std::string_view text) {
    std::fprintf(stderr, "kestrix-sim: %.*s\n", static_cast<int>(text.size()), text.data());
  };

  // Signals are taken by this thread only, so the simulator can end cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // New threads inherit this mask, so it must be set before the Wire exists; a thread with these
  // signals unblocked could take one and end the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    // Declared before the wire that refers to it, so it is destroyed after the wire.
    const std::unique_ptr<Protocol> protocol = cl.setup->Build();
    Wire wire(std::move(cl.wire), *protocol);
    std::printf("%s\n", wire.DevicePath().c_str());
    // Output to a pipe is held back in a buffer; without the flush a program waiting there for the
    // path would not get it yet.
    std::fflush(stdout);
    wire.Start();
    const timespec tick{0, 100 * 1000 * 1000};
    while (wire.Running()) {
      // Returns the signal's number, or -1 after 100 ms without one, and then Running() is asked
      // again.
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
    }
    wire.Stop();
  } catch (const SimError& e) {
    std::fprintf(stderr, "kestrix-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
