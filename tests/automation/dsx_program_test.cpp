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

TEST(DsxProgram, ACompetitionDownloadOfTheNamedFlightIsSavedUnderTheJobsPilot) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  const std::string flight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  automation_test::DemoRun run;
  // Flight 7 is the demo flight, flight 8 another one.
  run.simArgs = {"dsx", "--first-number", "7", "--igc", kDemo + "/flight.igc", "--igc", flight};
  run.cliArgs = {"/GPS=DSX", "/TRACK=7", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg", "/COMPID=12",
                 "/CIVLID=1234", "/EXIT"};
  std::vector<std::string> progress;
  run.keep = [](const std::string& m) { return m.rfind("Transfer ", 0) == 0; };
  run.onMessage = [&](const std::string& m) {
    if (m.rfind("Progress ", 0) == 0) progress.push_back(m);
  };
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.front(), "Transfer started");
  EXPECT_EQ(o.messages.back(), "Transfer completed");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), "Progress 101/?");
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
