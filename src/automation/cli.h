#pragma once
// The headless program: parse the arguments, build the state with the
// headless user interface, run the unattended job and end with its exit
// code. main() only hands over its arguments and the standard streams, so
// tests and the integrator drive the whole program through RunCli.
#include <cstdio>
#include <functional>
#include <string>

#include "automation/command_line.h"
#include "state/app_state.h"
#include "ui/headless_loop.h"
#include "ui/headless_ui.h"

namespace kx {

struct CliStreams {
  std::FILE* out = nullptr;  // --help and --version
  HeadlessStreams ui;        // boxes, questions, status lines
  static CliStreams Standard();
};

// What the program can do beyond parsing; unset parts are not available yet.
struct CliHooks {
  // Runs the unattended job of state.commandLineJob to its end (starting it,
  // running the loop until the job is finished) and returns the exit code.
  std::function<int(AppState& state, HeadlessLoop& loop)> runJob;
  // IGC2KML, run while parsing.
  std::function<int(const CommandLineJob&, Ui&)> runConversion;
  bool fileJobsAvailable = kFileJobsAvailable;
  NotifyConnector connectNotify;  // unset: the local notify socket
  Clock* clock = nullptr;         // unset: the system clock
};

inline constexpr int kExitJobFailed = 1;

int RunCli(int argc, const char* const* argv, const CliStreams& streams, const CliHooks& hooks = {});

// What the installed program runs with: the unattended jobs of
// automation/unattended.h.
CliHooks ProgramCliHooks();

// The --help text: the options, the GPS types and the Linux port names.
std::string CliHelpText();

// One line describing a parsed job, for the person who started it.
std::string DescribeJob(const CommandLineJob& job);

}  // namespace kx
