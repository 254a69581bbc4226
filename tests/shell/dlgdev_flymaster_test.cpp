// The Flymaster dialogs of the Misc menu without their widgets: the checks
// OK makes on each dialog's fields, the refusal while a job runs, and the
// settings each one writes into the simulated instrument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/flymaster/flymaster_settings.h"
#include "devices/flymaster/flymaster_test_support.h"
#include "shell/command_table.h"
#include "shell/dlgdev_flymaster.h"

namespace kx {
namespace {

using Texts = std::vector<std::string>;

// The id must belong to a dialog, since the pointer is dereferenced for the caller.
const FlymasterDialog& Dialog(int id) {
  const FlymasterDialog* d = FindFlymasterDialog(id);
  EXPECT_NE(d, nullptr);
  return *d;
}

TEST(FlymasterDialogs, EachMiscItemHasItsDialogWithTheFieldsItTakes) {
  const struct {
    int id;
    const char* title;
    int command;
    // Lengths and digit flags stand in the order of the dialog's fields. For the pilot data that
    // is name 14, competition number 7 with digits only, then brand and model with 14 each.
    std::vector<int> lengths;
    std::vector<bool> digits;
  } cases[] = {
      {cmd::kFlymasterWriteName, "Set Flymaster Name", kFlymasterPilotData, {14, 7, 14, 14}, {0, 1, 0, 0}},
      {cmd::kFlymasterAltitudeAlarm, "Set Flymaster altitude alarm", kFlymasterAltitudeAlarm, {19}, {0}},
      {cmd::kFlymasterWriteIds, "Set Flymaster IDs", kFlymasterIds, {14, 7, 7}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const FlymasterDialog& d = Dialog(c.id);
    EXPECT_EQ(std::string(d.title), c.title);
    EXPECT_EQ(d.settingsCommand, c.command);
    // An ASSERT, because the loop below uses the same index in both lists and must not run past
    // the shorter one.
    ASSERT_EQ(d.fields.size(), c.lengths.size());
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      EXPECT_EQ(d.fields[i].maxLength, c.lengths[i]) << d.fields[i].label;
      EXPECT_EQ(d.fields[i].digitsOnly, c.digits[i]) << d.fields[i].label;
    }
  }
  EXPECT_EQ(FindFlymasterDialog(cmd::kFlymasterPwrOff), nullptr) << "a check mark, no dialog";
  EXPECT_EQ(FindFlymasterDialog(cmd::kReadFlymaster), nullptr);
}

TEST(FlymasterDialogs, OkChecksTheFieldsAsTyped) {
  const struct {
    int id;
    Texts typed;
    const char* error;  // "" when OK goes on
    const char* caption;
    // Tells apart the two outcomes without an error: OK goes on and sends, or the dialog closes as
    // if cancelled, as an altitude of 0 does.
    bool send;
  } cases[] = {
      // The altitude alarm: bounds, form, and 0 as Cancel.
      {cmd::kFlymasterAltitudeAlarm, {""}, "Missing input", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"   "}, "Missing input", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"12a"}, "Bad input format", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"-5"}, "Bad input format", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"3.5"}, "Bad input format", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"11001"}, "Altitude too high", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"9999999999999999999"}, "Altitude too high", "Set Flymaster data", false},
      {cmd::kFlymasterAltitudeAlarm, {"11000"}, "", "", true},
      {cmd::kFlymasterAltitudeAlarm, {" 3500 "}, "", "", true},
      {cmd::kFlymasterAltitudeAlarm, {"0"}, "", "", false},
      // The pilot data: a "*" in any field, the first one named.
      {cmd::kFlymasterWriteName, {"Anna*", "", "", ""}, "Pilot name contains '*'", "Set Flymaster data", false},
      {cmd::kFlymasterWriteName, {"Anna", "1*", "", ""}, "Comp. number contains '*'", "Set Flymaster data", false},
      {cmd::kFlymasterWriteName, {"Anna", "", "*", "*"}, "Glider brand contains '*'", "Set Flymaster data", false},
      {cmd::kFlymasterWriteName, {"", "", "", "X*"}, "Glider model contains '*'", "Set Flymaster data", false},
      {cmd::kFlymasterWriteName, {"", "", "", ""}, "", "", true},
      // The IDs: only the name is checked.
      {cmd::kFlymasterWriteIds, {"*Anna", "12", "34"}, "Pilot name contains '*'", "Set Flymaster IDs", false},
      {cmd::kFlymasterWriteIds, {"Anna", "", ""}, "", "", true},
  };
  // The altitude limit is 11000 itself: it passes and 11001 does not. The nineteen nines exceed a
  // signed 64-bit number and must still read as too high, not wrap round. A sign or decimal point
  // is an error of form, while blanks around the number are dropped.
  for (const auto& c : cases) {
    const FlymasterDialog& d = Dialog(c.id);
    SCOPED_TRACE(std::string(d.title) + " [" + c.typed[0] + "]");
    const FlymasterFormResult r = ReadFlymasterForm(d, c.typed);
    // An empty expected text means that no error may come back.
    if (*c.error) {
      ASSERT_TRUE(r.error.has_value());
      EXPECT_EQ(r.error->text, c.error);
      EXPECT_EQ(r.error->caption, c.caption);
    } else {
      // The message reads the error only when the check fails, that is, when there is one.
      EXPECT_FALSE(r.error.has_value()) << r.error->text;
    }
    EXPECT_EQ(r.send, c.send);
  }
}

