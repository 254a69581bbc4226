// The desktop window as a pilot uses it: downloads from the demo
// instrument through the Logs menu, the track in the list, the saves of the
// File menu, the busy refusals, questions from a job's thread and the
// program started with a track file.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/verify_command.h"
#include "shell/command_table.h"
#include "shell/view_table.h"
#include "sim/sim_process.h"
#include "track_files/igc_reader.h"
#include "ui/qt/desktop_program.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// Drives the whole desktop program inside the test process, mostly against simulated instruments,
// and checks the window, the state behind it and the files it writes. The test bodies run on the
// user interface thread, so a job's questions and results get through only while the test serves
// the event loop, in WaitUntil or inside an open modal box. Answers for Person are therefore
// queued before the step that opens the box. The fixture's temporary home exists before a test
// builds its Desktop, so the program starts with fresh settings.
const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search goes through submenus too and compares the exact text once the '&' shortcut marks are
// taken out of a copy. It gives null when nothing matches, so callers check before they trigger.
QAction* ActionNamed(MainWindow& window, const std::string& text) {
  for (QAction* a : window.menuBar()->findChildren<QAction*>()) {
    if (a->text().remove('&').toStdString() == text) return a;
  }
  return nullptr;
}

// In IGC a fix is a line that begins with 'B', and each comparison adds 0 or 1. The empty check
// comes first because line[0] of an empty line is no record letter.
int FixCount(const std::string& igc) {
  int n = 0;
  std::istringstream in(igc);
  for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] == 'B';
  return n;
}

// The demo instrument holding the flight, on its pseudo-terminal.
struct DemoInstrument {
  // The simulator prints its pseudo-terminal's path as its first output line, so reading that line
  // also waits until there is a port to open.
  explicit DemoInstrument(std::vector<std::string> extra = {}) : sim(Args(std::move(extra))) {
    device = simtest::Child::ReadLine(sim.out);
  }
  static std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> a = {"flytec", "--igc", kFlight};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  simtest::Child sim;
  std::string device;
};

class MainWindowTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(MainWindowTest, DownloadFromLogsMenuLandsInTracklogViewAndSavesAsIgcAndKml) {
  // Declared before the Desktop, the instrument is destroyed after it: the window closes while the
  // other end of the port still exists.
  DemoInstrument demo;
  ASSERT_EQ(demo.device.rfind("/dev/", 0), 0u) << demo.device;
  Person person;
  Desktop d;
  ASSERT_TRUE(d.initialised);
  d.state.settings.PortName = demo.device;

