// The competition road with an MLR receiver and with a LogIt, as
// processes: kestrix-sim plays the instrument holding the demo flight,
// this test listens as the controlling program, and kestrix-cli /GPS=MLR
// or /GPS=LOGIT saves the flight.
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

TEST(PmlrProgram, ACompetitionDownloadIsSavedWithEachFamilysGpsValue) {
  const struct {
    const char* gps;
    std::vector<std::string> sim;
    const char* namePart;  // in the saved file's name
  } cases[] = {
      // The MLR's identity waypoints name the pilot.
      {"MLR", {"mlr", "--compid", "12", "--civlid", "1234"}, ".1234.12.igc"},
      // A LogIt carries no identity: the file gets the -1 pair.
      {"LOGIT", {"logit"}, ".igc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gps);
    access_test::TempDir home;
    const std::string out = home / "competition";
    std::filesystem::create_directory(out);
    automation_test::DemoRun run;
    run.simArgs = c.sim;
    run.simArgs.push_back("--igc");
    run.simArgs.push_back(kDemo + "/flight.igc");
    run.cliArgs = {std::string("/GPS=") + c.gps, "/COMP_LOG=IGC", "/COMP_DIR=" + out,
                   "/COMP_FS=" + kDemo + "/pilots.fsdb", "/EXIT"};
    const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    ASSERT_FALSE(o.messages.empty());
    EXPECT_EQ(o.messages.front(), "Transfer started");
    EXPECT_EQ(o.messages.back(), "Transfer completed");
    std::vector<std::string> igc;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      if (e.path().extension() == ".igc") igc.push_back(e.path().filename());
    }
    ASSERT_EQ(igc.size(), 1u) << o.err;
    EXPECT_NE(igc[0].find(c.namePart), std::string::npos) << igc[0];
    const auto demo = ReadWholeFile(kDemo + "/flight.igc");
    const auto saved = ReadWholeFile(out + "/" + igc[0]);
    ASSERT_TRUE(demo && saved);
    EXPECT_EQ(BRecords(*saved), BRecords(*demo));
  }
}

TEST(PmlrProgram, WaypointJobsOfTheMlrTypesSaveWhatTheInstrumentHolds) {
  const char kWaypoints[] =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele>"
      "<name>LAUNCH</name><desc>LAUNCH ABOVE</desc></wpt><wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele>"
      "<name>LZ</name><desc>LANDING</desc></wpt></gpx>\n";
  // MLRC reads the binary dump; MLR listens to the cyclic sentences.
  const struct {
    const char* gps;
    std::vector<std::string> sim;
  } cases[] = {
      {"MLRC", {"mlr"}},
      {"MLR", {"mlr", "--gpwpl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gps);
    access_test::TempDir home;
    ASSERT_EQ(WriteFileReplacing(home / "unit.gpx", kWaypoints), 0);
    const std::string out = home / "down.wpt";
    automation_test::DemoRun run;
    run.simArgs = c.sim;
    run.simArgs.insert(run.simArgs.end(), {"--waypoints", home / "unit.gpx"});
    run.cliArgs = {std::string("/GPS=") + c.gps, "/RD_WPT=" + out, "/EXIT"};
    const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const auto text = ReadWholeFile(out);
    ASSERT_TRUE(text.has_value()) << o.err;
    EXPECT_NE(text->find("LAUNCH"), std::string::npos) << *text;
    EXPECT_NE(text->find("LZ"), std::string::npos) << *text;
  }
}

}  // namespace
}  // namespace kx
