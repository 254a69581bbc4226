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

long BRecords(const std::string& text) {
  long n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == 'B') ++n;
    pos = text.find('\n', pos);
    if (pos == std::string::npos) break;
    ++pos;
  }
  return n;
}

TEST(MtkProgram, ACompetitionDownloadIsSavedUnderTheJobsPilot) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"mtk", "--igc", kDemo + "/flight.igc"};
  // A later /GPS replaces the Flytec type the demo run names first.
  run.cliArgs = {"/GPS=MTK", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg", "/COMPID=12",
                 "/CIVLID=1234", "/EXIT"};
  run.keep = [](const std::string& m) { return m.rfind("Time left (s): ", 0) != 0; };
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.front(), "Transfer started");
  EXPECT_EQ(o.messages.back(), "Transfer completed");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u) << o.err;
  EXPECT_EQ(files[0].rfind("Anna Berg.", 0), 0u) << files[0];
  EXPECT_NE(files[0].find(".1234.12.igc"), std::string::npos) << files[0];
  EXPECT_NE(files[1].find(".1234.12.kml"), std::string::npos) << files[1];
  const auto demo = ReadWholeFile(kDemo + "/flight.igc");
  const auto saved = ReadWholeFile(out + "/" + files[0]);
  ASSERT_TRUE(demo && saved);
  EXPECT_EQ(BRecords(*saved), BRecords(*demo));
}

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
