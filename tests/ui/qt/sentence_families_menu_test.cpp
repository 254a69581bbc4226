// The Flymaster, IQ Basic, Digifly and Magellan items in the window, each
// against its demo instrument on a pseudo-terminal: the quick buttons and
// the Logs items download a flight, the Read Wpts and Write Wpts items
// bring waypoints down and send them back, and the Flymaster submenu's
// dialogs and power-off option reach the instrument.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// Takes flights and waypoints from simulated instruments through the window's buttons and menu
// items, and sends waypoints and settings back. A test starts its simulator on files the fixture
// wrote, copies the port into the settings, and runs commands that return once the window has
// settled. What comes down is checked in the list and the state; what goes up is checked in the
// file the simulator keeps, which is polled because it may be written after the job ends. This
// count is shared by ShortFlight and the row checks.
constexpr int kFixes = 200;

// Two waypoints, which is where the row count of 2 comes from in the tests that load this file
// into the simulator.
constexpr const char* kGpx =
    "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>LAUNCH ABOVE</desc></wpt>\n"
    "<wpt lat=\"46.6\" lon=\"7.95\"><ele>570</ele><name>LZ</name><desc>LANDING</desc></wpt></gpx>\n";

// A file that does not exist yet reads as an empty string, so a wait can poll for it before the
// simulator has created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Counts "<wpt" to get the waypoints in a GPX text and "\n" to get the lines of a settings file.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first fixes of a real flight.
std::string ShortFlight() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::string out;
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    // The counter moves only on 'B' lines, and the 201st stops the loop before it is added, which
    // leaves the headers and 200 fixes.
    if (!line.empty() && line[0] == 'B' && ++fixes > kFixes) break;
    out += line + "\n";
  }
  return out;
}

bool Idle(Desktop& d) { return d.state.BusyFlag.load() == 0 && !d.state.jobs.HasCurrentJob(); }

// After a job the window shows its data a moment later; a selection made
// before that would be lost with the list it was made in.
bool Settle(Desktop& d) {
  if (!Desktop::WaitUntil([&] { return Idle(d); })) return false;
  QTest::qWait(300);
  return true;
}

// False means the item is missing or greyed out, or the job did not end in time. True does not say
// that the instrument accepted the command.
bool RunCommand(Desktop& d, int command) {
  QAction* action = d.window.Action(command);
  if (!action || !action->isEnabled()) return false;
  action->trigger();
  return Settle(d);
}

// The label has to match exactly, and the first such button is pressed. No match gives false, so a
// renamed button fails the test.
bool Click(Desktop& d, const char* text) {
  for (QPushButton* b : d.window.findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) {
      b->click();
      return Settle(d);
    }
  }
  return false;
}

// Rows and view must be right at the same moment, since a count alone could come from the list of
// another view.
bool RowsShown(Desktop& d, int rows, int view) {
  return Desktop::WaitUntil(
      [&] { return d.window.Model()->rowCount() == rows && d.window.Model()->ViewMode() == view; }, 20000);
}

// Fills a dialog's fields by object name and presses OK.
Person::DialogAnswer Type(std::vector<std::pair<const char*, const char*>> fields) {
  // The list of fields is copied into the closure, which runs after Type has returned. Each name
  // must be that of a line edit in the dialog, and fields not listed keep what the dialog put
  // there.
  return [fields](QDialog& dialog) {
    for (const auto& [name, text] : fields) dialog.findChild<QLineEdit*>(name)->setText(text);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
}

class SentenceFamilyMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(home.Path("flight.igc"), ShortFlight());
    WriteFile(home.Path("wpts.gpx"), kGpx);
  }
  void Start(std::vector<std::string> args) {
    // Assigning a new child ends the one before, and the first line it prints is the port to use.
    sim = std::make_unique<simtest::Child>(std::move(args));
    device = simtest::Child::ReadLine(sim->out);
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  }
  std::string SimLog() {
    // The lines are added to those of earlier calls, so a search sees the whole run. That matters
    // for the check that no power-off was sent.
    for (std::string line; !(line = simtest::Child::ReadLine(sim->err, 300)).empty();) log += line + "\n";
    return log;
  }
  // Reads the instrument's waypoints, shows them, and sends them all back
  // with the upload item: received is where the instrument keeps them.
  void WaypointsBothWays(Desktop& d, Person& person, int read, int send, int rows, const std::string& received,
                         int afterUpload) {
    ASSERT_TRUE(RunCommand(d, read)) << person.All();
    // The rows must be there before selectAll, because the upload sends the selected rows and a
    // selection in a list about to be refilled would be lost.
    ASSERT_TRUE(RowsShown(d, rows, kViewWaypoints)) << person.All() << d.window.Model()->rowCount();
    d.window.List()->selectAll();
    ASSERT_TRUE(RunCommand(d, send)) << person.All();
    // The count must match exactly, so waypoints sent twice fail as surely as lost ones. The
    // simulator may write the file after the job ends, hence the wait.
    EXPECT_TRUE(Desktop::WaitUntil([&] { return Count(ReadFile(received), "<wpt") == afterUpload; }, 10000))
        << ReadFile(received) << person.All();
  }

  TempHome home;
  std::unique_ptr<simtest::Child> sim;
  std::string device;
  std::string log;
};

