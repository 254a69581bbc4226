// The Garmin buttons and menu items in the window: "Garmin (RS232)" against
// the demo unit on a pseudo-terminal, "Garmin (USB)" and the USB items
// against the same unit behind the USB pipes, waypoints both ways,
// waypoints and airspaces sent as track logs, and the power-off option.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "devices/garmin/garmin_usb_sim.h"
#include "shell/command_table.h"
#include "sim/garmin_records.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// These tests run the Garmin buttons and menu items against a simulated unit, reached in two ways.
// For RS232 the unit is a child process whose uploads are read from a file and whose requests are
// read from its error output; for USB it is an object in the test itself, asked directly for what
// it received. Helpers trigger a button or menu action and wait for the job to end. Most steps
// build on the list left by the step before: a download or file fills it, everything is selected,
// and the selection is sent.
constexpr const char* kGpx =
    "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>LAUNCH ABOVE</desc></wpt>\n"
    "<wpt lat=\"46.6\" lon=\"7.95\"><ele>570</ele><name>LZ</name><desc>LANDING</desc></wpt></gpx>\n";

// A single airspace, so reading it gives one row and sending it gives one track.
constexpr const char* kOpenAir =
    "AC R\nAN TRIANGLE\nAL 1500 ft AGL\nAH FL100\nDP 46:00:00 N 007:00:00 E\nDP 46:10:00 N 007:00:00 E\n"
    "DP 46:05:00 N 007:10:00 E\n";

// Yields an empty string if the file can't be opened, which then shows up as a count of 0 in the
// checks.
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

// The first 200 fixes of a real flight.
std::string ShortFlight() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::string out;
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    // Only B lines reach the counter, because the tests before it fail for others. The 201st fix
    // ends the loop before it is added, leaving exactly 200 fixes and the lines between them.
    if (!line.empty() && line[0] == 'B' && ++fixes > 200) break;
    // G lines carry the IGC signature, which covers the whole flight and would not fit the
    // shortened one.
    if (!line.empty() && line[0] == 'G') continue;
    out += line + "\n";
  }
  return out;
}

// Both must hold: the busy flag is clear and no job is current.
bool Idle(Desktop& d) { return d.state.BusyFlag.load() == 0 && !d.state.jobs.HasCurrentJob(); }

// False means the item is missing, disabled or didn't finish in time. Callers wrap it in
// ASSERT_TRUE, since the next step needs the result of this one.
bool RunCommand(Desktop& d, int command) {
  QAction* action = d.window.Action(command);
  if (!action || !action->isEnabled()) return false;
  action->trigger();
  if (!Desktop::WaitUntil([&] { return Idle(d); })) return false;
  // The window shows a job's data a moment after the job ended; a
  // selection made before that would be lost with the list it was made in.
  QTest::qWait(300);
  return true;
}

// Finds the button by its exact visible text and returns false if there is none.
bool Click(Desktop& d, const char* text) {
  for (QPushButton* b : d.window.findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) {
      b->click();
      if (!Desktop::WaitUntil([&] { return Idle(d); })) return false;
      // The same pause as in RunCommand, for the same reason.
      QTest::qWait(300);
      return true;
    }
  }
  return false;
}

class GarminMenus : public ::testing::Test {
 protected:
  // Written afresh for each test. The serial unit is started separately, because the USB test has
  // no use for it.
  void SetUp() override {
    WriteFile(home.Path("flight.igc"), ShortFlight());
    WriteFile(home.Path("wpts.gpx"), kGpx);
    WriteFile(home.Path("air.txt"), kOpenAir);
  }
  // The serial unit, its requests logged on its standard error.
  void StartSerialUnit() {
    // The verbose switch matters: the power-off checks look for their words in the unit's log.
    sim = std::make_unique<simtest::Child>(std::vector<std::string>{
        "garmin", "--verbose", "--igc", home.Path("flight.igc"), "--waypoints", home.Path("wpts.gpx"),
        "--no-demo-waypoints", "--received", home.Path("received.gpx")});
    device = simtest::Child::ReadLine(sim->out);
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  }
  // Reads until a read comes back empty and adds the lines to the log member. Each call returns
  // everything gathered so far, so it can be polled without losing lines taken by an earlier call.
  std::string SimLog() {
    for (std::string line; !(line = simtest::Child::ReadLine(sim->err, 300)).empty();) log += line + "\n";
    return log;
  }

  // Declared before the simulator and so destroyed after it, which keeps the files in place while
  // the child exists.
  TempHome home;
  std::unique_ptr<simtest::Child> sim;
  std::string device;
  std::string log;
};

