#pragma once
// kestrix-cli --serve [--listen ADDRESS:PORT]: the command server without
// a window, until SIGINT or SIGTERM. "Listening on port %d" goes to err
// first (port 0 lets the system choose, and a controlling program learns
// the choice from that line); then one line for each session's commands
// and outcome.
#include <cstdio>
#include <string>
#include <vector>

namespace kx {

// The arguments after --serve. 0 after a stop by signal, 2 when the
// command line is refused or the server cannot listen.
int RunServe(const std::vector<std::string>& args, std::FILE* err);

}  // namespace kx
