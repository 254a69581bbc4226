// The owner name, UTC offset and DSX pilot data dialogs without their
// widgets: what OK makes of what was typed, where the lists open, which
// writes the pilot data leads to, and the jobs the starters run (a
// recording routine where the family's routine is missing, the simulated
// Graviter where it is there).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "access/job_control.h"
#include "devices/device_test_support.h"
#include "devices/graviter/graviter_test_support.h"
#include "shell/command_table.h"
#include "shell/desktop_commands.h"
#include "shell/desktop_test_support.h"
#include "shell/dlgdev_instruments.h"
#include "state/app_state.h"

namespace kx {
namespace {

using device_test::DeviceRig;

struct Seen {
  int accessType;
  int protocolId;
  std::string pilotName;
};
// Guards the list below, which the routine fills during a job and the tests empty from outside.
// Both are globals because a routine is a plain function with no object to keep them in.
std::mutex seenMutex;
std::vector<Seen> seen;

// Stands in for a settings routine. It copies what the tests compare before it lets go of the job,
// then clears the busy flag, which the tests expect to find at 0 afterwards.
int Recording(AccessJob& job) {
  std::lock_guard lock(seenMutex);
  seen.push_back({job.accessType, job.protocolId, job.instrumentSettings.pilotName});
  // The settings routines end their jobs themselves.
  ReleaseAccessJob(job);
  ClearBusyFlag(job);
  return 0;
}

const JobTable& RecordingTable() {
  static const JobTable table = [] {
    JobTable t{};
    for (auto& row : t) row.fill(Recording);
    return t;
  }();
  return table;
}

// Hands over the recorded jobs and leaves none behind. Tests also call it first, to drop what an
// earlier test left.
std::vector<Seen> TakeSeen() {
  std::lock_guard lock(seenMutex);
  std::vector<Seen> s = std::move(seen);
  // A moved-from vector is valid but not promised to be empty, so it is cleared explicitly.
  seen.clear();
  return s;
}

TEST(GpsNameDialog, OkTrimsAndPadsTheNameAndAnEmptyOneCountsAsCancel) {
  const GpsNameDialog* logIt = FindGpsNameDialog(cmd::kLogItWriteName);
  ASSERT_NE(logIt, nullptr);
  EXPECT_EQ(logIt->protocolId, kProtocolLogIt);
  EXPECT_EQ(FindGpsNameDialog(cmd::kDsxWritePilotData), nullptr);
  const GpsNameDialog& graviter = GraviterNameDialog();
  EXPECT_EQ(graviter.protocolId, kProtocolGraviter);
  const struct {
    const GpsNameDialog* dialog;
    const char* typed;
    // The name as sent, padded with blanks to the dialog's width: nine characters for the LogIt,
    // twenty for the Graviter.
    const char* name;  // nullptr: as Cancel
  } cases[] = {
      {logIt, "Anna", "Anna     "},
      {logIt, " Jo Pilo ", "Jo Pilo  "},
      // Blanks count against the field's length, as typed.
      {logIt, "  Jo Pilot ", "Jo Pilo  "},
      // The field takes nine characters; what it keeps is trimmed after.
      {logIt, "Anna Maria Berg", "Anna Mari"},
      {logIt, "Anna     Berg", "Anna     "},
      {logIt, "", nullptr},
      {logIt, "         ", nullptr},
      {&graviter, "ABC", "ABC                 "},
      {&graviter, " Anna Berg from Thun and more", "Anna Berg from Thun "},
      {&graviter, "   ", nullptr},
  };
  // The order is cut, trim, pad. "  Jo Pilot " is cut to "  Jo Pilo", trimmed to "Jo Pilo" and
  // padded with two blanks. Trimming first would have kept the final "t".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<std::string> name = ReadGpsNameForm(*c.dialog, c.typed);
    if (!c.name) {
      EXPECT_FALSE(name);
      continue;
    }
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, c.name);
    // Whatever was typed, an accepted name fills its field exactly.
    EXPECT_EQ(name->size(), static_cast<std::size_t>(c.dialog->width));
  }
}

TEST(GpsNameDialog, TheWriteIsRefusedWhileAJobRunsAndOtherwiseCarriesTheName) {
  TakeSeen();
  DeviceRig rig("COM9", 1);
  rig.state.jobs.SetJobTable(&RecordingTable());
  const GpsNameDialog& logIt = *FindGpsNameDialog(cmd::kLogItWriteName);
  rig.state.BusyFlag = 1;
  // Asked before the dialog opens, and again by the start below, so the expected text holds the
  // same refusal twice.
  EXPECT_EQ(RequireGpsNameDialog(rig.state), -1);
  EXPECT_EQ(StartGpsNameWrite(rig.state, logIt, "Anna     "), -1);
  EXPECT_EQ(rig.Errors(), "Write owner name: Busy GPS driver | Write owner name: Busy GPS driver");
  EXPECT_TRUE(TakeSeen().empty());

  rig.state.BusyFlag = 0;
  ASSERT_EQ(StartGpsNameWrite(rig.state, logIt, "Anna     "), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  const auto jobs = TakeSeen();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].accessType, kWriteSettings);
  EXPECT_EQ(jobs[0].protocolId, kProtocolLogIt);
  // The padding must reach the routine untouched, as the start does not trim the name again.
  EXPECT_EQ(jobs[0].pilotName, "Anna     ");
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
}