  QAction* read = d.window.Action(cmd::kReadCompeo);
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->isEnabled());
  read->trigger();
  // An idle flag alone is not enough, as it is also 0 before the job begins and the list fills
  // after the job. Rows in the list prove that the download got all the way through.
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0 && d.window.Model()->rowCount() > 0; }))
      << person.All();
  const int fixes = FixCount(ReadFile(kFlight));
  EXPECT_EQ(d.window.Model()->rowCount(), fixes);
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewTracklog);
  EXPECT_EQ(static_cast<int>(d.state.track.count()), fixes);
  // What the list shows is what the view's cells say.
  EXPECT_EQ(d.window.Model()->index(0, 1).data().toString().toStdString(),
            ViewCellText(d.state, kViewTracklog, false, 0, 1));

  // File, Save log in IGC format: every position, the IGC dialog, the file.
  d.window.List()->selectAll();
  const std::string igcPath = home.Path("flight.igc");
  person.Handle("IGC File Format", [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Pilot")->setText("Anna Berg");
    dialog.findChild<QLineEdit*>("FlightNumber")->setText("1");
    dialog.findChild<QLineEdit*>("FrSerial")->setText("A01");
    dialog.findChild<QPushButton*>("Save")->click();
  });
  person.ChooseFile(igcPath);
  QAction* saveIgc = ActionNamed(d.window, "Save log in IGC format");
  ASSERT_NE(saveIgc, nullptr);
  // The dialogs run their own event loops inside trigger(), where Person answers them. When it
  // returns the save is over, so the file can be read without a wait.
  saveIgc->trigger();
  const std::string igc = ReadFile(igcPath);
  EXPECT_EQ(FixCount(igc), fixes) << person.All() << d.window.ProductLine()->text().toStdString();
  EXPECT_NE(igc.find("HOPLTPILOT: Anna Berg"), std::string::npos);
  EXPECT_EQ(d.state.source.TrackSaved, 1);

  // File, Save log: the statistics, the search's results, then the logbook.
  const std::string kmlPath = home.Path("flight.kml");
  person.Handle("Flight statistics", [](QDialog& dialog) {
    auto* save = dialog.findChild<QPushButton*>("Save");
    auto* fai = dialog.findChild<QLabel*>("Fai");
    dialog.findChild<QPlainTextEdit*>("Description")->setPlainText("Ridge run");
    // Save once the results are in, as a person waits for them.
    auto* wait = new QTimer(&dialog);
    // The handler's locals are gone by the time the timer fires, so the pointers are captured by
    // value. With the dialog as context object the connection ends when the dialog does.
    QObject::connect(wait, &QTimer::timeout, &dialog, [&dialog, save, fai, wait] {
      if (fai->text().isEmpty()) return;
      // The timer stops before the click because the save opens a file dialog, whose event loop
      // would let the timer fire again and press Save a second time.
      wait->stop();
      save->click();
      QTimer::singleShot(50, &dialog, [&dialog] { dialog.findChild<QPushButton*>("Exit")->click(); });
    });
    wait->start(10);
  });
  person.ChooseFile(kmlPath);
  // The IGC save has left this at 1. Setting it back to 0 makes the later check prove that the KML
  // save sets it too.
  d.state.source.TrackSaved = 0;
  d.window.Run(cmd::kSaveLog);
  const std::string kml = ReadFile(kmlPath);
  ASSERT_FALSE(kml.empty()) << person.All();
  EXPECT_NE(kml.find("Ridge run"), std::string::npos);
  EXPECT_EQ(d.state.source.TrackSaved, 1);
  std::FILE* out = std::tmpfile();
  // Both files go through the verify command in one run, so a bad signature in either one fails
  // the check. Its printed output goes to a temporary file to keep the test log short.
  EXPECT_EQ(RunVerifyCommand({kmlPath, igcPath}, out, out), kVerifyAllValid) << person.All();
  std::fclose(out);
}

TEST_F(MainWindowTest, CommandsAreRefusedWhileADownloadRuns) {
  // The instrument stalls before its track, so the job is still running.
  DemoInstrument demo({"--stall", "5@track:1"});
  Person person;
  Desktop d;
  d.state.settings.PortName = demo.device;
  d.window.Action(cmd::kReadCompeo)->trigger();
  // The job must have raised the flag before the next command, otherwise the view change would
  // simply be carried out and there would be no refusal to see.
  ASSERT_TRUE(Desktop::WaitUntil([&] { return d.state.BusyFlag.load() != 0; }, 10000));
  d.window.Action(cmd::kViewWaypoints)->trigger();
  EXPECT_TRUE(person.Saw("Change view mode", "Busy GPS driver")) << person.All();
  EXPECT_EQ(d.state.viewMode, kViewTracklog);
  d.window.Action(cmd::kReadFlytec)->trigger();
  // Only the newest box is looked at, since the refused view change has already left one with the
  // same text.
  EXPECT_EQ(person.SeenSoFar().back().text, "Busy GPS driver") << person.All();
  // The list shows nothing of the track the job is replacing.
  EXPECT_EQ(d.window.Model()->rowCount(), 0);
  // Closing the window aborts the job and waits for it.
  d.window.Close();
  EXPECT_EQ(d.state.BusyFlag.load(), 0);
  EXPECT_FALSE(d.state.jobs.HasCurrentJob());
}

