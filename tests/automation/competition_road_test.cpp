// The competition road with each family's demo instrument, as processes:
// kestrix-sim plays the instrument holding Anna Berg's identity and the
// demo flight, this test listens as the controlling program, and
// kestrix-cli /GPS=<family> /COMP_LOG=IGC saves the flight under the demo
// pilot list's name. One row per family.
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

struct Road {
  const char* instrument;               // kestrix-sim's name for it
  std::vector<std::string> gps;         // /GPS= and what the family needs besides
  const char* product;                  // a text the run's output names the instrument by ("" for none)
};

const Road kRoads[] = {
    {"garmin", {"/GPS=GARMIN"}, "Demo GPS Software Version 3.00"},
    {"magellan", {"/GPS=MAGELLAN"}, ""},
    {"iqbasic", {"/GPS=IQBASIC", "/TRACK=0"}, "IQ-BASIC, SW 1.1.05, S/N 1137"},
    {"flymaster", {"/GPS=FLYMASTER", "/TRACK=0"}, ""},
    {"digifly", {"/GPS=DIGIFLYAIR", "/TRACK=0"}, ""},
};

TEST(CompetitionRoad, EachFamilysDownloadIsSavedUnderThePilotsName) {
  const auto demoFixes = ReadIgcTrack(ReadWholeFile(kDemo + "/flight.igc").value_or("")).points.size();
  ASSERT_GT(demoFixes, 100u);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.instrument);
    access_test::TempDir home;
    const std::string out = home / "competition";
    std::filesystem::create_directory(out);
    automation_test::DemoRun run;
    run.simArgs = {road.instrument, "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234"};
    // A later /GPS replaces the Flytec type the demo run names first.
    run.cliArgs = road.gps;
    run.cliArgs.insert(run.cliArgs.end(), {"/COMP_LOG=IGC", "/COMP_DIR=" + out, "/COMP_FS=" + kDemo + "/pilots.fsdb", "/EXIT"});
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
    const auto igc = ReadWholeFile(out + "/" + files[0]);
    ASSERT_TRUE(igc.has_value());
    EXPECT_EQ(ReadIgcTrack(*igc).points.size(), demoFixes) << "every fix of the flight";
    if (*road.product) {
      EXPECT_NE(o.err.find(road.product), std::string::npos) << o.err;
    }
  }
}

// The instruments that carry no identity waypoints: the run names the
// pilot (/PILOT, /COMPID, /CIVLID) and the flight is saved under it.
struct PilotRoad {
  const char* instrument;
  std::vector<std::string> sim;   // after the name; "{demo}" the demo flight, "{tri}" another one
  std::vector<std::string> gps;   // /GPS= and what the family needs besides
  const char* progressPrefix;     // a kind of notify message the run sends ("" none checked)
  const char* firstProgress;      // the first of them
  bool onePerSecond;              // the instrument keeps one position a second, not the file's fixes
};

const PilotRoad kPilotRoads[] = {
    {"graviter", {"--igc", "{demo}"}, {"/GPS=GRAVITER"}, "Byte count ", "Byte count 2000", false},
    {"mtk", {"--igc", "{demo}"}, {"/GPS=MTK"}, "", "", false},
    // Flight 7 is the demo flight, flight 8 another one.
    {"dsx", {"--first-number", "7", "--igc", "{demo}", "--igc", "{tri}"}, {"/GPS=DSX", "/TRACK=7"}, "Progress ",
     "Progress 101/?", false},
    {"ascent", {"--igc", "{demo}"}, {"/GPS=ASCENT", "/TRACK=0"}, "", "", true},
};

TEST(CompetitionRoad, TheRunsPilotNamesTheFlightOfAnInstrumentWithoutIdentities) {
  const auto demo = ReadIgcTrack(ReadWholeFile(kDemo + "/flight.igc").value_or("")).points;
  ASSERT_GT(demo.size(), 100u);
  for (const PilotRoad& road : kPilotRoads) {
    SCOPED_TRACE(road.instrument);
    access_test::TempDir home;
    const std::string out = home / "competition";
    std::filesystem::create_directory(out);
    automation_test::DemoRun run;
    run.simArgs = {road.instrument};
    for (const std::string& a : road.sim) {
      run.simArgs.push_back(a == "{demo}" ? kDemo + "/flight.igc"
                            : a == "{tri}" ? std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"
                                           : a);
    }
    run.cliArgs = road.gps;
    run.cliArgs.insert(run.cliArgs.end(), {"/COMP_LOG=IGC", "/COMP_DIR=" + out, "/PILOT=Anna Berg", "/COMPID=12",
                                           "/CIVLID=1234", "/EXIT"});
    std::vector<std::string> progress;
    run.keep = [](const std::string& m) { return m.rfind("Transfer ", 0) == 0; };
    run.onMessage = [&](const std::string& m) {
      if (*road.progressPrefix && m.rfind(road.progressPrefix, 0) == 0) progress.push_back(m);
    };
    const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (std::vector<std::string>{"Transfer started", "Transfer completed"})) << o.err;
    if (*road.progressPrefix) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.front(), road.firstProgress);
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << o.err;
    EXPECT_EQ(files[0].rfind("Anna Berg.", 0), 0u) << files[0];
    EXPECT_NE(files[0].find(".1234.12.igc"), std::string::npos) << files[0];
    EXPECT_NE(files[1].find(".1234.12.kml"), std::string::npos) << files[1];
    const auto saved = ReadWholeFile(out + "/" + files[0]);
    ASSERT_TRUE(saved.has_value());
    const std::size_t expected =
        road.onePerSecond ? static_cast<std::size_t>(demo.back().time - demo.front().time + 1) : demo.size();
    EXPECT_EQ(ReadIgcTrack(*saved).points.size(), expected) << "every fix of the flight";
  }
}

}  // namespace
}  // namespace kx
