// kestrix-cli: the headless program. Everything it does lives in RunCli.
#include "automation/cli.h"

int main(int argc, char** argv) { return kx::RunCli(argc, argv, kx::CliStreams::Standard(), kx::ProgramCliHooks()); }
