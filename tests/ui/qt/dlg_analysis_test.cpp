// The track analysis dialogs reached from their menu items as a person uses
// them: the loop flight gap with its errors, the track rotation and the OLC
// statistics on a real flight, searching, claiming and saving.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <memory>
#include <sstream>

#include "analysis/rotation.h"
#include "shell/analysis_dialogs.h"
#include "shell/command_table.h"
#include "track_files/igc_reader.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// Returns the whole file; one that cannot be opened gives an empty text, which the callers' checks
// then report.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

QLineEdit* Edit(QDialog& d, const char* name) { return d.findChild<QLineEdit*>(name); }
// A missing label yields a visible marker instead of a null access, so a failed comparison names
// the label.
QString LabelText(QDialog& d, const QString& name) {
  QLabel* l = d.findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}
// Returns nothing because ASSERT may only be used in void functions; a failure leaves this helper
// but not the test that called it.
void ClickOk(QDialog& d) {
  auto* box = d.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  box->button(QDialogButtonBox::Ok)->click();
}

// Triggering a disabled action does nothing, so that is checked first; otherwise the test would
// fail later with no hint of the cause.
void Trigger(Desktop& d, int id) {
  QAction* a = d.window.Action(id);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
}

// Fills both the points and the raw text, since the OLC command on the buffer needs the latter.
// The view is loaded last so that it shows the new points.
void LoadFlight(Desktop& d, const char* name) {
  const IgcTrackRead r = ReadIgcTrack(ReadFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name));
  ASSERT_FALSE(r.points.empty()) << r.error;
  d.state.track.points = r.points;
  d.state.source.rawIgc = r.raw;
  d.window.LoadView();
}

class AnalysisDialogTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(AnalysisDialogTest, LoopGapErrorsResetTheFieldAndKeepTheDialogOpen) {
  Desktop d;
  Person person;
  std::vector<std::string> fieldAfterError;
  const char* title = "Loop flight gap distance";
  // Handlers with the same title are used in the order they are added, one for each time the
  // dialog is ready for input. The first enters nothing, the second a bad number and the third a
  // good one.
  person.Handle(title, [](QDialog& dialog) {
    Edit(dialog, "Gap")->setText("");
    ClickOk(dialog);
  });
  person.Handle(title, [&](QDialog& dialog) {
    fieldAfterError.push_back(Edit(dialog, "Gap")->text().toStdString());
    Edit(dialog, "Gap")->setText("12x");
    ClickOk(dialog);
  });
  person.Handle(title, [&](QDialog& dialog) {
    fieldAfterError.push_back(Edit(dialog, "Gap")->text().toStdString());
    Edit(dialog, "Gap")->setText("1500");
    ClickOk(dialog);
  });
  Trigger(d, cmd::kSetLoopFlightGap);
  EXPECT_EQ(d.state.settings.LoopFlightGap, 1500) << person.All();
  EXPECT_TRUE(person.Saw("Set gap distance", "Missing input")) << person.All();
  EXPECT_TRUE(person.Saw("Set gap distance", "Bad input")) << person.All();
  // Both times the field is back at the stored 800, neither empty nor "12x".
  EXPECT_EQ(fieldAfterError, (std::vector<std::string>{"800", "800"}));

  // Cancel keeps the setting.
  person.Handle(title, [](QDialog& dialog) {
    // The value is valid, so only the cancel can keep it from being stored.
    Edit(dialog, "Gap")->setText("5");
    dialog.reject();
  });
  Trigger(d, cmd::kSetLoopFlightGap);
  EXPECT_EQ(d.state.settings.LoopFlightGap, 1500);
}

TEST_F(AnalysisDialogTest, RotateTrackMovesTheSelectionOntoTheEquator) {
  Desktop d;
  Person person;
  LoadFlight(d, "tri.igc");
  // Set to a device first, so that the check for kSourceFile shows that the rotation changed it.
  d.state.source.SourceKind = kSourceFlytec;
  d.window.SelectAllRows();
  const std::size_t count = d.state.track.count();
  const TrackPoint first = d.state.track.points.front();
  const TrackPoint last = d.state.track.points.back();
  std::string keptText;
  person.Handle("Rotate Track", [](QDialog& dialog) {
    // Longitude ends at 180 degrees, so this must be refused and the dialog stay open.
    Edit(dialog, "EndLon")->setText("E 200");
    ClickOk(dialog);
  });
  person.Handle("Rotate Track", [&](QDialog& dialog) {
    // Read before the fields are filled again: unlike the gap dialog, this one keeps the rejected
    // text for correction.
    keptText = Edit(dialog, "EndLon")->text().toStdString();
    // The start of the vector is the flight's first fix, its end 5 km east.
    const RotationFields f = RotationFieldTexts({{first.latitude, first.longitude},
                                                 {first.latitude, first.longitude + 600000}});
    Edit(dialog, "StartLat")->setText(QString::fromStdString(f.startLat));
    Edit(dialog, "StartLon")->setText(QString::fromStdString(f.startLon));
    Edit(dialog, "EndLat")->setText(QString::fromStdString(f.endLat));
    Edit(dialog, "EndLon")->setText(QString::fromStdString(f.endLon));
    ClickOk(dialog);
  });
  Trigger(d, cmd::kRotateTrack);
  EXPECT_TRUE(person.Saw("Decode position", "Bad end longitude input")) << person.All();
  EXPECT_EQ(keptText, "E 200");
  ASSERT_EQ(d.state.track.count(), count);
  // The start of the vector moves to latitude and longitude 0, and the first fix was used as that
  // start. The tolerance is in the track's own coordinate units.
  EXPECT_NEAR(d.state.track.points.front().latitude, 0, 40);
  EXPECT_NEAR(d.state.track.points.front().longitude, 0, 40);
  EXPECT_NE(d.state.track.points.back().latitude, last.latitude);
  // Only positions turn; the times must survive.
  EXPECT_EQ(d.state.track.points.back().time, last.time);
  EXPECT_EQ(d.state.source.SourceKind, kSourceFile);
  EXPECT_EQ(d.window.Model()->rowCount(), static_cast<int>(count));
}

