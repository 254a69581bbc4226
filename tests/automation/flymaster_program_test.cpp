// The unattended roads with a Flymaster instrument, as processes:
// kestrix-sim plays the instrument, this test listens as the controlling
// program, and kestrix-cli /GPS=FLYMASTER saves a competition flight under
// the demo pilot list's name, writes a pilot's IDs into a B1 NAV, and
// leaves with exit code 1 where the instrument's data cannot be trusted.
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

// One run of kestrix-cli /GPS=FLYMASTER against kestrix-sim flymaster.
automation_test::ProgramOutcome RunFlymaster(const access_test::TempDir& home, std::vector<std::string> simArgs,
                                             std::vector<std::string> cliArgs) {
  automation_test::DemoRun run;
  run.simArgs = {"flymaster"};
  run.simArgs.insert(run.simArgs.end(), simArgs.begin(), simArgs.end());
  run.cliArgs = {"/GPS=FLYMASTER"};
  run.cliArgs.insert(run.cliArgs.end(), cliArgs.begin(), cliArgs.end());
  run.cliArgs.push_back("/EXIT");
  return automation_test::RunDemoJob(run, home.path());
}

TEST(FlymasterProgram, UsernameWritesThePilotsIdsIntoTheInstrument) {
  const struct {
    const char* what;
    std::vector<std::string> cli;
    const char* received;  // the sentence body the instrument got
  } cases[] = {
      // The name's first 14 characters; no CIVLID: an empty field.
      {"name and COMPID", {"/USERNAME=Anna Berg-Lindqvist", "/COMPID=12"}, "PFMIDS,12,,Anna Berg-Lind"},
      // A comma or star of the name would split the sentence.
      {"both ids", {"/USERNAME=Berg,Anna*", "/COMPID=7", "/CIVLID=123456"}, "PFMIDS,7,123456,BergAnna"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    access_test::TempDir home;
    const std::string received = home / "received.gpx";
    const automation_test::ProgramOutcome o =
        RunFlymaster(home, {"--model", "B1NAV", "--received", received}, k.cli);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Transfer completed"})) << o.err;
    EXPECT_EQ(ReadWholeFile(received + ".settings").value_or("(none)"), std::string(k.received) + "\n") << o.err;
  }
}

TEST(FlymasterProgram, UsernameToAnInstrumentWithoutIdsExitsOne) {
  access_test::TempDir home;
  const std::string received = home / "received.gpx";
  const automation_test::ProgramOutcome o =
      RunFlymaster(home, {"--model", "F1", "--received", received}, {"/USERNAME=Anna", "/COMPID=12"});
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Transfer completed (error)"})) << o.err;
  EXPECT_NE(o.err.find("Command available for B1 NAV only"), std::string::npos) << o.err;
  EXPECT_FALSE(ReadWholeFile(received + ".settings").has_value());
}

TEST(FlymasterProgram, DataTheInstrumentCannotVouchForEndsWithExitCodeOne) {
  const struct {
    const char* what;
    std::vector<std::string> sim;
    std::vector<std::string> cli;
    const char* error;
  } cases[] = {
      {"a delta past 180 degrees", {"--broken-track", "wrapping-delta"}, {"/IGC_LOG=x.igc", "/TRACK=0"},
       "E205 Longitude value outside valid range"},
      {"a track without positions", {"--broken-track", "no-positions"}, {"/IGC_LOG=x.igc", "/TRACK=0"},
       "No points detected"},
      {"a 10-byte delta block", {"--broken-track", "short-delta"}, {"/IGC_LOG=x.igc", "/TRACK=0"},
       "E205 Bad track position block length"},
      {"a list that lost a line", {"--igc", kDemo + "/flight.igc", "--list-count", "2"}, {"/FLIGHTLIST"},
       "Number of tracks detected unequal to track count indication"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    access_test::TempDir home;
    std::vector<std::string> cli = k.cli;
    if (cli[0].rfind("/IGC_LOG=", 0) == 0) cli[0] = "/IGC_LOG=" + (home / "x.igc");
    const automation_test::ProgramOutcome o = RunFlymaster(home, k.sim, cli);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    ASSERT_FALSE(o.messages.empty());
    EXPECT_EQ(o.messages.back(), "Transfer completed (error)") << o.err;
    EXPECT_NE(o.err.find(k.error), std::string::npos) << o.err;
    for (const std::string& m : o.messages) EXPECT_EQ(m.find("Flightlist:"), std::string::npos) << m;
    EXPECT_FALSE(std::filesystem::exists(home / "x.igc"));
  }
}

}  // namespace
}  // namespace kx