TEST_F(MainWindowTest, ReadDsxReachesTheRecordersRoutine) {
  // A flight list line with two digits only: the routine's own message
  // shows the menu item reached the recorder.
  simtest::Child sim({"dsx", "--list-line", "07 recs n.001234 x"});
  const std::string device = simtest::Child::ReadLine(sim.out);
  Person person;
  Desktop d;
  d.state.settings.PortName = device;
  d.window.Action(cmd::kReadDsx)->trigger();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return !person.SeenSoFar().empty(); }, 20000));
  EXPECT_TRUE(person.Saw("Read GPS track list", "E505 Format error 1")) << person.All();
}

TEST_F(MainWindowTest, AQuestionFromAJobThreadIsAnsweredOnTheUserInterfaceThread) {
  Person person;
  Desktop d;
  // Answers are used in the order they were queued, so the first belongs to the CTR question and
  // the second to the overwrite question.
  person.Click("No");
  person.Click("Ok");
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  std::atomic<bool> done{false};
  // The worker stands in for a job's thread. Each Ask call holds it until the box has been
  // answered, so the two questions cannot overlap, and the results are atomic because both threads
  // use them.
  std::thread worker([&] {
    first = d.ui.AskYesNo("Keep current CTR list ?", "Read CTR file");
    second = d.ui.AskOkCancel("File already exists, overwrite ?", "File creation");
    d.ui.SetStatusLine("12 positions written");
    done = true;
  });
  // Joining comes after this wait and not before it: the boxes need this thread's event loop, and
  // a join first would leave both threads waiting for each other.
  EXPECT_TRUE(Desktop::WaitUntil([&] { return done.load(); }, 20000));
  worker.join();
  EXPECT_EQ(first.load(), kIdNo);
  EXPECT_EQ(second.load(), kIdOk);
  ASSERT_EQ(person.SeenSoFar().size(), 2u);
  EXPECT_EQ(person.SeenSoFar()[0].caption, "Read CTR file");
  EXPECT_TRUE(Desktop::WaitUntil([&] { return d.window.StatusLine()->text() == "12 positions written"; }, 5000));
}

TEST_F(MainWindowTest, HiddenUnattendedRunShowsNoBoxesButStillAsks) {
  Person person;
  Desktop d;
  d.ui.SetHiddenUnattended(true);
  d.ui.ShowError("Busy GPS driver", "Change view mode");
  // Queued after ShowError and answered with Cancel, which Person would not pick by itself. The
  // result thus shows that the question was really put and not settled by a default.
  person.Click("Cancel");
  EXPECT_EQ(d.ui.AskOkCancel("File already exists, overwrite ?", "File creation"), kIdCancel);
  ASSERT_EQ(person.SeenSoFar().size(), 1u) << person.All();
  EXPECT_EQ(person.SeenSoFar()[0].caption, "File creation");
}

TEST_F(MainWindowTest, ViewsSwitchAndTheUtmBoxReloadsOnlyPositionViews) {
  Person person;
  Desktop d;
  d.window.Action(cmd::kViewPilotList)->trigger();
  EXPECT_EQ(d.window.Model()->ViewMode(), kViewPilotList);
  EXPECT_EQ(d.window.Model()->columnCount(), static_cast<int>(ViewColumns(kViewPilotList, false).size()));
  auto* utm = d.window.findChild<QCheckBox*>();
  ASSERT_NE(utm, nullptr);
  // Ticking the box in a view without positions must change nothing at once, but it has to be
  // remembered for the next view that does show them.
  utm->setChecked(true);
  EXPECT_FALSE(d.window.Model()->Utm());  // the Pilot List keeps its columns
  d.window.Action(cmd::kViewTracklog)->trigger();
  EXPECT_TRUE(d.window.Model()->Utm());
  EXPECT_EQ(d.window.Model()->columnCount(), static_cast<int>(ViewColumns(kViewTracklog, true).size()));
  // Each heading is compared with the UTM variant of the view table, so a model that changed its
  // column count but kept the old titles would fail here.
  for (int c = 0; c < d.window.Model()->columnCount(); ++c) {
    EXPECT_EQ(d.window.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
              ViewColumns(kViewTracklog, true)[static_cast<std::size_t>(c)].title);
  }
  EXPECT_TRUE(person.SeenSoFar().empty()) << person.All();
}

