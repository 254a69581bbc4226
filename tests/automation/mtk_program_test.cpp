// The competition road with an MTK logger, as processes: kestrix-sim plays
// the logger holding the demo flight, this test listens as the controlling
// program, and kestrix-cli /GPS=MTK saves the flight under the pilot the
// job names (the logger knows no pilot identity). The command line gives
// no speed, so the job runs at 115200 baud, the simulator's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"

namespace kx {
namespace {

using automation_test::kDemo;

TEST(MtkProgram, AnEmptyLoggerFailsTheJobWithItsMessage) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"mtk"};
  run.cliArgs = {"/GPS=MTK", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
}  // namespace kx
