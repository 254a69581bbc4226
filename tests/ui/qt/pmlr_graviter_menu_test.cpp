// The MLR, LogIt and Graviter items in the window, each against its demo
// instrument on a pseudo-terminal: the "MLR types" button and the Logs
// items download a flight, the LogIt submenu's name dialog, product data
// and erase (with its question) reach the logger, and the Top Navigator's
// UTC offset dialog stores what was chosen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// Runs menu items and quick buttons of a live window against a simulated logger and checks the
// list, the state and what the simulator logs. The fixture writes a shortened flight, and Start
// launches the simulator and takes its port, which a test copies into the settings before its
// first command. RunCommand and Click end in Settle, so a test goes on once the job is over, and
// RowsShown then waits for the list. This count is shared by ShortFlight and the row checks.
constexpr int kFixes = 150;

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a simulator opens it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The first fixes of a real flight.
std::string ShortFlight() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::string out;
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    // Only 'B' lines raise the counter, and the 151st ends the loop before it is added. The result
    // has the header lines and exactly 150 fixes.
    if (!line.empty() && line[0] == 'B' && ++fixes > kFixes) break;
    out += line + "\n";
  }
  return out;
}

bool Idle(Desktop& d) { return d.state.BusyFlag.load() == 0 && !d.state.jobs.HasCurrentJob(); }

// Idle comes a little before the list is filled, so the event loop is served for another 300 ms.
// False means the job did not end in time.
bool Settle(Desktop& d) {
  if (!Desktop::WaitUntil([&] { return Idle(d); })) return false;
  QTest::qWait(300);
  return true;
}

// True says that the command ran and the window is idle again, not that the command succeeded;
// callers check its effect themselves.
bool RunCommand(Desktop& d, int command) {
  QAction* action = d.window.Action(command);
  if (!action || !action->isEnabled()) return false;
  action->trigger();
  return Settle(d);
}

bool Click(Desktop& d, const char* text) {
  for (QPushButton* b : d.window.findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) {
      b->click();
      return Settle(d);
    }
  }
  return false;
}

bool RowsShown(Desktop& d, int rows, int view) {
  return Desktop::WaitUntil(
      [&] { return d.window.Model()->rowCount() == rows && d.window.Model()->ViewMode() == view; }, 20000);
}

// The closure keeps the pointer and not the characters, so the name has to outlive the dialog, as
// a string literal does.
Person::DialogAnswer TypeName(const char* name) {
  return [name](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Name")->setText(name);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
}

class PmlrGraviterMenus : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(home.Path("flight.igc"), ShortFlight()); }
  void Start(std::vector<std::string> args) {
    sim = std::make_unique<simtest::Child>(std::move(args));
    device = simtest::Child::ReadLine(sim->out);
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  }
  // Reads on until a read gives nothing and adds to what was read before. A search therefore
  // covers everything since the simulator started, which the checks that something was not sent
  // rely on.
  std::string SimLog() {
    for (std::string line; !(line = simtest::Child::ReadLine(sim->err, 300)).empty();) log += line + "\n";
    return log;
  }
  bool Logged(const std::string& what, int ms = 5000) {
    return Desktop::WaitUntil([&] { return SimLog().find(what) != std::string::npos; }, ms);
  }

  // Declared first and so destroyed last: the simulator is gone before the folder with its flight
  // file is removed.
  TempHome home;
  std::unique_ptr<simtest::Child> sim;
  std::string device;
  std::string log;
};

