// The unattended jobs with each GPS type, as a controlling program runs them: the
// demo instrument and kestrix-cli each a process of their own, every track
// log job saved in its format, waypoints read into a file and sent from
// one, and the flight list of the types that have one.
#include <gtest/gtest.h>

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

using automation_test::Child;
using automation_test::DemoRun;
using automation_test::kCli;
using automation_test::ProgramOutcome;
using automation_test::RunDemoJob;

using Texts = std::vector<std::string>;

constexpr int kFixes = 120;
const std::string kTri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

constexpr const char kGpx[] =
    "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>LAUNCH ABOVE</desc></wpt>\n"
    "<wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele><name>LZ</name><desc>LOW FIELD</desc></wpt></gpx>\n";

bool KeepTransfer(const std::string& m) { return m.rfind("Transfer", 0) == 0; }

// The first fixes of a real flight.
std::string ShortFlight(const std::string& folder) {
  const std::string path = folder + "/short.igc";
  std::ifstream in(kTri, std::ios::binary);
  std::ofstream out(path, std::ios::binary);
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == 'B' && ++fixes > kFixes) break;
    out << line << "\n";
  }
  return path;
}

int BRecords(const std::string& text) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find("\nB", at)) != std::string::npos; ++at) ++n;
  return n;
}

struct GpsType {
  const char* gps;         // the /GPS value
  Texts sim;               // the instrument: kestrix-sim's family and options
  const char* waypoints;   // the option that gives the area the jobs use
};

// Leonardo Pro and Digifly Air jobs read and write the competition area.
const GpsType kTypes[] = {
    {"FLYMASTER", {"flymaster", "--no-demo-waypoints"}, "--waypoints"},
    {"IQBASIC", {"iqbasic", "--no-demo-waypoints"}, "--waypoints"},
    {"LEONARDO", {"digifly", "--leonardo"}, "--comp-waypoints"},
    {"DIGIFLYAIR", {"digifly"}, "--comp-waypoints"},
    {"MAGELLAN", {"magellan", "--no-demo-waypoints"}, "--waypoints"},
};

DemoRun TypeRun(const GpsType& type, Texts simArgs, Texts cliArgs) {
  DemoRun run;
  run.simArgs = type.sim;
  run.simArgs.insert(run.simArgs.end(), simArgs.begin(), simArgs.end());
  // A later /GPS replaces the type the demo run names first; the types
  // with a flight list take the first flight without asking.
  run.cliArgs = {std::string("/GPS=") + type.gps, "/TRACK=0"};
  run.cliArgs.insert(run.cliArgs.end(), cliArgs.begin(), cliArgs.end());
  run.keep = KeepTransfer;
  return run;
}

// The instruments that push their log or keep it in memory: the pilot
// starts the push at once, and the DSX numbers its first flight 0.
const GpsType kLoggerTypes[] = {
    {"MLR", {"mlr"}, ""},
    {"LOGIT", {"logit"}, ""},
    {"TOPNAV", {"xctrainer", "--topnav", "--push-after", "0.5"}, ""},
    {"XCTRAINER", {"xctrainer", "--push-after", "0.5"}, ""},
    {"XCT_MXP", {"xctrainer", "--mxp", "--push-after", "0.5"}, ""},
    {"GRAVITER", {"graviter"}, ""},
    {"MTK", {"mtk"}, ""},
    {"DSX", {"dsx", "--first-number", "0"}, ""},
    {"ASCENT", {"ascent"}, ""},
};

// Each track log job of the command line saves the type's flight in its
// format; exactFixes: the instrument keeps the file's fixes as they are
// (the Ascent keeps one a second).
void ExpectEveryTrackLogJob(const GpsType& type, bool exactFixes) {
  const struct {
    const char* option;
    const char* file;
    const char* mark;
  } jobs[] = {
      {"/IGC_LOG=", "f.igc", "HFDTE"},
      {"/KML_LOG=", "f.kml", "<Document>"},
      {"/OZI_LOG=", "f.plt", "OziExplorer Track Point File"},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(std::string(type.gps) + " " + job.option);
    access_test::TempDir home;
    const std::string out = home / job.file;
    const ProgramOutcome o = RunDemoJob(
        TypeRun(type, {"--igc", ShortFlight(home.path())}, {job.option + out, "/TIMEOUT=20", "/EXIT"}), home.path());
    // The job table gives these types no IGC track log: the command line is
    // refused ("Unsupported GPS for IGC track log download") before the
    // instrument is asked.
    const std::string gps = type.gps;
    if (std::string(job.option) == "/IGC_LOG=" && (gps == "TOPNAV" || gps == "GRAVITER")) {
      EXPECT_EQ(o.exitCode, 2) << o.err;
      EXPECT_NE(o.err.find("Unsupported GPS for IGC track log download"), std::string::npos) << o.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
    const auto text = ReadWholeFile(out);
    ASSERT_TRUE(text.has_value()) << o.err;
    EXPECT_NE(text->find(job.mark), std::string::npos);
    if (std::string(job.option) == "/IGC_LOG=") {
      if (exactFixes) {
        EXPECT_EQ(BRecords(*text), kFixes);
      } else {
        EXPECT_GE(BRecords(*text), kFixes);
      }
    }
  }
}

TEST(SentenceFamiliesProgram, EveryTrackLogJobSavesTheFlightOfEachType) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  for (const GpsType& type : kTypes) ExpectEveryTrackLogJob(type, true);
}

