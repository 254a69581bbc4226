#pragma once
// One unattended run as a competition's controlling program drives it: the
// demo instrument (kestrix-sim) on its pseudo-terminal, a notify listener,
// and kestrix-cli with the instrument, the listener and the job's options,
// run to its end.
#include <functional>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "access/notify_channel.h"
#include "automation/child_process.h"

namespace kx::automation_test {

struct DemoRun {
  std::vector<std::string> simArgs;  // after the program: "flytec", "--igc", ...
  std::vector<std::string> cliArgs;  // after /GPS=IQCOMPEO /PORT= /NOTIFY=
  std::vector<std::string> env;      // besides XDG_CONFIG_HOME=<home>
  int receiveMs = 30000;             // the longest silence between two messages
  bool keepSimLog = false;           // read what the instrument heard (its --verbose log)
  // Sees each message as it arrives; keep decides which are kept (all when unset).
  std::function<void(const std::string&)> onMessage;
  std::function<bool(const std::string&)> keep;
};

inline ProgramOutcome RunDemoJob(const DemoRun& run, const std::string& home) {
  ProgramOutcome o;
  Child sim(KESTRIX_SIM_PROGRAM, run.simArgs);
  EXPECT_TRUE(sim.Started());
  const std::string device = sim.ReadOutLine();
  EXPECT_EQ(device.rfind("/dev/", 0), 0u) << device;
  std::string why;
  auto listener = NotifyListener::Listen(home + "/scoring.sock", &why);
  EXPECT_NE(listener, nullptr) << why;
  if (!listener) return o;
  std::vector<std::string> args = {"/GPS=IQCOMPEO", "/PORT=" + device, "/NOTIFY=" + listener->Path()};
  args.insert(args.end(), run.cliArgs.begin(), run.cliArgs.end());
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home};
  env.insert(env.end(), run.env.begin(), run.env.end());
  Child cli(kCli, args, env);
  EXPECT_TRUE(cli.Started());
  EXPECT_TRUE(listener->Accept(10000));
  while (auto m = listener->Receive(run.receiveMs)) {
    if (run.onMessage) run.onMessage(m->text);
    if (!run.keep || run.keep(m->text)) o.messages.push_back(m->text);
  }
  o.exitCode = cli.Wait();
  o.err = cli.ReadErr();
  if (run.keepSimLog) {
    // The instrument has handled every byte of the run once it has seen the
    // program hang up; stopping it sooner could cut off the last request.
    o.simLog = sim.ReadErrUntil([](const std::string& log) { return log.find("closed the line") != std::string::npos; });
    sim.Stop();
    o.simLog += sim.ReadErr();
  }
  return o;
}

}  // namespace kx::automation_test