TEST_F(PmlrGraviterMenus, MlrTypesButtonAndTheGraviterItemReadTheFlight) {
  Start({"mlr", "--igc", home.Path("flight.igc")});
  {
    Person person;
    Desktop d;
    d.state.settings.PortName = device;
    ASSERT_TRUE(Click(d, "MLR types")) << person.All();
    ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
    EXPECT_EQ(d.state.source.protocol, kProtocolMlr);
  }
  // The first simulator is ended explicitly, because Start builds the new one before the
  // assignment would release the old.
  sim.reset();
  Start({"graviter", "--igc", home.Path("flight.igc")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(RunCommand(d, cmd::kReadGraviter)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();
  EXPECT_EQ(d.state.source.protocol, kProtocolGraviter);
}

TEST_F(PmlrGraviterMenus, LogItItemsReadWriteTheNameShowTheDataAndEraseOnlyOnYes) {
  Start({"logit", "--verbose", "--igc", home.Path("flight.igc")});
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  ASSERT_TRUE(RunCommand(d, cmd::kReadLogIt57600)) << person.All();
  ASSERT_TRUE(RowsShown(d, kFixes, kViewTracklog)) << person.All();

  // A name of blanks is as Cancel: nothing is sent.
  person.Handle("Write GPS name", TypeName("    "));
  ASSERT_TRUE(RunCommand(d, cmd::kLogItWriteName)) << person.All();
  EXPECT_TRUE(person.Saw("Write GPS name", "")) << person.All();
  person.Handle("Write GPS name", TypeName("  Anna B "));
  ASSERT_TRUE(RunCommand(d, cmd::kLogItWriteName)) << person.All();
  // The blanks around the typed name are gone, and "Anna B" is filled up with three blanks to nine
  // characters.
  EXPECT_TRUE(Logged("$PMLR,IDGPS,01,Anna B   ,       *00")) << log;
  EXPECT_EQ(SimLog().find("IDGPS,01,    "), std::string::npos) << log;

  ASSERT_TRUE(RunCommand(d, cmd::kLogItReadData)) << person.All();
  EXPECT_TRUE(Desktop::WaitUntil([&] {
    for (const auto& s : person.SeenSoFar())
      if (s.caption == "Product Data" && s.text.find("User name: Anna B") != std::string::npos) return true;
    return false;
  })) << person.All();

  // Left without an answer, Person would press the accepting button and the erase would go ahead.
  person.Click("No");
  ASSERT_TRUE(RunCommand(d, cmd::kLogItErase)) << person.All();
  EXPECT_TRUE(person.Saw("Erase Track Log(s)", "Are you sure ?")) << person.All();
  EXPECT_FALSE(d.state.jobs.HasCurrentJob());
  EXPECT_EQ(SimLog().find("PMLR,99,00"), std::string::npos) << log;
  person.Click("Yes");
  ASSERT_TRUE(RunCommand(d, cmd::kLogItErase)) << person.All();
  EXPECT_TRUE(Logged("PMLR,99,00,02B5")) << log;
}

TEST_F(PmlrGraviterMenus, TheUtcOffsetDialogStoresTheChoiceAndOpensOnIt) {
  Person person;
  Desktop d;
  d.state.settings.UtcOffsetForTN = 7200;
  std::string opened;
  person.Handle("Set UTC offset for TN", [&opened](QDialog& dialog) {
    auto* hours = dialog.findChild<QComboBox*>("Hours");
    auto* minutes = dialog.findChild<QComboBox*>("Minutes");
    opened = hours->currentText().toStdString() + ":" + minutes->currentText().toStdString();
    hours->setCurrentText("-3");
    minutes->setCurrentText("30");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(RunCommand(d, cmd::kTopNavUtcOffset)) << person.All();
  EXPECT_EQ(opened, "2:0");
  // The minutes take the sign of the hours: -3 and 30 give -(10800 + 1800) = -12600 seconds, not
  // -9000.
  EXPECT_EQ(d.state.settings.UtcOffsetForTN, -12600);

  person.Handle("Set UTC offset for TN", [&opened](QDialog& dialog) {
    opened = dialog.findChild<QComboBox*>("Hours")->currentText().toStdString() + ":" +
             dialog.findChild<QComboBox*>("Minutes")->currentText().toStdString();
    // A changed hour followed by Cancel shows that the choice is dropped and not stored while it
    // is being made.
    dialog.findChild<QComboBox*>("Hours")->setCurrentText("5");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
  ASSERT_TRUE(RunCommand(d, cmd::kTopNavUtcOffset)) << person.All();
  EXPECT_EQ(opened, "-3:30");
  EXPECT_EQ(d.state.settings.UtcOffsetForTN, -12600) << "Cancel keeps the stored value";
}

}  // namespace
}  // namespace kx