TEST(GpsNameDialog, TheGraviterNameReachesTheInstrumentsMemory) {
  graviter_test::GraviterRig rig(graviter_test::Instrument());
  const std::optional<std::string> name = ReadGpsNameForm(GraviterNameDialog(), "  Anna Berg ");
  ASSERT_TRUE(name);
  ASSERT_EQ(StartGpsNameWrite(rig.state, GraviterNameDialog(), *name), 0) << rig.Errors();
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  // Polls for the simulated instrument's write count, because the last writes may be taken in
  // after the job has ended. Twenty matches the length of the padded name.
  EXPECT_TRUE(device_test::WaitFor([&] { return rig.protocol.Writes() == 20; }));
  // Nine letters and blanks of "Anna Berg" plus eleven of padding give the twenty.
  EXPECT_EQ(rig.protocol.Name(), "Anna Berg" + std::string(11, ' '));
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
}

TEST(UtcOffsetDialog, TheListsGiveTheSecondsAndOpenOnTheStoredValue) {
  ASSERT_EQ(kUtcOffsetHourCount, 25);
  // The hours run downwards, so index i shows 12 - i: index 0 is 12, index 12 is 0 and index 24 is
  // -12.
  EXPECT_EQ(UtcOffsetHourItem(0), "12");
  EXPECT_EQ(UtcOffsetHourItem(12), "0");
  EXPECT_EQ(UtcOffsetHourItem(24), "-12");
  EXPECT_EQ(UtcOffsetMinuteItem(0), "30");
  EXPECT_EQ(UtcOffsetMinuteItem(1), "0");
  const struct {
    const char* hours;
    const char* minutes;
    int seconds;
  } cases[] = {
      {"2", "0", 7200},     {"2", "30", 9000},     {"-3", "30", -12600}, {"-3", "0", -10800},
      {"0", "30", 1800},    {"0", "0", 0},         {"12", "30", 45000},  {"-12", "30", -45000},
  };
  // The minutes take the sign of the hours: -3 and 30 give -(10800 + 1800) = -12600, not -9000.
  // With hour 0 they count as positive, 1800.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hours) + ":" + c.minutes);
    UtcOffsetChoice choice;
    for (int i = 0; i < kUtcOffsetHourCount; ++i)
      if (UtcOffsetHourItem(i) == c.hours) choice.hourIndex = i;
    // The minute list has 30 at index 0 and 0 at index 1.
    choice.minuteIndex = std::string(c.minutes) == "30" ? 0 : 1;
    EXPECT_EQ(UtcOffsetSeconds(choice), c.seconds);
    // Opened again on the stored value, the lists show the same choice.
    const UtcOffsetChoice back = UtcOffsetChoiceOf(c.seconds);
    EXPECT_EQ(back.hourIndex, choice.hourIndex);
    EXPECT_EQ(back.minuteIndex, choice.minuteIndex);
    Settings s;
    StoreUtcOffset(s, choice);
    EXPECT_EQ(s.UtcOffsetForTN, c.seconds);
  }
  // A stored value the lists cannot show opens on the nearest they hold.
  EXPECT_EQ(UtcOffsetHourItem(UtcOffsetChoiceOf(200000).hourIndex), "12");
  // A value past the end opens on the full hour, 12:00, and not on 12:30, the largest offset the
  // lists can give.
  EXPECT_EQ(UtcOffsetChoiceOf(200000).minuteIndex, 1);
  EXPECT_EQ(UtcOffsetHourItem(UtcOffsetChoiceOf(-200000).hourIndex), "-12");
  // 3700 seconds are one hour and 100 seconds, which is nearer to 1:00 than to 1:30.
  EXPECT_EQ(UtcOffsetHourItem(UtcOffsetChoiceOf(3700).hourIndex), "1");
  EXPECT_EQ(UtcOffsetChoiceOf(3700).minuteIndex, 1);
}

TEST(DsxPilotDialog, TheMenuItemStartsTheSettingsJobUnlessAJobRuns) {
  TakeSeen();
  DeviceRig rig("COM9", 1);
  rig.state.jobs.SetJobTable(&RecordingTable());
  shell_test::FakeWindow window;
  // This item goes straight to the job without a name dialog, so the busy check has to come from
  // the command itself.
  rig.state.BusyFlag = 1;
  RunDesktopCommand(rig.state, window, cmd::kDsxWritePilotData);
  EXPECT_EQ(rig.Errors(), "Set DSX pilot data: Busy GPS driver");
  EXPECT_TRUE(TakeSeen().empty());

  rig.state.BusyFlag = 0;
  RunDesktopCommand(rig.state, window, cmd::kDsxWritePilotData);
  ASSERT_TRUE(rig.WaitForEnd());
  const auto jobs = TakeSeen();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].accessType, kWriteSettings);
  EXPECT_EQ(jobs[0].protocolId, kProtocolDsx);
  // The one error is the refusal from above; the second run added none.
  EXPECT_EQ(rig.ErrorCount(), 1);

  // Until the family has its routine, the framework says so.
  DeviceRig bare("COM9", 1);
  // Static, since the jobs are given its address. Its cells are empty, so no family has a routine.
  static const JobTable empty{};
  bare.state.jobs.SetJobTable(&empty);
  RunDesktopCommand(bare.state, window, cmd::kDsxWritePilotData);
  EXPECT_EQ(bare.Errors(), "GPS access: Unsupported access function");
  // A start that fails must give the busy flag back, or later commands would be refused.
  EXPECT_EQ(bare.state.BusyFlag.load(), 0);
}

}  // namespace
}  // namespace kx