TEST_F(MainWindowTest, TheProgramStartedWithATrackFileShowsIt) {
  Person person;
  std::string program = "kestrix";
  std::string file = kFlight;
  // RunDesktopInApplication takes writable, null-terminated arguments as main does, so the strings
  // behind them are locals that outlive the call.
  char* argv[] = {program.data(), file.data(), nullptr};
  int rows = -1;
  std::string title;
  // The callback gets the window while the program runs. It copies out what is checked later and
  // closes the window so that the run can end; rows left at -1 would mean it was not called.
  const int code = RunDesktopInApplication(2, argv, [&](MainWindow& window) {
    rows = window.Model()->rowCount();
    title = window.windowTitle().toStdString();
    window.Close();
  });
  EXPECT_EQ(code, 0) << person.All();
  EXPECT_EQ(rows, FixCount(ReadFile(kFlight)));
  EXPECT_EQ(title.rfind("Kestrix 4.84", 0), 0u) << title;
}

TEST_F(MainWindowTest, ListSizesFollowTheFontsDialogUnits) {
  Desktop d;
  const int defaultHeight = d.window.height();
  d.window.SetListSize(1);
  EXPECT_EQ(d.window.height(), defaultHeight);
  const QPoint at = d.window.pos();
  // Only the height may change with the list size, so the position noted before must still hold.
  // Pixel heights depend on the font, which is why they are only compared with each other while
  // the dialog units are checked exactly.
  d.window.SetListSize(0);
  EXPECT_LT(d.window.height(), defaultHeight);
  EXPECT_EQ(d.window.pos(), at);
  EXPECT_EQ(d.window.ListSizeHeightUnits(0), 200);
  EXPECT_EQ(d.window.ListSizeHeightUnits(1), 310);
}

}  // namespace
}  // namespace kx::qt_test

namespace kx::qt_test {
namespace {

TEST_F(MainWindowTest, LongWorkLeavesTheWindowServedAndStopsWhenAsked) {
  Desktop d;
  std::atomic<bool> stopped{false};
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    // The person presses Stop once the window has been served a while.
    QWidget* modal = QApplication::activeModalWidget();
    // Ten ticks at 5 ms mean the event loop was served for about 50 ms while the work was going
    // on. A frozen window would give no ticks and Stop would not be pressed.
    if (ticks >= 10 && modal) {
      if (auto* stop = modal->findChild<QPushButton*>("Stop")) stop->click();
    }
  });
  tick.start(5);
  // The work ends only by being stopped, and the flag is checked right after the call, so the call
  // has to return after the work has finished.
  d.window.RunInBackground("Convert .igc files to .kml", [&](BackgroundWork& work) {
    work.progress("1 file(s) converted");
    while (!work.Stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stopped = true;
  });
  EXPECT_TRUE(stopped.load());
  EXPECT_GE(ticks, 10);
}

TEST_F(MainWindowTest, BoxesGoWherePosxAndPosySayWhenBothAreSet) {
  Desktop d;
  d.ui.SetPlacement(120, 90);
  QPoint at;
  // ShowInfo holds the test until the box closes, so the position is read from a timer that fires
  // in the box's own loop. No Person is there to answer, so the timer also accepts the box.
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      at = box->pos();
      box->accept();
    }
  });
  d.ui.ShowInfo("Track saved (Signature OK)", "Save Volmark track");
  EXPECT_EQ(at, QPoint(120, 90));
}

}  // namespace
}  // namespace kx::qt_test
