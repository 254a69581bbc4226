#pragma once
// The parsed command line of an unattended run; its existence means one.

namespace kx {

struct CommandLineJob {};

}  // namespace kx
