// The Garmin jobs of the command line as a controlling program runs them:
// kestrix-sim garmin and kestrix-cli /GPS=GARMIN each a process of their
// own, every download saved in its job's format, every upload read back
// from what the unit wrote down, power off on request and a unit that
// refuses a step.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "automation/demo_run.h"
#include "core/files.h"
#include "track_files/igc_reader.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/ozi_waypoints.h"

namespace kx {
namespace {

using automation_test::DemoRun;
using automation_test::kCli;
using automation_test::ProgramOutcome;
using automation_test::RunDemoJob;

using Texts = std::vector<std::string>;

// Only the start and end messages count in these tests, so progress messages do not have to be
// listed in the expectations.
bool KeepTransfer(const std::string& m) { return m.rfind("Transfer", 0) == 0; }

// The first 60 fixes of a real flight: every packet waits for its
// acknowledgement.
std::string ShortFlight(const std::string& folder) {
  const std::string path = folder + "/short.igc";
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  // std::getline drops only the line feed, so a carriage return at the end of a line stays in it
  // and is written back with it.
  std::ofstream out(path, std::ios::binary);
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    // The count goes up before the test, so the 61st B record ends the copy unwritten and exactly
    // 60 fixes remain, provided the flight has that many.
    if (!line.empty() && line[0] == 'B' && ++fixes > 60) break;
    // G records hold the signature over the complete flight, which could not match the shortened
    // one.
    if (!line.empty() && line[0] == 'G') continue;
    out << line << "\n";
  }
  // Both streams close on return, so the file is complete on disk before the simulator gets its
  // path.
  return path;
}

// Builds the run that the simulator tests of this file share. The caller's options come last on
// both command lines; /EXIT is left to the caller.
DemoRun GarminRun(std::vector<std::string> simArgs, std::vector<std::string> cliArgs) {
  DemoRun run;
  run.simArgs = {"garmin"};
  run.simArgs.insert(run.simArgs.end(), simArgs.begin(), simArgs.end());
  // A later /GPS replaces the type the demo run names first.
  run.cliArgs = {"/GPS=GARMIN"};
  run.cliArgs.insert(run.cliArgs.end(), cliArgs.begin(), cliArgs.end());
  run.keep = KeepTransfer;
  return run;
}

TEST(GarminTransferProgram, EachTrackLogJobSavesTheFlightInItsFormat) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  // The same flight is fetched once per format, each time by a fresh pair of processes and into a
  // fresh folder.
  const struct {
    const char* option;
    const char* file;
    const char* mark;  // a text every such file holds
  } jobs[] = {
      {"/IGC_LOG=", "f.igc", "HFDTE"},
      {"/KML_LOG=", "f.kml", "<Document>"},
      {"/OZI_LOG=", "f.plt", "OziExplorer Track Point File"},
      {"/MPS_LOG=", "f.mps", ""},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.option);
    access_test::TempDir home;
    const std::string out = home / job.file;
    const ProgramOutcome o =
        RunDemoJob(GarminRun({"--igc", ShortFlight(home.path())}, {job.option + out, "/EXIT"}), home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
    const auto text = ReadWholeFile(out);
    ASSERT_TRUE(text.has_value()) << o.err;
    EXPECT_NE(text->find(job.mark), std::string::npos);
    // Only the IGC file is read back fix by fix; 60 is the number ShortFlight keeps, so a lost or
    // doubled point shows.
    if (std::string(job.option) == "/IGC_LOG=") EXPECT_EQ(ReadIgcTrack(*text).points.size(), 60u);
  }
}

// The texts are short and already in capitals, so they can be expected back unchanged.
const char kUnitGpx[] =
    "<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name><desc>LAUNCH ABOVE</desc></wpt>"
    "<wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele><name>LZ</name><desc>LOW FIELD</desc></wpt></gpx>\n";

TEST(GarminTransferProgram, WaypointDownloadsSaveTheUnitsWaypoints) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const struct {
    const char* option;
    // Each file is checked with the reader of its own format, while the expectations below are
    // shared.
    WaypointFileRead (*read)(std::string_view, const WaypointReadContext&);
  } jobs[] = {{"/RD_WPT=", &ReadOziWaypoints}, {"/RD_GEO_WPT=", &ReadGeoWaypoints}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.option);
    access_test::TempDir home;
    const std::string gpx = home / "unit.gpx";
    ASSERT_EQ(WriteFileReplacing(gpx, kUnitGpx), 0);
    const std::string out = home / "down.wpt";
    const ProgramOutcome o = RunDemoJob(
        GarminRun({"--waypoints", gpx, "--no-demo-waypoints", "--waypoint-type", "D109"}, {job.option + out, "/EXIT"}),
        home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const auto text = ReadWholeFile(out);
    ASSERT_TRUE(text.has_value()) << o.err;
    const WaypointFileRead read = job.read(*text, WaypointReadContext{});
    ASSERT_EQ(read.waypoints.size(), 2u) << *text;
    EXPECT_EQ(read.waypoints[0].Identifier(), "LAUNCH");
    EXPECT_EQ(read.waypoints[1].Comment(), "LOW FIELD");
    // Undoes the 32-bit scale in which 2^31 stands for 180 degrees. The southern point is the one
    // checked, so a lost sign would fail.
    EXPECT_NEAR(read.waypoints[1].latitude * 180.0 / 2147483648.0, -33.5, 2e-5);
  }
}

