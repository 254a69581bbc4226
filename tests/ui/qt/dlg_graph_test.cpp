// The graph views as a pilot opens them from the View menu with a real
// flight in the list: each window paints, follows the mouse, stays one of
// its kind, redraws on resize; the intervals dialog refuses bad input and
// keeps what it was given for the next view.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <fstream>
#include <sstream>

#include "shell/command_table.h"
#include "track_files/igc_reader.h"
#include "ui/qt/dlg_graph_windows.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// Puts the points straight into the state without the open command, so LoadView has to follow to
// bring the list up to date. Rows can be selected only after that, and the graph commands work on
// the selected rows.
void LoadFlight(Desktop& d) {
  std::ifstream in(kFlight, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  d.state.track.points = ReadIgcTrack(text.str()).points;
  d.window.LoadView();
  d.window.SelectAllRows();
}

// Pixels of the window's own drawing: black for curves, dots and the track.
int BlackPixels(QWidget& w) {
  // With Format_RGB32 each pixel is one QRgb, which is what makes the cast of the scan line below
  // valid.
  const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int black = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // qGray runs from 0 to 255 and weighs green most. Pale grid lines and softened edges stay
    // above 64. Pure red gives 87 and isn't counted, pure blue gives 39 and is, so a change of
    // drawing colours can shift these counts.
    for (int x = 0; x < image.width(); ++x) black += qGray(row[x]) < 64;
  }
  return black;
}

void MoveMouse(QWidget& w, QPoint at) {
  // The event goes directly to the widget, so the real pointer stays where it is. sendEvent
  // returns after the window has handled it, and the readout can be checked at once.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &move);
}

QList<RateViewWindow*> RateViews(Desktop& d) { return d.window.findChildren<RateViewWindow*>("RateView"); }

class GraphViewsTest : public ::testing::Test {
 protected:
  // An ASSERT in here ends only this function, and the test carries on after it. Events are
  // processed at the end so that a window just opened gets its first ones before the caller looks.
  void Choose(int command) {
    QAction* action = d.window.Action(command);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    QCoreApplication::processEvents();
  }
  TempHome home;
  Person person;
  // Declared last and so destroyed first: the person and the home folder are still there while the
  // windows shut down.
  Desktop d;
};

TEST_F(GraphViewsTest, EachRateViewOpensFromItsMenuItemPaintsAndReadsTheMouse) {
  LoadFlight(d);
  ASSERT_EQ(d.state.track.count(), 38675u);
  const struct {
    int command;
    const char* title;
    RateMode mode;
  } views[] = {{cmd::kShowVario, "Vario view", RateMode::kVario},
               {cmd::kShowGlide, "Glide view", RateMode::kGlide},
               {cmd::kShowPolar, "Polar view", RateMode::kPolar}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.title);
    Choose(v.command);
    ASSERT_EQ(RateViews(d).size(), 1);
    RateViewWindow& w = *RateViews(d).front();
    EXPECT_EQ(w.windowTitle().toStdString(), v.title);
    EXPECT_EQ(w.Mode(), v.mode);
    EXPECT_FALSE(w.isModal());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_GT(BlackPixels(w), 200) << "a curve or dots on white";

    // Computed from the window's own size, as the window has to do it, so that the point chosen
    // below surely lies inside the plot: a third of the way across and a third of h1 down.
    const RateLayout layout = ComputeRateLayout(w.width(), w.height());
    ASSERT_GT(layout.plotWidth, 0) << w.width() << "x" << w.height();
    const QPoint at(layout.margin + layout.plotWidth / 3, layout.h1 / 3);
    MoveMouse(w, at);
    EXPECT_FALSE(w.Readout().isEmpty());
    EXPECT_EQ(w.Readout().toStdString(), RateReadout(w.Series(), layout, at.x(), at.y()));
    // The reference w must not be used once the events have been processed. The view also has to
    // be gone before the next turn, because an open rate view keeps another from opening.
    w.close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(RateViews(d).isEmpty()) << "closing releases the view";
  }
  EXPECT_TRUE(person.SeenSoFar().empty()) << person.All();
}

