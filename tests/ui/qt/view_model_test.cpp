// The list model shows each view as the view table says, in both displays,
// and never reads the data while a job may be replacing it. With
// KESTRIX_SCREENSHOTS=<folder> the window is also photographed in each view
// and with a message box, for a person to look at (under xvfb-run on the
// xcb platform, or offscreen).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <sstream>

#include "airspace/openair_reader.h"
#include "commands/pilot_list_choice.h"
#include "shell/command_table.h"
#include "shell/view_table.h"
#include "track_files/igc_reader.h"
#include "ui/qt/qt_test_support.h"

#include <QLabel>

namespace kx::qt_test {
namespace {

// Turns degrees into signed 32-bit units in which 2^31 stands for 180 degrees, so 90 gives
// 1073741824 and -45 gives -536870912. The input has to stay below +180, whose value is one more
// than the type can hold.
std::int32_t Semi(double degrees) {
  return static_cast<std::int32_t>(std::lround(degrees * 2147483648.0 / 180.0));
}

// Fills the lists behind all four views from test data. It returns void because the ASSERT macros
// need that, and a failed one leaves this function alone, not the test that called it.
void FillState(AppState &state) {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) +
                       "/igc/freeflight-xcontest-465.33.igc",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  IgcTrackRead read = ReadIgcTrack(text.str());
  state.track.points = std::move(read.points);
  // Marks the track as lacking pressure altitude, which is what leaves the H (B-G) column empty in
  // the first test; the screenshot test sets the flag again after this call.
  state.source.HasPressureAltitude = 0;
  struct W {
    const char *id;
    const char *name;
    double lat, lon;
    int alt, type;
  };
  for (const W &w : {W{"CAICO1", "Caico launch ramp", -6.4371, -37.0825, 310,
                       kWaypointPoint},
                     W{"LZ0001", "Landing field by the lake", -6.4590, -37.0990,
                       160, kWaypointAirfield},
                     W{"TP0203", "Turn point 3, water tower", -6.2104, -36.8877,
                       240, kWaypointPoint}}) {
    Waypoint p;
    p.SetIdentifier(w.id);
    p.SetComment(w.name);
    p.latitude = Semi(w.lat);
    p.longitude = Semi(w.lon);
    p.altitude = w.alt;
    p.type = w.type;
    p.time = 905000000;
    state.waypoints.push_back(p);
  }
  OpenAirParse parse;
  // One airspace of each shape: a circle given by its centre (V X=) and radius (DC), and a polygon
  // of three DP corners. The literals join into one text, so the \n at the end of each record is
  // what separates them.
  const char *openAir = "AC R\nAN Caico restricted area\nAL GND\nAH 4500ft "
                        "MSL\nV X=06:27:00 S 037:05:00 W\nDC 3\n"
                        "AC D\nAN Mossoro TMA\nAL FL65\nAH FL195\nDP 05:10:00 "
                        "S 037:20:00 W\nDP 05:10:00 S 037:00:00 W\n"
                        "DP 05:20:00 S 037:00:00 W\n";
  ASSERT_TRUE(ParseOpenAirText(openAir, {}, parse)) << parse.error;
  state.airspaces = parse.airspaces;
  ASSERT_EQ(ReadPilotList(state, std::string(KESTRIX_SOURCE_DIR) +
                                     "/demo/pilots.fsdb"),
            0);
}

TEST(ViewModel, ShowsEveryViewAsTheViewTableSaysInBothDisplays) {
  TempHome home;
  Desktop d;
  FillState(d.state);
  ViewModel &model = *d.window.Model();
  for (const int mode :
       {kViewWaypoints, kViewTracklog, kViewCtr, kViewPilotList}) {
    for (const bool utm : {false, true}) {
      SCOPED_TRACE("view " + std::to_string(mode) +
                   (utm ? " UTM" : " degrees"));
      // The last argument tells the model whether a job is running; with false it may show its
      // rows.
      model.Load(mode, utm, false);
      const auto columns = ViewColumns(mode, utm);
      ASSERT_EQ(model.rowCount(), ViewRowCount(d.state, mode));
      ASSERT_GT(model.rowCount(), 0);
      ASSERT_EQ(model.columnCount(), static_cast<int>(columns.size()));
      for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole)
                      .toString()
                      .toStdString(),
                  columns[static_cast<std::size_t>(c)].title);
        // The first and the last row are enough to catch an index that is off by one at either
        // end. The check for more than zero rows above keeps the second index from being -1.
        for (const int row : {0, model.rowCount() - 1}) {
          EXPECT_EQ(model.index(row, c).data().toString().toStdString(),
                    ViewCellText(d.state, mode, utm, row, c));
        }
      }
    }
  }
  // A track without pressure altitude leaves H (B-G) empty.
  model.Load(kViewTracklog, false, false);
  EXPECT_EQ(model.index(5, 5).data().toString().toStdString(), "");
  // While a job runs the list reads nothing of what it may be replacing.
  model.Load(kViewTracklog, false, true);
  // With the last argument true the same view reports no rows, though the track is still filled.
  // Row 0 is then out of range, and asking for its data gives an invalid QVariant.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.index(0, 0).data().isValid());
}

