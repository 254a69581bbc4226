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

TEST(AscentProgram, ACompetitionDownloadIsSavedUnderTheJobsPilot) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"ascent", "--igc", kDemo + "/flight.igc"};
  // A later /GPS replaces the Flytec type the demo run names first.
  run.cliArgs = {"/GPS=ASCENT", "/TRACK=0", "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg",
                 "/COMPID=12", "/CIVLID=1234", "/EXIT"};
  run.keep = [](const std::string& m) { return m.rfind("Progress", 0) != 0 && m.rfind("Position", 0) != 0; };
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
  const auto saved = ReadWholeFile(out + "/" + files[0]);
  ASSERT_TRUE(saved.has_value());
  // One position a second from the first fix to the last.
  const auto demo = ReadIgcTrack(ReadWholeFile(kDemo + "/flight.igc").value_or("")).points;
  ASSERT_FALSE(demo.empty());
  EXPECT_EQ(ReadIgcTrack(*saved).points.size(), demo.back().time - demo.front().time + 1);
  EXPECT_NE(o.err.find("Ascent, SNR 0012AB3C, SW 1.5, HW 3"), std::string::npos) << o.err;
}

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