TEST_F(GarminMenus, TheRs232ButtonDownloadsAndTheMenusSendBack) {
  StartSerialUnit();
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(Click(d, "Garmin (RS232)")) << person.All();
  // 200 is the number of fixes ShortFlight keeps.
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 200; }, 20000)) << person.All();
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewTracklog);

  ASSERT_TRUE(RunCommand(d, cmd::kReadWptsGarmin)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 2; }, 10000)) << person.All();
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewWaypoints);
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kSendWptsGarmin)) << person.All();
  std::string received = ReadFile(home.Path("received.gpx"));
  EXPECT_EQ(Count(received, "<wpt"), 2) << received << person.All();

  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kGarminWptsAsLog)) << person.All();
  // Read again, because the previous text dates from before this upload.
  received = ReadFile(home.Path("received.gpx"));
  EXPECT_EQ(Count(received, "<trk>"), 1) << received << person.All();
  // The line break and the segment tag tie the name to a track. A plain waypoint called LAUNCH
  // would not match.
  EXPECT_NE(received.find("<name>LAUNCH</name>\n    <trkseg>"), std::string::npos) << received;
  // One waypoint upload has been made by now without a power-off. This call also collects the log
  // up to here, so a later match must come from the next upload.
  EXPECT_EQ(SimLog().find("power off"), std::string::npos) << log;

  // The option switches the unit off after a waypoint upload.
  ASSERT_TRUE(RunCommand(d, cmd::kGarminPowerOff));
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kSendWptsGarmin)) << person.All();
  // The log comes from another process and may lag behind the job, so it is polled.
  EXPECT_TRUE(Desktop::WaitUntil([&] { return SimLog().find("power off") != std::string::npos; }, 5000)) << log;
}

TEST_F(GarminMenus, AirspacesGoToTheUnitAsTrackLogs) {
  StartSerialUnit();
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  // Reading the airspace file asks for its name, so the answer is queued before the command.
  person.ChooseFile(home.Path("air.txt"));
  ASSERT_TRUE(RunCommand(d, cmd::kReadCtrFile)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 1; }, 5000)) << person.All();
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kSendCtrGarmin)) << person.All();
  const std::string received = ReadFile(home.Path("received.gpx"));
  EXPECT_EQ(Count(received, "<trk>"), 1) << received << person.All();
  // The airspace's name from the file has become the name of the track.
  EXPECT_NE(received.find("<name>TRIANGLE</name>"), std::string::npos) << received;
}

TEST_F(GarminMenus, TheUsbButtonAndItemsTalkToAUnitOnTheUsbPipes) {
  sim::GarminUnit unit;
  unit.tracks = {sim::ReadIgcTrack(ShortFlight(), "flight", "FLIGHT")};
  // One waypoint here, against two for the serial unit, so one row is expected.
  unit.waypoints = {{"LAUNCH", "TAKE OFF", 46.5, 7.9, 1580}};
  // Shared with the device source, so the test can still ask the unit what arrived after the jobs
  // have used it.
  auto usb = std::make_shared<sim::GarminUsbUnit>(unit, sim::GarminUsbConfig{});
  Person person;
  Desktop d;
  // Has to be in place before the button is clicked, as the job takes its USB device from this
  // source.
  d.state.jobs.SetUsbDeviceSource(std::make_shared<garmin_test::SimUsbSource>(usb));
  ASSERT_TRUE(Click(d, "Garmin (USB)")) << person.All();
  // On failure the message adds the row count, the unit's first error, the status line and the job
  // state, which help tell a failed transfer from a list that wasn't filled.
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 200; }, 20000))
      << person.All() << d.window.Model()->rowCount() << " rows; " << (usb->Errors().empty() ? "" : usb->Errors()[0])
      << d.window.findChild<QLabel*>("StatusLine")->text().toStdString() << " track " << d.state.track.count()
      << " failed " << d.state.LastJobFailed.load() << " view " << d.window.Model()->ViewMode();

  ASSERT_TRUE(RunCommand(d, cmd::kReadWptsGarminUsb)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 1; }, 10000)) << person.All();
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kSendWptsGarminUsb)) << person.All();
  // Stops the test on a wrong count, so the index below stays within the list.
  ASSERT_EQ(usb->ReceivedWaypoints().size(), 1u) << person.All();
  EXPECT_EQ(usb->ReceivedWaypoints()[0].id, "LAUNCH");
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kGarminWptsAsLogUsb)) << person.All();
  ASSERT_EQ(usb->ReceivedTracks().size(), 1u) << person.All();
  // As over RS232, the track made from waypoints is named after the first one.
  EXPECT_EQ(usb->ReceivedTracks()[0].name, "LAUNCH");

  person.ChooseFile(home.Path("air.txt"));
  ASSERT_TRUE(RunCommand(d, cmd::kReadCtrFile)) << person.All();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() == 1; }, 5000)) << person.All();
  d.window.List()->selectAll();
  ASSERT_TRUE(RunCommand(d, cmd::kSendCtrGarminUsb)) << person.All();
  // The unit adds to its list of tracks: entry 0 is the waypoint log from before, entry 1 the
  // airspace.
  ASSERT_EQ(usb->ReceivedTracks().size(), 2u) << person.All();
  EXPECT_EQ(usb->ReceivedTracks()[1].name, "TRIANGLE");
}

}  // namespace
}  // namespace kx::qt_test
