/*
 * Runs the vario filter, track gap and competition time dialogs against a scripted user interface
 * that plays back queued answers and records what was shown. Each table row is one run from a
 * known setting, checked for the return value, the stored value and the messages. Answers must be
 * queued before the dialog starts, one for each time it asks, with nullopt as cancel. Together the
 * rows pin one rule: a setting changes only when an answer is accepted.
 */
#include <gtest/gtest.h>

#include "analysis/filters.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// Queues the answers in the order in which the dialog will ask for them.
void Queue(ScriptedUi& ui, const Texts& texts) {
  for (const auto& t : texts) ui.QueueText(t);
}

// Joins text and caption so that one comparison covers the wording, number and order of the
// messages; a box of another kind fails the test at once.
std::vector<std::string> ErrorTexts(const ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& b : ui.Boxes()) {
    EXPECT_EQ(b.kind, "error");
    out.push_back(b.text + " / " + b.caption);
  }
  return out;
}

TEST(VarioFilterDialog, Answers) {
  // Refused texts are negative, not a number, or too large: 9999999999 exceeds the 32-bit maximum
  // of 2147483647. Spaces around a number are accepted.
  struct Case {
    const char* name;
    Texts answers;  // the dialog asks again after a refused text
    bool changed;
    std::int32_t value;
    std::vector<std::string> errors;
  } cases[] = {
      {"a number is stored", {"7"}, true, 7, {}},
      {"empty switches the filter off", {""}, true, 0, {}},
      {"0 switches it off too", {" 0 "}, true, 0, {}},
      {"bad input keeps the dialog open", {"-3", "x", "4"}, true, 4,
       {"Bad input / Set vario filter", "Bad input / Set vario filter"}},
      {"cancel keeps the setting", {std::nullopt}, false, 3, {}},
      {"cancel after a bad input keeps it too", {"9999999999", std::nullopt}, false, 3,
       {"Bad input / Set vario filter"}},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    Settings s = Settings::Defaults();
    // Differs from each value the accepted rows store, so an unchanged setting can be told from a
    // written one.
    s.VarioFilter = 3;
    Queue(ui, c.answers);
    EXPECT_EQ(RunVarioFilterDialog(ui, s), c.changed) << c.name;
    EXPECT_EQ(s.VarioFilter, c.value) << c.name;
    EXPECT_EQ(ErrorTexts(ui), c.errors) << c.name;
  }
}

TEST(VarioFilterDialog, ShowsTheCurrentValue) {
  ScriptedUi ui;
  Settings s = Settings::Defaults();
  s.VarioFilter = 12;
  RunVarioFilterDialog(ui, s);  // no answer: cancelled
  // Stops here if nothing was shown, since the checks below index the first record.
  ASSERT_FALSE(ui.Records().empty());
  EXPECT_EQ(ui.Records()[0].kind, "text");
  EXPECT_EQ(ui.Records()[0].caption, "Vario filter");
  EXPECT_NE(ui.Records()[0].text.find("m/s (clear or set 0 to disable feature)"), std::string::npos);
  EXPECT_EQ(s.VarioFilter, 12);
}

TEST(TrackGapDialog, Answers) {
  struct Case {
    const char* name;
    Texts answers;
    bool changed;
    std::int32_t seconds;
    // This dialog refuses without a message, so the number of times it asked is the only trace of
    // a refusal.
    std::size_t asked;
  } cases[] = {
      {"minutes become seconds", {"30"}, true, 1800, 1},
      {"empty and non-numbers stay open without a message", {"", "abc", "-5", "2"}, true, 120, 4},
      {"0 is a value", {"0"}, true, 0, 1},
      {"minutes whose seconds overflow are refused", {"35791395", "35791394"}, true, 35791394 * 60, 2},
      {"cancel keeps the setting", {"x", std::nullopt}, false, 1260, 2},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    Settings s = Settings::Defaults();
    // The field works in minutes and the setting in seconds. The largest accepted entry is
    // 35791394, whose 2147483640 seconds still fit 32 bits; one minute more would give 2147483700.
    s.TrackGapTime = 1260;  // shown as 21 minutes
    Queue(ui, c.answers);
    EXPECT_EQ(RunTrackGapDialog(ui, s), c.changed) << c.name;
    EXPECT_EQ(s.TrackGapTime, c.seconds) << c.name;
    EXPECT_TRUE(ui.Boxes().empty()) << c.name;
    EXPECT_EQ(ui.Records().size(), c.asked) << c.name;
    EXPECT_EQ(ui.Records()[0].caption, "Set Track Gap Time");
  }
}

