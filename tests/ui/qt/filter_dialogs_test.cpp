// The track filter dialogs that come through the Ui's questions: the vario
// filter's note after its digits-only field, the competition times in one
// form, and the Split Log list that starts with nothing selected and whose
// OK waits for a choice.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "analysis/filters.h"
#include "shell/command_table.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// These tests drive three filter questions through the dialogs a user sees. Each test first gives
// the Person a handler for a dialog title, then starts the command or function that asks the
// question. The handler runs while the dialog is open and copies what it sees into locals of the
// test, which are checked once the call has returned. A handler therefore has to be registered
// before the call that opens its dialog.
TEST(FilterDialogs, VarioFilterShowsItsNoteAfterADigitsOnlyField) {
  TempHome home;
  Person person;
  Desktop d;
  // Starts at 0, so the 7 expected at the end can only have come from the typed text.
  d.state.settings.VarioFilter = 0;
  std::string note;
  bool letters = true;
  person.Handle("Vario filter", [&](QDialog& dialog) {
    auto* field = dialog.findChild<QLineEdit*>("Text");
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
      if (l->text().startsWith("m/s")) note = l->text().toStdString();
    }
    field->clear();
    // Key events pass through the field's input check one by one, so a and b are dropped and 7
    // stays. QLineEdit's setText would bypass a validator and prove nothing.
    QTest::keyClicks(field, "a7b");
    letters = field->text() != "7";
    dialog.accept();
  });
  d.window.Run(cmd::kVarioFilter);
  EXPECT_EQ(note, "m/s (clear or set 0 to disable feature)") << person.All();
  EXPECT_FALSE(letters);
  EXPECT_EQ(d.state.settings.VarioFilter, 7);
}

TEST(FilterDialogs, CompetitionTimesAreOneFormAndABadStopKeepsItOpen) {
  TempHome home;
  Person person;
  Desktop d;
  CompetitionWindow window;
  int shown = 0;
  // Builds a handler for one showing of the form. The two texts are captured by value because
  // fill's parameters are gone by the time the handler runs, while the counter is shared by
  // reference.
  const auto fill = [&](const char* start, const char* stop) {
    return [&, start, stop](QDialog& dialog) {
      ++shown;
      dialog.findChild<QLineEdit*>("Start")->setText(start);
      dialog.findChild<QLineEdit*>("Stop")->setText(stop);
      dialog.accept();
    };
  };
  // Two handlers under one title answer two showings in turn. The first gives hour 25, which must
  // be refused, and the second gives a valid stop, so shown ends at 2.
  person.Handle("Set Competition Times", fill("2024-05-01  09:00:00", "2024-05-01 25:00:00"));
  person.Handle("Set Competition Times", fill("2024-05-01  09:00:00", "2024-05-01  17:30:00"));
  ASSERT_TRUE(RunCompetitionTimeDialog(d.ui, window));
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(person.Saw("Read comp. time", "Bad stop time")) << person.All();
  // 09:00 to 17:30 is 8 hours 30 minutes, or 30600 seconds. Comparing the difference keeps the
  // check independent of the time zone.
  EXPECT_EQ(window.stop - window.start, static_cast<TrackTime>(8 * 3600 + 30 * 60));
}

TEST(FilterDialogs, SplitLogStartsWithNothingSelectedAndOkWaitsForAChoice) {
  TempHome home;
  Person person;
  Desktop d;
  // Two parts an hour apart.
  std::vector<TrackPoint> points(40);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Points are one second apart within a part. Point 19 is at 1000000019 and point 20 at
    // 1000003620, so the gap is 3601 seconds.
    points[i].time = 1000000000u + static_cast<TrackTime>(i < 20 ? i : 3600 + i);
    points[i].latitude = static_cast<std::int32_t>(550000000 + i * 1000);
    points[i].longitude = 80000000;
  }
  int selectedAtStart = -1;
  bool stayedOpen = false;
  person.Handle("Split track (" + d.state.settings.PortName + ")", [&](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("Choices");
    selectedAtStart = static_cast<int>(list->selectedItems().size());
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    stayedOpen = dialog.isVisible();
    list->item(1)->setSelected(true);  // the earlier part: the list shows the latest first
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  const std::size_t kept = SplitTrackParts(d.ui, d.state.settings, "", false, points);
  EXPECT_EQ(selectedAtStart, 0) << person.All();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(kept, 20u);
  // Both parts hold 20 points, so the count alone can't tell which was kept; the first time stamp
  // can.
  EXPECT_EQ(points[0].time, 1000000000u);
}

}  // namespace
}  // namespace kx::qt_test
