// The Ascent's command-line roads, as processes: kestrix-sim plays the
// instrument, this test listens as the controlling program, and
// kestrix-cli /GPS=ASCENT saves a competition flight under the pilot the
// job names (the instrument knows no pilot identity) or reports the
// instrument's flight list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

using automation_test::kDemo;

TEST(AscentProgram, TheFlightListGoesToTheControllingProgram) {
  access_test::TempDir home;
  automation_test::DemoRun run;
  run.simArgs = {"ascent", "--igc", std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"};
  run.cliArgs = {"/GPS=ASCENT", "/FLIGHTLIST", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The list knows whole minutes: the start without its seconds, the
  // duration rounded up by the instrument.
  EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Flightlist:\n2019.06.15,11:57:00,1:16:00\n",
                                                  "Transfer completed"}))
      << o.err;
  EXPECT_NE(o.err.find("1 tracks in track list found"), std::string::npos) << o.err;
}

TEST(AscentProgram, AnEmptyInstrumentExitsOne) {
  access_test::TempDir home;
  automation_test::DemoRun run;
  run.simArgs = {"ascent"};
  run.cliArgs = {"/GPS=ASCENT", "/FLIGHTLIST", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Transfer completed (error)"})) << o.err;
  EXPECT_NE(o.err.find("No tracklogs found"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kx