// One test a type: each runs its three jobs as processes.
class LoggerTypeProgram : public testing::TestWithParam<GpsType> {};

TEST_P(LoggerTypeProgram, EveryTrackLogJobSavesTheFlight) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  ExpectEveryTrackLogJob(GetParam(), std::string(GetParam().gps) != "ASCENT");
}

INSTANTIATE_TEST_SUITE_P(EachLoggerType, LoggerTypeProgram, testing::ValuesIn(kLoggerTypes),
                         [](const testing::TestParamInfo<GpsType>& info) { return std::string(info.param.gps); });

TEST(SentenceFamiliesProgram, WaypointDownloadsSaveTheInstrumentsWaypoints) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  const struct {
    const char* option;
    WaypointFileRead (*read)(std::string_view, const WaypointReadContext&);
  } jobs[] = {{"/RD_WPT=", &ReadOziWaypoints}, {"/RD_GEO_WPT=", &ReadGeoWaypoints}};
  for (const GpsType& type : kTypes) {
    // The Magellan receivers give no waypoints to an unattended job.
    if (std::string(type.gps) == "MAGELLAN") continue;
    for (const auto& job : jobs) {
      SCOPED_TRACE(std::string(type.gps) + " " + job.option);
      access_test::TempDir home;
      ASSERT_EQ(WriteFileReplacing(home / "unit.gpx", kGpx), 0);
      const std::string out = home / "down.wpt";
      const ProgramOutcome o =
          RunDemoJob(TypeRun(type, {type.waypoints, home / "unit.gpx"}, {job.option + out, "/EXIT"}), home.path());
      EXPECT_EQ(o.exitCode, 0) << o.err;
      EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
      const auto text = ReadWholeFile(out);
      ASSERT_TRUE(text.has_value()) << o.err;
      const WaypointFileRead read = job.read(*text, WaypointReadContext{});
      ASSERT_EQ(read.waypoints.size(), 2u) << *text;
      EXPECT_EQ(read.waypoints[0].Identifier(), "LAUNCH");
      EXPECT_NEAR(read.waypoints[1].latitude * 180.0 / 2147483648.0, -33.5, 2e-5);
      EXPECT_NEAR(read.waypoints[1].longitude * 180.0 / 2147483648.0, -70.25, 2e-5);
    }
  }
}

TEST(SentenceFamiliesProgram, WaypointUploadsReachTheInstrument) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  for (const GpsType& type : kTypes) {
    for (const char* option : {"/WR_WPT=", "/WR_WPT2="}) {
      SCOPED_TRACE(std::string(type.gps) + " " + option);
      access_test::TempDir home;
      ASSERT_EQ(WriteFileReplacing(home / "in.gpx", kGpx), 0);
      const std::string received = home / "received.gpx";
      const ProgramOutcome o = RunDemoJob(
          TypeRun(type, {"--received", received}, {option + (home / "in.gpx"), "/EXIT"}), home.path());
      EXPECT_EQ(o.exitCode, 0) << o.err;
      EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
      const std::string text = ReadWholeFile(received).value_or("");
      int n = 0;
      for (std::size_t at = 0; (at = text.find("<wpt", at)) != std::string::npos; ++at) ++n;
      EXPECT_EQ(n, 2) << text << o.err;
      EXPECT_NE(text.find("LOW FIELD"), std::string::npos) << text;
    }
  }
}

TEST(SentenceFamiliesProgram, TheFlightListOfEachTypeThatHasOne) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  for (const GpsType& type : kTypes) {
    const std::string gps = type.gps;
    if (gps == "DIGIFLYAIR" || gps == "MAGELLAN") continue;
    SCOPED_TRACE(gps);
    access_test::TempDir home;
    DemoRun run = TypeRun(type, {"--igc", kTri}, {"/FLIGHTLIST", "/EXIT"});
    run.keep = nullptr;
    const ProgramOutcome o = RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    ASSERT_EQ(o.messages.size(), 3u) << o.err;
    EXPECT_EQ(o.messages[0], "Transfer started");
    EXPECT_EQ(o.messages[1].rfind("Flightlist:\n2019.06.15,11:57:", 0), 0u) << o.messages[1];
    EXPECT_EQ(o.messages[1].back(), '\n');
    EXPECT_EQ(o.messages[2], "Transfer completed");
  }
}

TEST(SentenceFamiliesProgram, TheTypesWithoutAFlightListAreRefusedBeforeAnyInstrument) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  for (const char* gps : {"DIGIFLYAIR", "MAGELLAN"}) {
    SCOPED_TRACE(gps);
    access_test::TempDir home;
    Child cli(kCli, {std::string("/GPS=") + gps, "/PORT=/dev/null", "/FLIGHTLIST", "/NOTIFY=" + (home / "none.sock"),
                     "/EXIT"},
              {"XDG_CONFIG_HOME=" + home.path()});
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), 2);
    EXPECT_NE(cli.ReadErr().find("Unsupported GPS for flightlist download"), std::string::npos);
  }
}

}  // namespace
}  // namespace kx
