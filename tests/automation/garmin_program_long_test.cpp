// The competition road with a Garmin unit, as processes: kestrix-sim plays
// the unit holding Anna Berg's identity and the demo flight, this test
// listens as the controlling program, and kestrix-cli /GPS=GARMIN saves the
// flight under the demo pilot list's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"

namespace kx {
namespace {

using automation_test::kDemo;

// The demo flight's first 400 fixes: the unit acknowledges every packet
// before the next, so the whole flight would take minutes.
std::string ShortDemoFlight(const std::string& folder) {
  const std::string path = folder + "/short.igc";
  std::ifstream in(kDemo + "/flight.igc", std::ios::binary);
  std::ofstream outFile(path, std::ios::binary);
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == 'B' && ++fixes > 400) break;
    if (!line.empty() && line[0] == 'G') continue;
    outFile << line << "\n";
  }
  return path;
}

TEST(GarminProgram, ACompetitionDownloadIsSavedUnderThePilotsName) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"garmin", "--igc", ShortDemoFlight(home.path()), "--compid", "12", "--civlid", "1234"};
  // A later /GPS replaces the Flytec type the demo run names first.
  run.cliArgs = {"/GPS=GARMIN", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/COMP_FS=" + kDemo + "/pilots.fsdb", "/EXIT"};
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
}

}  // namespace
}  // namespace kx