TEST(FlymasterDialogs, TheTypedValuesBecomeTheSettingsCutToTheirFields) {
  FlymasterFormResult r = ReadFlymasterForm(Dialog(cmd::kFlymasterWriteName),
                                            {"Annabel Lee Bergstrom", "123456789", "Ozone", "Zeno 2"});
  ASSERT_FALSE(r.error);
  // Fourteen characters are kept, blanks included: "Annabel " makes 8, "Lee " 12 and "Be" 14. The
  // number below is cut from nine digits to seven in the same way.
  EXPECT_EQ(r.settings.pilotName, "Annabel Lee Be");
  EXPECT_EQ(r.settings.competitionNumber, "1234567");
  EXPECT_EQ(r.settings.gliderBrand, "Ozone");
  EXPECT_EQ(r.settings.gliderModel, "Zeno 2");
  // A "*" past what the field holds was never typed into it.
  EXPECT_FALSE(ReadFlymasterForm(Dialog(cmd::kFlymasterWriteName), {"Annabel Lee Berg*", "", "", ""}).error);

  // The three fields are taken in order as name, competition ID and CIVL ID.
  r = ReadFlymasterForm(Dialog(cmd::kFlymasterWriteIds), {"Anna Berg", "12", "1234"});
  EXPECT_EQ(r.settings.pilotName, "Anna Berg");
  EXPECT_EQ(r.settings.competitionId, "12");
  EXPECT_EQ(r.settings.civlId, "1234");
  r = ReadFlymasterForm(Dialog(cmd::kFlymasterAltitudeAlarm), {"2750"});
  EXPECT_EQ(r.settings.altitudeAlarm, 2750);
}

TEST(FlymasterDialogs, EachDialogWritesItsSentenceAndIsRefusedWhileAJobRuns) {
  const struct {
    int id;
    const char* product;
    Texts typed;
    // The exact sentence the instrument should receive. An empty field keeps its place, so a
    // missing glider model leaves two commas at the end. The IDs sentence puts the name last
    // although the dialog asks for it first.
    const char* body;
  } cases[] = {
      {cmd::kFlymasterWriteName, "F1", {"Anna Berg", "42", "Ozone", ""}, "PFMPLT,Anna Berg,42,Ozone,,"},
      {cmd::kFlymasterAltitudeAlarm, "F1", {"4200"}, "PFMALT,4200,"},
      {cmd::kFlymasterWriteIds, "B1NAV", {"Anna Berg", "12", "1234"}, "PFMIDS,12,1234,Anna Berg"},
  };
  for (const auto& c : cases) {
    const FlymasterDialog& d = Dialog(c.id);
    SCOPED_TRACE(d.title);
    sim::FlymasterConfig config;
    // The IDs go to a B1NAV because the F1 refuses them, as the last test shows.
    config.product = c.product;
    flymaster_test::FlymasterRig rig(std::move(config));
    const FlymasterFormResult r = ReadFlymasterForm(d, c.typed);
    ASSERT_TRUE(r.send);

    // Raising the flag by hand stands in for a running job. Both the check before the dialog opens
    // and the start itself must refuse, since a job may begin while the dialog is open.
    rig.state.BusyFlag = 1;
    EXPECT_EQ(RequireFlymasterDialog(rig.state, d), -1);
    EXPECT_EQ(StartFlymasterSettings(rig.state, d, r.settings), -1);
    const std::string busy = std::string(d.caption) + ": Busy GPS driver";
    // The rig joins its errors with " | ", so the same text twice means that each of the two calls
    // reported once.
    EXPECT_EQ(rig.Errors(), busy + " | " + busy);
    EXPECT_FALSE(rig.state.jobs.HasCurrentJob());
    // Has to be lowered again, or the start below would be refused as well.
    rig.state.BusyFlag = 0;

    ASSERT_EQ(StartFlymasterSettings(rig.state, d, r.settings), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    // Still the two refusals from above: the job that ran added no error of its own.
    EXPECT_EQ(rig.ErrorCount(), 2) << rig.Errors();
    // One entry in the list also proves that the refused start sent nothing.
    EXPECT_EQ(rig.sim.protocol().SettingsReceived(), std::vector<std::string>{c.body});
    EXPECT_EQ(rig.ui.StatusHistory().back(), "Data sent");
    EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  }
}

TEST(FlymasterDialogs, TheWrongModelAnswersThroughTheJob) {
  sim::FlymasterConfig config;
  config.product = "F1";
  flymaster_test::FlymasterRig rig(std::move(config));
  const FlymasterDialog& d = Dialog(cmd::kFlymasterWriteIds);
  // The start succeeds although the model is wrong. The refusal comes from the job, so it can be
  // checked only after the wait.
  ASSERT_EQ(StartFlymasterSettings(rig.state, d, ReadFlymasterForm(d, {"Anna", "1", "2"}).settings), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Set pilot data: Command available for B1 NAV only");
  // The job must give up before it writes, not report the error after the settings have gone out.
  EXPECT_TRUE(rig.sim.protocol().SettingsReceived().empty());
}

}  // namespace
}  // namespace kx
