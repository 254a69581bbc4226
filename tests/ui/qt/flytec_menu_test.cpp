// The Flytec family's menu items in the window, each against the demo
// instrument: Read Wpts, Write Wpts in a name mode, CTR send and read, and
// Read all Flytec Tracks into one logbook.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "airspace/openair_reader.h"
#include "automation/verify_command.h"
#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// These tests run the Flytec menu items against a simulated instrument in a child process. The
// fixture writes the input files, starts the simulator on them and takes the device path from its
// first output line; each test then sets that path as the port. Downloads are checked in the
// window's list, uploads in the files the simulator leaves in its received folder. A download has
// to fill the list before anything can be selected and sent back.
const std::string kIgc = std::string(KESTRIX_TESTDATA_DIR) + "/igc/";

// Three waypoints whose descriptions differ from their names. LANDING occurs only as the
// description of LZ, which lets the upload test tell where the text came from.
constexpr const char* kGpx =
    "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>LAUNCH ABOVE THE VALLEY</desc></wpt>\n"
    "<wpt lat=\"46.6\" lon=\"7.95\"><ele>570</ele><name>LZ</name><desc>LANDING</desc></wpt>\n"
    "<wpt lat=\"46.65\" lon=\"8.0\"><ele>2100</ele><name>TP1</name><desc>RIDGE</desc></wpt></gpx>\n";

// One circle and one three-point polygon, so both kinds of outline make the trip to the instrument
// and back.
constexpr const char* kOpenAir =
    "AC CTR\nAN LOCARNO CTR\nAL GND\nAH 4500ft MSL\nV X=46:10:00 N 008:52:00 E\nDC 3\n"
    "AC R\nAN TRIANGLE\nAL 1500 ft AGL\nAH FL100\nDP 46:00:00 N 007:00:00 E\nDP 46:10:00 N 007:00:00 E\n"
    "DP 46:05:00 N 007:10:00 E\n";

// A file that can't be opened gives an empty string, so a caller can poll for a file that has yet
// to be written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class FlytecMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The input files must be on disk before the child starts, since their paths are handed to it
    // as arguments.
    WriteFile(home.Path("wpts.gpx"), kGpx);
    WriteFile(home.Path("air.txt"), kOpenAir);
    std::filesystem::create_directories(home.Path("received"));
    sim = std::make_unique<simtest::Child>(std::vector<std::string>{
        "flytec", "--igc", kIgc + "tri.igc", "--igc", kIgc + "zigzag.igc", "--waypoints", home.Path("wpts.gpx"),
        "--no-demo-waypoints", "--airspace", home.Path("air.txt"), "--received", home.Path("received")});
    device = simtest::Child::ReadLine(sim->out);
    // Searching backwards from position 0 can only match at the very start, so this tests for the
    // /dev/ prefix.
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  }
  // Goes through the menu action, so a missing or disabled item fails the test at once. It returns
  // true only when the busy flag is clear and no job is current.
  bool Run(Desktop& d, int command) {
    QAction* action = d.window.Action(command);
    if (!action || !action->isEnabled()) return false;
    action->trigger();
    return Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0 && !d.state.jobs.HasCurrentJob(); });
  }

  // Members are destroyed in reverse order, so the simulator goes before the temporary home that
  // holds its files.
  TempHome home;
  std::unique_ptr<simtest::Child> sim;
  std::string device;
};

TEST_F(FlytecMenus, WaypointsComeDownAndGoBackUpInTheChosenNameMode) {
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(Run(d, cmd::kReadWptsCompeo)) << person.All();
  // The job being over doesn't mean the list is filled yet, so the rows get a wait of their own.
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 3; }, 10000)) << person.All();
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewWaypoints);

  d.window.List()->selectAll();
  ASSERT_TRUE(Run(d, cmd::kSendWptsFlytecName)) << person.All();
  const std::string received = ReadFile(home.Path("received/waypoints.gpx"));
  EXPECT_EQ(Count(received, "<wpt"), 3) << received << person.All();
  // LANDING is no waypoint's name in kGpx, so finding it shows that the description of LZ was
  // sent.
  EXPECT_NE(received.find("LANDING"), std::string::npos) << received;
}

TEST_F(FlytecMenus, AirspacesGoUpAndComeBackFromTheInstrument) {
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  // The instrument's own airspaces first, into the CTR view.
  ASSERT_TRUE(Run(d, cmd::kReadCtrCompeo)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 2; }, 10000)) << person.All();
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewCtr);
  // The instrument's name field as it came, blanks kept.
  EXPECT_EQ(d.window.Model()->index(0, 0).data().toString().toStdString(), "LOCARNO CTR      ");

  // Then the selected ones back up.
  d.window.List()->selectAll();
  ASSERT_TRUE(Run(d, cmd::kSendCtrFlytec)) << person.All();
  const std::string received = ReadFile(home.Path("received/airspace.txt"));
  // The blank in the searched text matters: without it the AN inside TRIANGLE would be counted
  // too.
  EXPECT_EQ(Count(received, "AN "), 2) << received << person.All();
  EXPECT_NE(received.find("AN TRIANGLE"), std::string::npos) << received;
}

TEST_F(FlytecMenus, ReadAllFlytecTracksWritesOneLogbookThatVerifies) {
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  const std::string logbook = home.Path("all.kml");
  // The answer to the file question is queued first, because the question comes up while the
  // command runs.
  person.ChooseFile(logbook);
  ASSERT_TRUE(Run(d, cmd::kReadAllFlytecTracks)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return !ReadFile(logbook).empty(); }, 20000)) << person.All();
  EXPECT_TRUE(person.Saw("Save Volmark track", "File written")) << person.All();
  // The main track log is left as it was.
  EXPECT_TRUE(d.state.track.empty());
  // Takes both the output and the error text of the verify command, so neither mixes with the
  // test's own. The file vanishes when closed.
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(RunVerifyCommand({logbook}, out, out), kVerifyAllValid);
  std::fclose(out);
}

}  // namespace
}  // namespace kx::qt_test
