// "Score flight" from the Misc menu as a person uses it: a real flight
// loaded, the FFVL rules chosen, Score, the result shown once the search
// (off the user interface thread) ends, and the scored triangle drawn over
// the track view; Close while a search runs stops it.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <QPixmap>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/command_table.h"
#include "track_files/igc_reader.h"
#include "ui/qt/dlg_graph_windows.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void LoadFlight(Desktop& d, const char* name) {
  const IgcTrackRead r = ReadIgcTrack(ReadFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name));
  ASSERT_FALSE(r.points.empty()) << r.error;
  d.state.track.points = r.points;
  d.window.LoadView();
}

class ScoreFlightDialogTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(ScoreFlightDialogTest, ScoresTheLoadedFlightAndDrawsItOnTheTrackView) {
  Desktop d;
  LoadFlight(d, "tri.igc");
  Person person;
  std::string shown;
  bool scoreWasOffWhileRunning = false;
  person.Handle("Score flight", [&](QDialog& dialog) {
    auto* rules = dialog.findChild<QComboBox*>("Rules");
    auto* score = dialog.findChild<QPushButton*>("Score");
    auto* result = dialog.findChild<QLabel*>("Result");
    ASSERT_TRUE(rules && score && result);
    rules->setCurrentIndex(rules->findText("FFVL"));
    score->click();
    scoreWasOffWhileRunning = !score->isEnabled();
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, result, score, &shown] {
      if (!score->isEnabled()) return;
      shown = result->text().toStdString();
      // KESTRIX_SCREENSHOTS=folder keeps a picture of the window for a person.
      if (const char* folder = std::getenv("KESTRIX_SCREENSHOTS")) {
        dialog.grab().save(QString("%1/score-flight.png").arg(folder));
      }
      dialog.reject();
    });
    poll->start(20);
  });
  QAction* a = d.window.Action(cmd::kScoreFlight);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
  EXPECT_TRUE(scoreWasOffWhileRunning);
  // The same figures kestrix-cli --score gives for this flight.
  EXPECT_NE(shown.find("Rules: FFVL"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Type: Triangle plat (x1.2)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Score: 17.52 points"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Optimal: yes (proved)"), std::string::npos) << shown;
  TrackViewWindow* view = GraphViewsOf(d.window).track;
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->PointCount(), d.state.track.points.size());
  const std::vector<int> overlay = view->ScoreOverlay();
  ASSERT_EQ(overlay.size(), 5u);
  EXPECT_EQ(overlay[1], 598);
  EXPECT_EQ(overlay[2], 2807);
  EXPECT_EQ(overlay[3], 4273);
  // It paints with the overlay without trouble.
  view->resize(700, 500);
  QCoreApplication::processEvents();
  const QPixmap picture = view->grab();
  EXPECT_FALSE(picture.isNull());
  if (const char* folder = std::getenv("KESTRIX_SCREENSHOTS")) {
    picture.save(QString("%1/score-flight-track.png").arg(folder));
  }
}

TEST_F(ScoreFlightDialogTest, CloseWhileScoringStopsTheSearch) {
  Desktop d;
  LoadFlight(d, "freeflight-xcontest-465.33.igc");
  Person person;
  person.Handle("Score flight", [&](QDialog& dialog) {
    dialog.findChild<QPushButton*>("Score")->click();
    dialog.reject();
  });
  d.window.Action(cmd::kScoreFlight)->trigger();
  // Closed without waiting for a result: nothing drawn.
  EXPECT_EQ(GraphViewsOf(d.window).track, nullptr);
}

TEST_F(ScoreFlightDialogTest, AnEmptyTrackLogIsRefusedWithAMessage) {
  Desktop d;
  d.state.track.points.clear();
  d.window.LoadView();
  Person person;
  QAction* a = d.window.Action(cmd::kScoreFlight);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
  EXPECT_TRUE(person.Saw("Score flight", "Track log has less than 2 positions")) << person.All();
  EXPECT_EQ(GraphViewsOf(d.window).track, nullptr);
}

}  // namespace
}  // namespace kx::qt_test
