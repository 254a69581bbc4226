// The competition road with a DSX recorder, as processes: kestrix-sim
// plays the recorder holding the demo flight, this test listens as the
// controlling program, and kestrix-cli /GPS=DSX saves the flight the run's
// TRACK= names under the pilot the job names (the recorder's download
// knows no pilot identity). The saved file is the recorder's own text.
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

TEST(DsxProgram, ATrackNumberTheRecorderDoesNotHoldFetchesNothing) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"dsx", "--igc", kDemo + "/flight.igc"};
  run.cliArgs = {"/GPS=DSX", "/TRACK=5", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.back(), "Transfer completed (error)");
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
}  // namespace kx
