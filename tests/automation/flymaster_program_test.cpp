// The competition road with a Flymaster instrument, as processes:
// kestrix-sim plays the instrument holding Anna Berg's identity and the demo
// flight, this test listens as the controlling program, and kestrix-cli
// /GPS=FLYMASTER saves the flight under the demo pilot list's name.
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

TEST(FlymasterProgram, ACompetitionDownloadIsSavedUnderThePilotsName) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"flymaster", "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234"};
  // A later /GPS replaces the Flytec type the demo run names first.
  run.cliArgs = {"/GPS=FLYMASTER", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/COMP_FS=" + kDemo + "/pilots.fsdb",
                 "/TRACK=0", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.front(), "Transfer started");
  EXPECT_EQ(o.messages.back(), "Transfer completed");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u) << o.err;
  EXPECT_EQ(files[0].rfind("Anna", 0), 0u) << files[0];
  EXPECT_NE(files[0].find(".1234.12.igc"), std::string::npos) << files[0];
  EXPECT_NE(files[1].find(".1234.12.kml"), std::string::npos) << files[1];
  // The saved flight holds the fixes of the demo flight.
  const auto igc = ReadWholeFile(out + "/" + files[0]);
  ASSERT_TRUE(igc.has_value());
  const auto demo = ReadWholeFile(kDemo + "/flight.igc");
  ASSERT_TRUE(demo.has_value());
  const auto bRecords = [](const std::string& text) {
    long n = 0;
    for (std::size_t at = 0; (at = text.find("\nB", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(bRecords(*igc), bRecords(*demo));
}

}  // namespace
}  // namespace kx
