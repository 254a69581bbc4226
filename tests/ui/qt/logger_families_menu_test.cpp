// The downloads of the instruments that push their log or keep it in
// memory, started from the window against their demo instruments: the
// "XC Trainer (MXP)" button, the XC Trainer and Top Navigator items, Read
// DSX and Read Ascent, and the Ascent's erase read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>

#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

const std::string kFlight = std::string(KESTRIX_SOURCE_DIR) + "/demo/flight.igc";

bool Idle(Desktop& d) { return d.state.BusyFlag.load() == 0 && !d.state.jobs.HasCurrentJob(); }

// Starts a command by its quick button when it has one, else by its menu
// item, and waits for the job to end.
bool Start(Desktop& d, int command, const char* button) {
  if (button) {
    for (QPushButton* b : d.window.findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(button)) b->click();
    }
  } else {
    QAction* action = d.window.Action(command);
    if (!action || !action->isEnabled()) return false;
    action->trigger();
  }
  return Desktop::WaitUntil([&] { return Idle(d); });
}

TEST(LoggerFamilyMenus, EachDownloadLandsInTheTrackLog) {
  const struct {
    const char* what;
    int command;
    const char* button;
    std::vector<std::string> sim;
  } cases[] = {
      {"XC Trainer (MXP)", cmd::kReadXcTrainerMxp, "XC Trainer (MXP)",
       {"xctrainer", "--mxp", "--push-after", "0.5", "--igc", kFlight}},
      {"Read DSX", cmd::kReadDsx, nullptr, {"dsx", "--igc", kFlight}},
      {"Read Ascent", cmd::kReadAscent, nullptr, {"ascent", "--igc", kFlight}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    simtest::Child sim(c.sim);
    const std::string device = simtest::Child::ReadLine(sim.out);
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    Person person;
    Desktop d;
    d.state.settings.PortName = device;
    ASSERT_TRUE(Start(d, c.command, c.button)) << person.All();
    ASSERT_TRUE(Desktop::WaitUntil([&] { return d.window.Model()->rowCount() > 100; }, 20000)) << person.All();
    EXPECT_EQ(d.window.Model()->ViewMode(), kViewTracklog);
    EXPECT_EQ(d.window.Model()->rowCount(), static_cast<int>(d.state.track.count()));
  }
}

TEST(LoggerFamilyMenus, TheAscentEraseAsksFirstAndLeavesAnEmptyMemory) {
  TempHome home;
  simtest::Child sim({"ascent", "--igc", kFlight});
  const std::string device = simtest::Child::ReadLine(sim.out);
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  person.Click("Yes");
  ASSERT_TRUE(Start(d, cmd::kAscentErase, nullptr)) << person.All();
  EXPECT_TRUE(person.Saw("Erase Track Log(s)", "Are you sure ?")) << person.All();
  // What is left to read is nothing.
  ASSERT_TRUE(Start(d, cmd::kReadAscent, nullptr)) << person.All();
  EXPECT_TRUE(d.state.track.empty());
  EXPECT_EQ(d.window.Model()->rowCount(), 0);
}

}  // namespace
}  // namespace kx::qt_test