TEST_F(GraphViewsTest, OneRateViewAtATimeAndResizesReduceOncePerWidth) {
  LoadFlight(d);
  Choose(cmd::kShowVario);
  Choose(cmd::kShowGlide);
  Choose(cmd::kShowPolar);
  ASSERT_EQ(RateViews(d).size(), 1);
  RateViewWindow& w = *RateViews(d).front();
  EXPECT_EQ(w.Mode(), RateMode::kVario) << "another rate view waits for this one to close";

  // A drag back and forth: each width is reduced once, then drawn from the
  // cache; the picture follows the size.
  const int start = w.Reductions();
  for (int pass = 0; pass < 2; ++pass) {
    for (int width : {500, 640, 800}) {
      w.resize(width, 420);
      QCoreApplication::processEvents();
      EXPECT_EQ(w.grab().size(), QSize(width, 420));
      EXPECT_GT(BlackPixels(w), 200) << width;
    }
  }
  // Two passes over three widths make six resizes but only three reductions, since the second pass
  // finds its widths in the cache.
  EXPECT_EQ(w.Reductions() - start, 3);
  // Too small to plot: white with the statistics only, no crash.
  w.resize(150, 120);
  QCoreApplication::processEvents();
  // Grabbing forces a paint at this size even if none has happened yet. With no plot area there is
  // also nothing to read under the mouse.
  w.grab();
  MoveMouse(w, QPoint(40, 40));
  EXPECT_TRUE(w.Readout().isEmpty());
}