TEST_F(SentenceFamilyMenus, FlymasterButtonReadsTheFlightAndTheOptionPowersTheInstrumentOff) {
  Start({"flymaster", "--verbose", "--igc", home.Path("flight.igc"), "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(Click(d, "Flymaster")) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  EXPECT_EQ(d.state.source.DeviceModel, "Flymaster");
  // Checked after a full download with the option off, so that the same text found at the end can
  // only come from the second download.
  EXPECT_EQ(SimLog().find("PFMOFF"), std::string::npos) << log;

  QAction* option = d.window.Action(cmd::kFlymasterPwrOff);
  ASSERT_TRUE(option && option->isCheckable());
  EXPECT_FALSE(option->isChecked());
  // Triggering a checkable item toggles it. The tick and the stored setting are checked separately
  // because the one could change without the other.
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterPwrOff));
  EXPECT_TRUE(option->isChecked());
  EXPECT_EQ(d.state.settings.FlymasterPwrOff, 1);
  person.Click("OK");  // the flight not saved yet may go
  // The first flight was not saved, so this read asks before replacing it. The question is
  // answered while the command runs, and the download goes on after it.
  ASSERT_TRUE(RunCommand(d, cmd::kReadFlymaster)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  EXPECT_TRUE(person.Saw("Unsaved track log", "Continue without saving current track log ?")) << person.All();
  EXPECT_TRUE(Desktop::WaitUntil([&] { return SimLog().find("PFMOFF") != std::string::npos; }, 5000)) << log;
}

TEST_F(SentenceFamilyMenus, FlymasterWaypointsComeDownAndGoBackUp) {
  Start({"flymaster", "--igc", home.Path("flight.igc"), "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  // The demo instrument's three waypoints.
  WaypointsBothWays(d, person, cmd::kReadWptsFlymaster, cmd::kSendWptsFlymasterIdName, 3, home.Path("received.gpx"),
                    3);
  // ID+Name: the identifier, a blank and the name, in the 16 characters sent.
  EXPECT_NE(ReadFile(home.Path("received.gpx")).find("<name>LANDIN Landing f</name>"), std::string::npos)
      << ReadFile(home.Path("received.gpx"));
}

TEST_F(SentenceFamilyMenus, FlymasterDialogsCheckWhatIsTypedAndWriteIt) {
  Start({"flymaster", "--igc", home.Path("flight.igc"), "--received", home.Path("received.gpx")});
  // The simulator keeps the settings it receives in a file of their own next to the waypoints, one
  // sentence to a line.
  const std::string settings = home.Path("received.gpx.settings");
  Person person;
  Desktop d;
  d.state.settings.PortName = device;

  person.Handle("Set Flymaster Name", Type({{"PilotName", "Anna Berg"}, {"CompNumber", "42"}, {"GliderBrand", "Ozone"}}));
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterWriteName)) << person.All();
  EXPECT_TRUE(Desktop::WaitUntil([&] { return ReadFile(settings) == "PFMPLT,Anna Berg,42,Ozone,,\n"; }, 10000))
      << ReadFile(settings) << person.All();

  // Too high first: the box, and the dialog stays open for the next try.
  person.Handle("Set Flymaster altitude alarm", Type({{"Altitude", "11001"}}));
  // Both answers carry the same title and are used in order. Person gives the second to the same
  // dialog once the box over it has closed: 11001 is refused and 11000, one lower, is the highest
  // value shown to pass.
  person.Handle("Set Flymaster altitude alarm", Type({{"Altitude", "11000"}}));
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterAltitudeAlarm)) << person.All();
  EXPECT_TRUE(person.Saw("Set Flymaster data", "Altitude too high")) << person.All();
  // The whole file is compared, so the earlier name line must still stand in front and the refused
  // 11001 must have left no line.
  EXPECT_TRUE(Desktop::WaitUntil(
      [&] { return ReadFile(settings) == "PFMPLT,Anna Berg,42,Ozone,,\nPFMALT,11000,\n"; }, 10000))
      << ReadFile(settings) << person.All();

  // An altitude of 0 closes the dialog as Cancel does: nothing is sent.
  person.Handle("Set Flymaster altitude alarm", Type({{"Altitude", "0"}}));
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterAltitudeAlarm)) << person.All();
  EXPECT_FALSE(d.state.jobs.HasCurrentJob());

  // The IDs are for the B1 NAV only: this F1 says so through the job.
  person.Handle("Set Flymaster IDs", Type({{"PilotName", "Anna Berg"}, {"CompId", "12"}, {"CivlId", "1234"}}));
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterWriteIds)) << person.All();
  EXPECT_TRUE(Desktop::WaitUntil([&] { return person.Saw("Set pilot data", "Command available for B1 NAV only"); },
                                 10000))
      << person.All();
  // Two line ends are the name and the altitude from before, so neither the altitude of 0 nor the
  // refused IDs added anything.
  EXPECT_EQ(Count(ReadFile(settings), "\n"), 2) << ReadFile(settings);
}