TEST_F(AnalysisDialogTest, OlcStatisticsShowsRowsWhileSearchingThenTheClaimAndSavesIt) {
  Desktop d;
  Person person;
  LoadFlight(d, "tri.igc");
  // Given without an extension; the text is read back from "flight.olc" below.
  const std::string claim = home.Path("flight");
  person.ChooseFile(claim);
  // Whether the rows arrive before the claim depends on how fast this
  // machine searches; the session's test pins that order down. Here the
  // rows and the claim must reach the window.
  QString best, status, freeDistanceEnd, freeDistanceSum, maxDistance;
  person.Handle("OLC statistics", [&](QDialog& dialog) {
    // The handler must return for the window to go on working, so a timer looks for the result
    // instead of a waiting loop. As a child of the dialog it is deleted with it.
    auto* watch = new QTimer(&dialog);
    watch->setInterval(5);
    // The dialog and the timer are captured as pointers by value, because the handler's own
    // variables are gone when the timer fires. The texts are captured by reference and outlive the
    // dialog.
    QObject::connect(watch, &QTimer::timeout, &dialog, [&, watch, p = &dialog] {
      QDialog& dlg = *p;
      const QString b = LabelText(dlg, "BestResult");
      // The best result stays empty until the search is done, so it serves as the signal to go on.
      if (b.isEmpty()) return;
      // Stopped before the clicks below: saving opens a file dialog, and a timer still running
      // could enter this code again from there.
      watch->stop();
      // All labels are copied now, as the window is gone by the time they are checked.
      best = b;
      status = LabelText(dlg, "Status");
      freeDistanceEnd = LabelText(dlg, "FreeDistance_E_Time");
      freeDistanceSum = LabelText(dlg, "FreeDistance_Extra0");
      maxDistance = LabelText(dlg, "MaxDistance_Extra0");
      Edit(dlg, "FirstName")->setText("Anna");
      Edit(dlg, "LastName")->setText("Berg");
      Edit(dlg, "BirthDate")->setText("29.02.04");
      Edit(dlg, "GliderType")->setText("Wing");
      Edit(dlg, "StartPlace")->setText("Hill");
      dlg.findChild<QPushButton*>("SaveWithIgc")->click();
      dlg.findChild<QPushButton*>("Exit")->click();
    });
    watch->start();
  });
  // The window shows again once the file dialog has gone: it stays open.
  person.Handle("OLC statistics", [](QDialog&) {});
  Trigger(d, cmd::kOlcIgcBuffer);
  EXPECT_EQ(freeDistanceEnd.size(), 8) << freeDistanceEnd.toStdString();
  EXPECT_TRUE(freeDistanceSum.endsWith(" km")) << freeDistanceSum.toStdString();
  EXPECT_TRUE(maxDistance.endsWith(" km")) << maxDistance.toStdString();
  EXPECT_TRUE(best.startsWith("Best result is ")) << best.toStdString();
  EXPECT_EQ(status.toStdString(), "Optimization completed");
  EXPECT_TRUE(person.Saw("Save OLC data", "File written")) << person.All();
  const std::string text = ReadFile(claim + ".olc");
  // Searching backwards from position 0 can match only at the start, so this checks the claim's
  // first fields and their order.
  EXPECT_EQ(text.rfind("OLCvnolc=Anna&na=Berg&geb=29.02.04&gty=Wing&sta=Hill", 0), 0u) << text.substr(0, 100);
  EXPECT_NE(text.find("&IGCigcIGC="), std::string::npos);
  // The pilot's name is also kept in the settings, not just in the file.
  EXPECT_EQ(d.state.settings.OlcFirstName, "Anna");
}

TEST_F(AnalysisDialogTest, OlcStatisticsRefusals) {
  Desktop d;
  Person person;
  // No flight is loaded yet, so there is no raw text to work on.
  Trigger(d, cmd::kOlcIgcBuffer);
  EXPECT_TRUE(person.Saw("OLC statistics", "No raw IGC buffer stored")) << person.All();
  LoadFlight(d, "tri.igc");
  // Nothing selected.
  Trigger(d, cmd::kOlcSelected);
  // The flight is now present, so the refusal comes from the empty selection and appears under a
  // different caption.
  EXPECT_TRUE(person.Saw("Initialize OLC statistics", "No position(s) selected")) << person.All();
}

}  // namespace
}  // namespace kx::qt_test