TEST_F(GraphViewsTest, TrackViewOpensBesideTheWindowAndIsReusedWithTheNewSelection) {
  LoadFlight(d);
  Choose(cmd::kShowTrack);
  auto views = d.window.findChildren<TrackViewWindow*>("TrackView");
  ASSERT_EQ(views.size(), 1);
  TrackViewWindow* w = views.front();
  EXPECT_EQ(w->windowTitle().toStdString(), "Track view");
  EXPECT_EQ(w->PointCount(), 38675u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_GT(BlackPixels(*w), 200);
  w->resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_GT(BlackPixels(*w), 200);

  // A new selection of 100 rows: the same window shows them.
  d.window.List()->clearSelection();
  // Both ends count, so rows 1000 to 1099 are 100 rows. The Rows flag widens the two first-column
  // cells to whole rows.
  d.window.List()->selectionModel()->select(
      QItemSelection(d.window.Model()->index(1000, 0), d.window.Model()->index(1099, 0)),
      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Choose(cmd::kShowTrack);
  views = d.window.findChildren<TrackViewWindow*>("TrackView");
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views.front(), w);
  EXPECT_EQ(w->PointCount(), 100u);
  EXPECT_TRUE(w->isVisible());

  // A download replacing the track log leaves the open view with its copy.
  d.state.track.points.clear();
  d.window.LoadView();
  w->resize(400, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->PointCount(), 100u);
  // The limit is lower than before because 100 points leave a much shorter line than the whole
  // flight.
  EXPECT_GT(BlackPixels(*w), 20);

  // One position selected: refused, and the old view is closed.
  LoadFlight(d);
  // LoadFlight selects all rows again, so the selection has to be emptied before the single row is
  // chosen.
  d.window.List()->clearSelection();
  d.window.List()->selectRow(5);
  Choose(cmd::kShowTrack);
  EXPECT_TRUE(person.Saw("Show track", "Less than 2 positions selected")) << person.All();
  QCoreApplication::processEvents();
  EXPECT_TRUE(d.window.findChildren<TrackViewWindow*>("TrackView").isEmpty());
}

TEST_F(GraphViewsTest, IntervalsDialogRefusesBadInputAndKeepsGoodValuesForTheNextView) {
  LoadFlight(d);
  // Returns a handler that fills the three fields and presses the named button. Only the pointers
  // are captured, which is enough because the callers pass string literals.
  auto fill = [](const char* vario, const char* glide, const char* polar, const char* button) {
    return [=](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("VarioInterval")->setText(vario);
      dialog.findChild<QLineEdit*>("GlideInterval")->setText(glide);
      dialog.findChild<QLineEdit*>("PolarInterval")->setText(polar);
      dialog.findChild<QPushButton*>(button)->click();
    };
  };
  std::string shown[3];
  person.Handle("Set view intervals", [&](QDialog& dialog) {
    shown[0] = dialog.findChild<QLineEdit*>("VarioInterval")->text().toStdString();
    shown[1] = dialog.findChild<QLineEdit*>("GlideInterval")->text().toStdString();
    shown[2] = dialog.findChild<QLineEdit*>("PolarInterval")->text().toStdString();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("VarioInterval")->maxLength(), 19);
    // The first handler notes the starting values and then uses fill itself. A glide interval of 0
    // is refused, and so is the empty polar field in the second round. The third round is
    // accepted, which makes two refusals for one command.
    fill("30", "0", "5", "Ok")(dialog);
  });
  // The refusal keeps the dialog open: the person corrects it.
  person.Handle("Set view intervals", fill("200000", "40", "", "Ok"));
  person.Handle("Set view intervals", fill("200000", "40", "5", "Ok"));
  Choose(cmd::kSetIntervals);
  EXPECT_EQ(shown[0], "20");
  EXPECT_EQ(shown[1], "20");
  EXPECT_EQ(shown[2], "1");
  int refusals = 0;
  for (const Seen& s : person.SeenSoFar()) refusals += s.caption == "Decode input" && s.text == "Bad input";
  EXPECT_EQ(refusals, 2) << person.All();
  const ViewIntervals& kept = GraphViewsOf(d.window).intervals;
  EXPECT_EQ(kept.vario, 200000);
  EXPECT_EQ(kept.glide, 40);
  EXPECT_EQ(kept.polar, 5);

  // Cancel changes nothing.
  person.Handle("Set view intervals", fill("1", "1", "1", "Cancel"));
  Choose(cmd::kSetIntervals);
  EXPECT_EQ(GraphViewsOf(d.window).intervals.vario, 200000);

  // The next vario view works with the interval given.
  Choose(cmd::kShowVario);
  // 200000 seconds is longer than the flight, so the stored interval shows itself through the
  // refusal, and no window opens.
  EXPECT_TRUE(person.Saw("Show vario", "Flight time less than the climb rate interval (200000 s)")) << person.All();
  EXPECT_TRUE(RateViews(d).isEmpty());
  Choose(cmd::kShowPolar);
  ASSERT_EQ(RateViews(d).size(), 1);
  // The polar interval kept from the dialog is 5, so the series has 5 values fewer than the flight
  // has fixes: 38675 - 5 = 38670.
  EXPECT_EQ(RateViews(d).front()->Series().polar.size(), 38675u - 5);
}

TEST_F(GraphViewsTest, Screenshots) {
  const char* folder = std::getenv("KESTRIX_SCREENSHOTS");
  // Without the variable the test ends here as skipped, so an ordinary run writes no files.
  if (!folder) GTEST_SKIP() << "set KESTRIX_SCREENSHOTS to a folder to take them";
  LoadFlight(d);
  const struct {
    int command;
    const char* name;
  } views[] = {{cmd::kShowVario, "vario"}, {cmd::kShowGlide, "glide"}, {cmd::kShowPolar, "polar"}};
  for (const auto& v : views) {
    Choose(v.command);
    ASSERT_EQ(RateViews(d).size(), 1);
    RateViewWindow& w = *RateViews(d).front();
    w.resize(900, 500);
    QCoreApplication::processEvents();
    MoveMouse(w, QPoint(400, 200));
    w.grab().save(QString("%1/graph-%2.png").arg(folder, v.name));
    // Closed before the next turn, as the next view can't open while this one is there.
    w.close();
    QCoreApplication::processEvents();
  }
  Choose(cmd::kShowTrack);
  auto* track = d.window.findChild<TrackViewWindow*>("TrackView");
  ASSERT_NE(track, nullptr);
  track->resize(700, 500);
  QCoreApplication::processEvents();
  track->grab().save(QString("%1/graph-track.png").arg(folder));
}

}  // namespace
}  // namespace kx::qt_test