TEST_F(SentenceFamilyMenus, FlymasterIdsReachAB1Nav) {
  Start({"flymaster", "--model", "B1NAV", "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  person.Handle("Set Flymaster IDs", Type({{"PilotName", "Anna*"}}));
  // The second try fills in all three fields, as the first one typed only a pilot name.
  person.Handle("Set Flymaster IDs", Type({{"PilotName", "Anna Berg"}, {"CompId", "12"}, {"CivlId", "1234"}}));
  ASSERT_TRUE(RunCommand(d, cmd::kFlymasterWriteIds)) << person.All();
  EXPECT_TRUE(person.Saw("Set Flymaster IDs", "Pilot name contains '*'")) << person.All();
  // A single line in the file shows that the refused name was not sent. The two numbers come
  // before the pilot name, unlike the order in which the fields are filled.
  EXPECT_TRUE(Desktop::WaitUntil(
      [&] { return ReadFile(home.Path("received.gpx.settings")) == "PFMIDS,12,1234,Anna Berg\n"; }, 10000))
      << ReadFile(home.Path("received.gpx.settings")) << person.All();
}

TEST_F(SentenceFamilyMenus, IqBasicItemsReadTheFlightAndWaypointsAndSendThemBack) {
  // Without the simulator's own waypoints only the two from the GPX file are held, so the number
  // of rows is known.
  Start({"iqbasic", "--igc", home.Path("flight.igc"), "--waypoints", home.Path("wpts.gpx"), "--no-demo-waypoints",
         "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(RunCommand(d, cmd::kReadIqBasic)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  WaypointsBothWays(d, person, cmd::kReadWptsIqBasic, cmd::kSendWptsIqBasicName, 2, home.Path("received.gpx"), 2);
}

TEST_F(SentenceFamilyMenus, DigiflyAirButtonAndItemsReachTheUserArea) {
  Start({"digifly", "--igc", home.Path("flight.igc"), "--waypoints", home.Path("wpts.gpx"), "--received",
         home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(Click(d, "Digifly Air")) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  // The model name is stored without the blank that the button's label has.
  EXPECT_EQ(d.state.source.DeviceModel, "DigiflyAir");
  // The two sent come in front of the two the instrument held.
  WaypointsBothWays(d, person, cmd::kReadWptsDigiflyUser, cmd::kSendWptsDigiflyUser, 2, home.Path("received.gpx"),
                    4);
}

TEST_F(SentenceFamilyMenus, LeonardoProItemsReachTheCompetitionArea) {
  Start({"digifly", "--leonardo", "--igc", home.Path("flight.igc"), "--comp-waypoints", home.Path("wpts.gpx"),
         "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(RunCommand(d, cmd::kReadLeonardoNew)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  EXPECT_EQ(d.state.source.DeviceModel, "LeonardoPro");
  // The area starts with two waypoints from the file and the upload adds the same two again, which
  // makes four. Starting them with the option for the competition area shows that the items read
  // from there.
  WaypointsBothWays(d, person, cmd::kReadWptsLeonardoComp, cmd::kSendWptsLeonardoComp, 2, home.Path("received.gpx"),
                    4);
}

TEST_F(SentenceFamilyMenus, MagellanItemsReadTheFlightAndWaypointsAndSendThemBack) {
  Start({"magellan", "--igc", home.Path("flight.igc"), "--waypoints", home.Path("wpts.gpx"), "--no-demo-waypoints",
         "--received", home.Path("received.gpx")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(RunCommand(d, cmd::kReadMagellan)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  EXPECT_EQ(d.state.source.DeviceModel, "Magellan");
  // Two are read and two are in the file after the upload, unlike the Digifly instruments, where
  // the count grows to four.
  WaypointsBothWays(d, person, cmd::kReadWptsMagellan, cmd::kSendWptsMagellan, 2, home.Path("received.gpx"), 2);
}

}  // namespace
}  // namespace kx::qt_test