TEST(CompetitionTimeDialog, Answers) {
  // The value puts second 0 at 1989-12-31 00:00:00, which is why the row with a 1985 date is
  // refused.
  const TrackTime ten = 555674400;  // 2007-08-10 10:00:00
  struct Case {
    const char* name;
    Texts answers;  // start, stop, start, stop ...
    bool changed;
    // A limit of 0 means none, so a start with a stop of 0 is accepted although 0 is smaller. Rows
    // that end in cancel expect the initial {1, 2}.
    CompetitionWindow window;
    // Both fields are read before either is judged, and a refusal asks for both again; hence the
    // bad start in the fourth row is followed by a stop and then a full second pair.
    std::vector<std::string> errors;
  } cases[] = {
      {"both limits", {"2007-08-10 10:00:00", "2007-08-10  18:30:00"}, true, {ten, ten + 8 * 3600 + 1800}, {}},
      {"blank fields are no limit", {"", ""}, true, {0, 0}, {}},
      {"only a stop", {"", "2007-08-10 10:00:00"}, true, {0, ten}, {}},
      {"bad start, then corrected",
       {"2007-08-10", "", "2007-08-10 10:00:00", ""},
       true,
       {ten, 0},
       {"Bad start time / Read comp. time"}},
      {"bad stop", {"", "25:00", std::nullopt}, false, {1, 2}, {"Bad stop time / Read comp. time"}},
      {"stop before start",
       {"2007-08-10 10:00:00", "2007-08-10 09:00:00", std::nullopt},
       false,
       {1, 2},
       {"Stop time before start time / Read comp. time"}},
      {"equal limits are refused too",
       {"2007-08-10 10:00:00", "2007-08-10 10:00:00", std::nullopt},
       false,
       {1, 2},
       {"Stop time before start time / Read comp. time"}},
      {"a year the track clock cannot hold", {"1985-01-01 00:00:00", "", std::nullopt}, false, {1, 2},
       {"Bad start time / Read comp. time"}},
      {"cancel at the start field", {std::nullopt}, false, {1, 2}, {}},
      {"cancel at the stop field", {"2007-08-10 10:00:00", std::nullopt}, false, {1, 2}, {}},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    // No row enters times that give 1 or 2, so any write by a cancelled dialog would show.
    CompetitionWindow w{1, 2};
    Queue(ui, c.answers);
    EXPECT_EQ(RunCompetitionTimeDialog(ui, w), c.changed) << c.name;
    EXPECT_EQ(w.start, c.window.start) << c.name;
    EXPECT_EQ(w.stop, c.window.stop) << c.name;
    EXPECT_EQ(ErrorTexts(ui), c.errors) << c.name;
  }
}

TEST(CompetitionTimeDialog, OpensWithTheLimitsInForce) {
  // A recording UI that also keeps the initial texts it was offered.
  class Recorder final : public Ui {
   public:
    // Filled in the order of the questions: start, then stop.
    std::vector<std::string> initials;
    void SetStatusLine(std::string_view) override {}
    void SetProductLine(std::string_view) override {}

   protected:
    void PresentBox(BoxKind, const std::string&, const std::string&) override {}
    // The answers to the other requests are neutral fillers; this test depends on the text
    // requests alone.
    int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keep) override { return keep; }
    OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
      return OverwriteAppend::Cancel;
    }
    std::vector<int> PresentChoice(const ChoiceRequest&) override { return {}; }
    std::optional<std::string> PresentText(const TextRequest& r) override {
      initials.push_back(r.initial);
      return r.initial;  // OK without a change
    }
    std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }
  } ui;
  // One limit set and one open, to cover both ways of showing a limit.
  CompetitionWindow w{555674400, 0};
  // Returns true although the values stay the same: the result reports acceptance, not a
  // difference.
  EXPECT_TRUE(RunCompetitionTimeDialog(ui, w));
  // An open limit is offered as an empty text, not as a date. The offered text has two spaces
  // between date and time and must be readable by the dialog itself, as the unchanged start below
  // proves.
  EXPECT_EQ(ui.initials, (std::vector<std::string>{"2007-08-10  10:00:00", ""}));
  EXPECT_EQ(w.start, 555674400u);
  EXPECT_EQ(w.stop, 0u);
}

}  // namespace
}  // namespace kx