TEST(ViewModel, Screenshots) {
  const char *folder = std::getenv("KESTRIX_SCREENSHOTS");
  if (!folder)
    GTEST_SKIP() << "set KESTRIX_SCREENSHOTS to a folder to take them";
  TempHome home;
  Desktop d;
  FillState(d.state);
  // Set after FillState, which clears it, so that the pictures are taken of a track that counts as
  // having pressure altitude.
  d.state.source.HasPressureAltitude = 1;
  d.state.settings.PortName = "/dev/ttyUSB0";
  d.window.RefreshTitle();
  const std::string dir = folder;
  struct Shot {
    int command;
    bool utm;
    const char *name;
  };
  for (const Shot &s : {Shot{cmd::kViewTracklog, false, "tracklog"},
                        Shot{cmd::kViewTracklog, true, "tracklog-utm"},
                        Shot{cmd::kViewWaypoints, false, "waypoints"},
                        Shot{cmd::kViewWaypoints, true, "waypoints-utm"},
                        Shot{cmd::kViewCtr, false, "ctr"},
                        Shot{cmd::kViewPilotList, false, "pilots"}}) {
    // The box is looked up without a name, so this takes the first check box in the window. It is
    // set before the command runs, so that the view is opened in the wanted display.
    d.window.findChild<QCheckBox *>()->setChecked(s.utm);
    d.window.Run(s.command);
    // Runs the event loop for a moment, so that pending layout and paint work is done before the
    // picture is taken.
    QTest::qWait(100);
    EXPECT_TRUE(d.window.grab().save(
        QString::fromStdString(dir + "/" + s.name + ".png")));
  }
  // The two dialogs of saving a flight, with what they show.
  d.window.Run(cmd::kViewTracklog);
  d.window.List()->selectAll();
  {
    Person person;
    bool statistics = false;
    // The handler is registered by caption before Run opens the dialog. It must not wait for the
    // result itself, so it starts a timer and returns, and the dialog's own event loop goes on.
    // The timer is a child of the dialog and cannot outlive it.
    person.Handle("Flight statistics", [&](QDialog &dialog) {
      auto *fai = dialog.findChild<QLabel *>("Fai");
      auto *wait = new QTimer(&dialog);
      // The two pointers are captured by value because they are locals of the handler, which has
      // returned when the timer first fires. The flag and the folder name live in the test and can
      // be captured by reference.
      QObject::connect(wait, &QTimer::timeout, &dialog, [&, fai, wait] {
        if (fai->text().isEmpty())
          return;
        wait->stop();
        statistics =
            dialog.grab().save(QString::fromStdString(dir + "/statistics.png"));
        // Closing the dialog lets Run return, and only then is the flag checked; without this the
        // test would stay in the dialog.
        dialog.reject();
      });
      wait->start(20);
    });
    d.window.Run(cmd::kSaveLog);
    EXPECT_TRUE(statistics) << person.All();
    bool igc = false;
    person.Handle("IGC File Format", [&](QDialog &dialog) {
      igc = dialog.grab().save(
          QString::fromStdString(dir + "/igc-file-format.png"));
      dialog.reject();
    });
    d.window.Run(cmd::kSaveIgc);
    EXPECT_TRUE(igc) << person.All();
    bool olc = false;
    person.Handle("OLC statistics", [&](QDialog& dialog) {
      auto* wait = new QTimer(&dialog);
      QObject::connect(wait, &QTimer::timeout, &dialog, [&, wait] {
        // The label is looked up anew on each tick and may be missing at first; a null or empty
        // one just means another round 20 ms later.
        auto* best = dialog.findChild<QLabel*>("BestResult");
        if (!best || best->text().isEmpty()) return;
        wait->stop();
        olc = dialog.grab().save(QString::fromStdString(dir + "/olc-statistics.png"));
        dialog.findChild<QPushButton*>("Exit")->click();
      });
      wait->start(20);
    });
    d.window.Run(cmd::kOlcSelected);
    EXPECT_TRUE(olc) << person.All();
  }

  bool saved = false;
  // Armed before ShowError, which does not return until its box is closed. The timer fires inside
  // the box's event loop, takes the picture and accepts the box, which lets the test go on. If
  // another kind of window is active, the flag stays false.
  QTimer::singleShot(200, [&] {
    if (auto *box =
            qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      saved = box->grab().save(QString::fromStdString(dir + "/box.png"));
      box->accept();
    }
  });
  d.ui.ShowError("The competition folder /home/pilot/competition/task3 cannot "
                 "take a new file: Permission denied",
                 "Save log for competition");
  EXPECT_TRUE(saved);
}

} // namespace
} // namespace kx::qt_test