TEST(GarminTransferProgram, UploadsReachTheUnitAndPwroffSwitchesItOff) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const char kSend[] =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><wpt lat=\"46.5\" lon=\"-7.9\"><ele>2340</ele><name>TOP</name><desc>Summit (ridge)</desc></wpt>"
      "<wpt lat=\"-33.5\" lon=\"70.25\"><ele>570</ele><name>LAKE</name></wpt></gpx>\n";
  const char kAirspace[] =
      "AC R\nAN TRIANGLE\nAL GND\nAH 3000 ft\nDP 12:30:00 S 045:15:00 W\nDP 12:45:00 S 045:00:00 W\n"
      "DP 12:15:00 S 045:30:00 W\nAC CTR\nAN CIRCLE\nAL GND\nAH FL95\nV X=46:15:00 N 007:30:00 E\nDC 2.5\n";
  const struct {
    // IN.gpx and AIR.txt are placeholders: every job gets its own temporary folder, so the real
    // paths are known only inside the loop.
    std::vector<std::string> cli;
    // Airspaces reach the unit as track logs, one for each, so the two of kAirspace count as
    // tracks and not as waypoints.
    int waypoints, tracks;
    bool powerOff;
  } jobs[] = {
      {{"/WR_WPT=IN.gpx", "/EXIT"}, 2, 0, false},
      {{"/WR_WPT2=IN.gpx", "/PWROFF", "/EXIT"}, 2, 0, true},
      {{"/WR_CTR=AIR.txt", "/EXIT"}, 0, 2, false},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.cli.front());
    access_test::TempDir home;
    ASSERT_EQ(WriteFileReplacing(home / "in.gpx", kSend), 0);
    ASSERT_EQ(WriteFileReplacing(home / "air.txt", kAirspace), 0);
    std::vector<std::string> cli;
    // Taken by value, because the table is const and the placeholder is replaced in the copy. The
    // 6 and 7 below are the lengths of the two placeholder names.
    for (std::string a : job.cli) {
      if (const auto at = a.find("IN.gpx"); at != std::string::npos) a.replace(at, 6, home / "in.gpx");
      if (const auto at = a.find("AIR.txt"); at != std::string::npos) a.replace(at, 7, home / "air.txt");
      cli.push_back(a);
    }
    const std::string received = home / "received.gpx";
    DemoRun run = GarminRun({"--verbose", "--no-demo-waypoints", "--received", received}, cli);
    // The power-off command leaves no trace in the received file, so the simulator's log is kept
    // to look for it there.
    run.keepSimLog = true;
    const ProgramOutcome o = RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
    const auto gpx = ReadWholeFile(received);
    ASSERT_TRUE(gpx.has_value()) << o.err << o.simLog;
    int wpts = 0, trks = 0;
    // The space after "<wpt" belongs to the searched text, and so does the closing bracket of
    // "<trk>" below, which keeps <trkseg> and <trkpt> out of the count.
    for (std::size_t at = gpx->find("<wpt "); at != std::string::npos; at = gpx->find("<wpt ", at + 1)) ++wpts;
    for (std::size_t at = gpx->find("<trk>"); at != std::string::npos; at = gpx->find("<trk>", at + 1)) ++trks;
    EXPECT_EQ(wpts, job.waypoints) << *gpx;
    EXPECT_EQ(trks, job.tracks) << *gpx;
    // A count alone would also accept nameless entries, so one name of each kind is looked for
    // where the job sent that kind.
    if (job.waypoints > 0) EXPECT_NE(gpx->find("<name>TOP</name>"), std::string::npos) << *gpx;
    if (job.tracks > 0) EXPECT_NE(gpx->find("<name>TRIANGLE</name>"), std::string::npos) << *gpx;
    // Compares two truth values, so the test fails both when a requested power off is missing and
    // when the unit is switched off unasked.
    EXPECT_EQ(o.simLog.find("power off") != std::string::npos, job.powerOff) << o.simLog;
  }
}

TEST(GarminTransferProgram, AUnitThatRefusesAStepExitsOneWithNothingSaved) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string out = home / "f.igc";
  // The transfer command (the program's second packet) is answered with a NAK.
  const ProgramOutcome o =
      RunDemoJob(GarminRun({"--igc", ShortFlight(home.path()), "--nak", "2"}, {"/IGC_LOG=" + out, "/EXIT"}), home.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed (error)"})) << o.err;
  EXPECT_NE(o.err.find("E201 Bad acknowledge packet type or format"), std::string::npos) << o.err;
  // The refusal comes before any track data, and no empty or partial file may be left under the
  // requested name.
  EXPECT_FALSE(FileExists(out));
}

// No simulator takes part, so kestrix-cli is started directly and without a notify listener. The
// machine running the test must have no Garmin unit on USB, or the port would open.
TEST(GarminTransferProgram, WithUsbAndNoUnitTheRunEndsAfterItsAttempts) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string out = home / "u.igc";
  // Pointing XDG_CONFIG_HOME at the temporary folder keeps the settings of whoever runs the test
  // out of the result.
  automation_test::Child cli(kCli, {"/GPS=GARMIN", "/USB", "/TIMEOUT=2", "/IGC_LOG=" + out, "/EXIT"},
                             {"XDG_CONFIG_HOME=" + home.path()});
  ASSERT_TRUE(cli.Started());
  // The wait has to end by itself: with no unit to answer, the program must give up and report
  // failure.
  EXPECT_EQ(cli.Wait(), 1);
  const std::string err = cli.ReadErr();
  EXPECT_NE(err.find("GPS GARMIN on USB"), std::string::npos) << err;
  // Pins the reason too, since exit code 1 alone would also fit a mistake on the command line.
  EXPECT_NE(err.find("Connecting to GPS: Could not open USB port"), std::string::npos) << err;
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace kx
