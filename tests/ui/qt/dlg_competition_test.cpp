// The competition group's dialogs and the questions that are dialogs, as a
// pilot meets them: the Track List of a download from the demo instrument,
// Competition Mode, Save IGC log from GPS and the New Track Log choice.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QTreeWidget>
#include <fstream>
#include <map>
#include <sstream>

#include "commands/pilot_list_choice.h"
#include "core/track_point.h"
#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

// The folder is fixed at compile time through KESTRIX_TESTDATA_DIR. The trailing slash lets file
// names be appended directly. The two paths below are built from this constant, so it has to stay
// above them: constants in one source file are initialised from top to bottom.
const std::string kTestData = std::string(KESTRIX_TESTDATA_DIR) + "/igc/";
// Two flights a month apart: tri.igc on 2019-06-15, zigzag.igc on 2019-07-19.
const std::string kEarly = kTestData + "tri.igc";
const std::string kLate = kTestData + "zigzag.igc";

// Binary mode keeps the CR LF line ends, which matters where a saved log is compared byte for byte
// with what was received. A file that can't be opened gives an empty string rather than an error,
// and FixCount then returns 0.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In an IGC file each position fix is a line that starts with B, so counting those lines gives the
// number of points a download should hold. Header and other records are left out, and a last line
// without a line end still counts.
int FixCount(const std::string& igc) {
  int n = 0;
  std::istringstream in(igc);
  for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] == 'B';
  return n;
}

// The demo instrument with each file as a track slot, on its pseudo-terminal.
struct Instrument {
  // The simulator starts in the initialiser list, and only then can its first line of output be
  // read. That line is the path of the pseudo-terminal, which the tests use both as port name and
  // as part of the dialog's caption.
  explicit Instrument(const std::vector<std::string>& files) : sim(Args(files)) {
    device = simtest::Child::ReadLine(sim.out);
  }
  // Static, because it runs in the initialiser list before any member exists. Files a and b give
  // flytec --igc a --igc b. Their order matters: the first file becomes row 01 of the Track List
  // and the second row 02.
  static std::vector<std::string> Args(const std::vector<std::string>& files) {
    std::vector<std::string> a = {"flytec"};
    for (const auto& f : files) {
      a.push_back("--igc");
      a.push_back(f);
    }
    return a;
  }
  // The device path belongs to this process, so a test keeps its Instrument in scope until the
  // last download from it is over.
  simtest::Child sim;
  std::string device;
};

// Downloads with Read track log from the instrument and waits for the end.
bool Download(Desktop& d, const Instrument& instrument) {
  // The port has to be set before the command is triggered. Any handler for the Track List has to
  // be registered before this function is called, because the dialog comes up while it waits.
  d.state.settings.PortName = instrument.device;
  QAction* read = d.window.Action(cmd::kReadCompeo);
  if (!read || !read->isEnabled()) return false;
  read->trigger();
  // Being idle is not enough, since that can also hold before the download has begun, so the first
  // wait asks for points in the track as well. This works only when the track was empty before the
  // call. A cancelled download never meets the condition and would use up the whole 60 seconds.
  return Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0 && !d.state.track.empty(); }, 60000) &&
         Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0; });
}

// A missing label gives a marker such as <no Prompt> instead of a null pointer access, so the
// failed comparison names the label that wasn't found.
std::string Text(QDialog& dialog, const char* name) {
  auto* label = dialog.findChild<QLabel*>(name);
  return label ? label->text().toStdString() : std::string("<no ") + name + ">";
}

class CompetitionDialogsTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // each Desktop and Person declared in a test.
  TempHome home;
};

TEST_F(CompetitionDialogsTest, TheTrackListShowsTheInstrumentsTracksAndTheChosenOneIsDownloaded) {
  Instrument instrument({kEarly, kLate});
  // A reverse search that starts at position 0 can match only there, which makes this a test for
  // the prefix. A simulator that failed to start is caught here, before a download waits for it.
  ASSERT_EQ(instrument.device.rfind("/dev/", 0), 0u) << instrument.device;
  Person person;
  Desktop d;
  ASSERT_TRUE(d.initialised);
  // The dialog is gone by the time the expectations run, so the handler copies what was shown into
  // this struct and the checks follow after the download.
  struct Shown {
    QStringList headers;
    std::vector<QStringList> rows;
    std::vector<bool> selected;
    std::string prompt;
  } shown;
  // The caption holds the device path, which differs from run to run, so it is put together here.
  // An ASSERT inside the handler leaves only the handler, not the test.
  person.Handle("Track List (" + instrument.device + ", Compeo+)", [&shown](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("Choices");
    ASSERT_NE(list, nullptr);
    for (int c = 0; c < list->columnCount(); ++c) shown.headers << list->headerItem()->text(c);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QStringList cells;
      for (int c = 0; c < list->columnCount(); ++c) cells << list->topLevelItem(i)->text(c);
      shown.rows.push_back(cells);
      // The selection has to be noted before the handler changes it, or the check that row 01
      // starts selected would see the handler's own choice.
      shown.selected.push_back(list->topLevelItem(i)->isSelected());
    }
    shown.prompt = Text(dialog, "Prompt");
    // Only the second flight.
    list->clearSelection();
    // Row 0 starts selected, so without the clearing above both flights would be fetched and the
    // count would be the sum of the two files.
    list->topLevelItem(1)->setSelected(true);
    dialog.findChild<QPushButton*>("Ok")->click();
  });
  ASSERT_TRUE(Download(d, instrument)) << person.All();

  EXPECT_EQ(shown.prompt, "Multiple track selection is not available on all GPS types.");
  EXPECT_EQ(shown.headers, (QStringList{"No.", "Date", "Time", "Duration"}));
  ASSERT_EQ(shown.rows.size(), 2u) << person.All();
  EXPECT_EQ(shown.rows[0].at(0), "01");
  EXPECT_EQ(shown.rows[0].at(1), "2019-06-15");
  EXPECT_EQ(shown.rows[1].at(0), "02");
  EXPECT_EQ(shown.rows[1].at(1), "2019-07-19");
  EXPECT_EQ(shown.rows[1].at(2), "12:39:42");
  EXPECT_EQ(shown.selected, (std::vector<bool>{true, false}));  // the first row starts selected
  EXPECT_EQ(static_cast<int>(d.state.track.count()), FixCount(ReadFile(kLate)));
  // The count shows how many points came, the month shows which flight they are from: July is
  // zigzag.igc, while tri.igc would give 6.
  EXPECT_EQ(TrackTimeToCalendar(d.state.track.points.front().time).month, 7);
}

TEST_F(CompetitionDialogsTest, AllInTheTrackListFetchesEveryTrackAndCancelFetchesNone) {
  // One instrument serves both blocks, so it has to answer a second request after a full download.
  // Each block has its own Desktop and thus starts with an empty track.
  Instrument instrument({kEarly, kLate});
  {
    Person person;
    Desktop d;
    person.Handle("Track List (" + instrument.device + ", Compeo+)",
                  [](QDialog& dialog) { dialog.findChild<QPushButton*>("All")->click(); });
    ASSERT_TRUE(Download(d, instrument)) << person.All();
    EXPECT_EQ(static_cast<int>(d.state.track.count()), FixCount(ReadFile(kEarly)) + FixCount(ReadFile(kLate)));
  }
  {
    Person person;
    Desktop d;
    person.Handle("Track List (" + instrument.device + ", Compeo+)", [](QDialog& dialog) { dialog.reject(); });
    d.state.settings.PortName = instrument.device;
    d.window.Action(cmd::kReadCompeo)->trigger();
    // Download can't be used here because it waits for points that never come. Idle alone might be
    // true before the list appears, so the wait also asks that the person has seen at least one
    // window.
    ASSERT_TRUE(Desktop::WaitUntil([&] {
      return d.state.BusyFlag.load() == 0 && person.SeenSoFar().size() >= 1;
    })) << person.All();
    EXPECT_TRUE(d.state.track.empty());
  }
}

TEST_F(CompetitionDialogsTest, TheTrackListGoesWherePosxAndPosySay) {
  Desktop d;
  d.ui.SetPlacement(140, 70);
  QPoint at;
  // AskChoice blocks until its dialog closes, so the timer is set first and fires inside the
  // dialog's own event loop. If no dialog were active, the point would stay at 0,0 and the last
  // check would fail.
  QTimer::singleShot(50, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      at = dialog->pos();
      dialog->reject();
    }
  });
  ChoiceRequest request;
  request.caption = "Track List (/dev/pts/9, Compeo+)";
  request.prompt = "Multiple track selection is not available on all GPS types.\nNo.   Date   Time   Duration";
  // The item is a single string whose four values are parted by three spaces, in the order of the
  // four column names given below.
  request.items = {"01   2019-06-15   11:57:27   1:15:16"};
  request.multiple = true;
  request.kind = ChoiceKind::InstrumentTracks;
  request.columns = {"No.", "Date", "Time", "Duration"};
  EXPECT_TRUE(d.ui.AskChoice(request).empty());
  EXPECT_EQ(at, QPoint(140, 70));
}

TEST_F(CompetitionDialogsTest, CompetitionModeTogglesTheModeAndTheTitle) {
  Person person;
  Desktop d;
  ASSERT_EQ(d.state.settings.CompMode, 0);
  ASSERT_FALSE(d.window.windowTitle().contains("Competition mode"));
  QAction* item = d.window.Action(cmd::kCompetitionMode);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());

  // Builds a handler that sets the box and then presses one button. It captures by copy because
  // the arguments are gone when the dialog opens. The two pointers are optional, and the strings
  // they point to must live until the dialog has closed.
  const auto answer = [](bool check, bool ok, std::string* start = nullptr, std::string* stop = nullptr) {
    return [=](QDialog& dialog) {
      if (start) *start = Text(dialog, "StartTime");
      if (stop) *stop = Text(dialog, "StopTime");
      dialog.findChild<QCheckBox*>("CompetitionMode")->setChecked(check);
      dialog.findChild<QPushButton*>(ok ? "Ok" : "Cancel")->click();
    };
  };
  std::string start, stop;
  person.Handle("Competition Mode", answer(true, true, &start, &stop));
  item->trigger();
  EXPECT_EQ(start, "2007-08-10  10:00:00");
  EXPECT_EQ(stop, "No stop time");
  EXPECT_TRUE(d.state.competition.mode);
  // The mode is held twice, as a flag in the competition state and as a number in the settings,
  // and the window title shows it too. Ok has to change all three together.
  EXPECT_EQ(d.state.settings.CompMode, 1);
  EXPECT_TRUE(d.window.windowTitle().endsWith(", Competition mode")) << d.window.windowTitle().toStdString();

  // Cancel leaves the mode as it was.
  person.Handle("Competition Mode", answer(false, false));
  // The box was unchecked before Cancel was pressed, so a dialog that applied the box at once,
  // without waiting for Ok, would fail the two checks below.
  item->trigger();
  EXPECT_EQ(d.state.settings.CompMode, 1);
  EXPECT_TRUE(d.window.windowTitle().endsWith(", Competition mode"));

  person.Handle("Competition Mode", answer(false, true));
  item->trigger();
  EXPECT_FALSE(d.state.competition.mode);
  EXPECT_EQ(d.state.settings.CompMode, 0);
  EXPECT_FALSE(d.window.windowTitle().contains("mode")) << d.window.windowTitle().toStdString();
}

TEST_F(CompetitionDialogsTest, CompetitionModeReadsAPilotListAndSetsTheTimeWindowAtOnce) {
  const std::string list = home.Path("pilots.csv");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the dialog reads it. Bo Lind has no CIVL id and still counts: three lines less the
  // heading make 2 pilots.
  std::ofstream(list) << "Name,CompId,CivlId\r\nAnna Berg,12,1234\r\nBo Lind,13,\r\n";
  Person person;
  Desktop d;
  std::string pilots, start, stop;
  person.ChooseFile(list);
  // One dialog with both times.
  person.Handle("Set Competition Times", [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Start")->setText("2024-05-01  09:00:00");
    dialog.findChild<QLineEdit*>("Stop")->setText("");
    dialog.accept();
  });
  person.Handle("Competition Mode", [&](QDialog& dialog) {
    // Each click returns only after the file choice or the times dialog it opens is finished, so
    // the labels can be read on the next line. The answers for both are registered before this
    // dialog opens.
    dialog.findChild<QPushButton*>("ReadPilotList")->click();
    pilots = Text(dialog, "Pilots");
    dialog.findChild<QPushButton*>("SetCompTime")->click();
    start = Text(dialog, "StartTime");
    stop = Text(dialog, "StopTime");
    dialog.findChild<QPushButton*>("Cancel")->click();
  });
  d.window.Run(cmd::kCompetitionMode);
  EXPECT_EQ(pilots, "2 pilots") << person.All();
  EXPECT_EQ(start, "2024-05-01  09:00:00") << person.All();
  EXPECT_EQ(stop, "No stop time");
  // Cancel keeps the mode, not what the buttons did.
  EXPECT_EQ(d.state.settings.CompMode, 0);
  EXPECT_EQ(TrackTimeToCalendar(d.state.competition.timeStart).year, 2024);
  // An empty stop field is stored as 0, which the dialog shows as "No stop time".
  EXPECT_EQ(d.state.competition.timeStop, 0u);
  EXPECT_EQ(d.state.pilots.size(), 2u);
  EXPECT_EQ(d.state.viewMode, kViewPilotList);
  EXPECT_TRUE(Desktop::WaitUntil([&] { return d.window.StatusLine()->text() == "2 pilots registered"; }, 5000))
      << d.window.StatusLine()->text().toStdString();
}

TEST_F(CompetitionDialogsTest, SaveIgcLogFromGpsWritesTheInstrumentsTextUnchanged) {
  Person person;
  Desktop d;
  QAction* item = d.window.Action(cmd::kSaveIgcFromGps);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  // Nothing downloaded yet: refused before the dialog.
  item->trigger();
  EXPECT_TRUE(person.Saw("Save IGC log", "No raw IGC log stored")) << person.All();

  Instrument instrument({kEarly});
  ASSERT_TRUE(Download(d, instrument)) << person.All();
  // A copy of the text as received, taken before anything is saved. The file written later must
  // equal it byte for byte, while the source file is compared by its number of fixes only.
  const std::string sent = d.state.source.rawIgc.text;
  ASSERT_EQ(FixCount(sent), FixCount(ReadFile(kEarly)));

  const std::string path = home.Path("raw.igc");
  bool stayedOpen = false;
  person.Handle("Save IGC track log from GPS", [&](QDialog& dialog) {
    auto* flight = dialog.findChild<QLineEdit*>("FlightNumber");
    flight->setText("36");
    dialog.findChild<QPushButton*>("Save")->click();  // refused: out of range
    // Read right after the refused click and before the valid number goes in, since the second
    // click on Save closes the dialog.
    stayedOpen = dialog.isVisible();
    flight->setText("2");
    dialog.findChild<QCheckBox*>("LongName")->setChecked(true);
    dialog.findChild<QPushButton*>("Save")->click();
  });
  person.ChooseFile(path);
  item->trigger();
  EXPECT_TRUE(person.Saw("IGC file parameter check", "Flight number out of range")) << person.All();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ReadFile(path), sent);
  EXPECT_EQ(d.state.source.TrackSaved, 1);
  // The number is kept as text, and it is the accepted 2, not the refused 36.
  EXPECT_EQ(d.state.settings.IgcFlightNo, "2");
}

// Opens a track file with File, Open log; the New Track Log dialog, when a
// track is held, gets answer.
void OpenLog(Desktop& d, Person& person, const std::string& path) {
  d.state.settings.LogImportExt = 7;  // the IGC filter
  // The answer to the file dialog has to be waiting before the command runs. When a track is
  // already held, the caller must also have registered a handler for New Track Log.
  person.ChooseFile(path);
  d.window.Run(cmd::kOpenLog);
}

TEST_F(CompetitionDialogsTest, TheNewTrackLogChoiceComparesBothTracksAndAppends) {
  Person person;
  Desktop d;
  OpenLog(d, person, kEarly);
  const int early = FixCount(ReadFile(kEarly));
  // With no track held, the file loads without the New Track Log question, so no handler was
  // needed for this first open.
  ASSERT_EQ(static_cast<int>(d.state.track.count()), early) << person.All();

  std::map<std::string, std::string> cells;
  person.Handle("New Track Log", [&cells](QDialog& dialog) {
    for (const char* name : {"CurrentFirst", "CurrentLast", "CurrentDuration", "NewFirst", "NewLast", "NewDuration"})
      cells[name] = Text(dialog, name);
    dialog.findChild<QPushButton*>("Append")->click();
  });
  OpenLog(d, person, kLate);
  EXPECT_EQ(cells["CurrentFirst"], "2019-06-15  11:57:27") << person.All();
  EXPECT_EQ(cells["CurrentLast"], "2019-06-15  13:12:43");
  // 11:57:27 to 13:12:43 is 1 hour, 15 minutes and 16 seconds.
  EXPECT_EQ(cells["CurrentDuration"], "01:15:16");
  EXPECT_EQ(cells["NewFirst"], "2019-07-19  12:39:42");
  EXPECT_EQ(cells["NewLast"], "2019-07-19  17:23:03");
  const int late = FixCount(ReadFile(kLate));
  ASSERT_EQ(static_cast<int>(d.state.track.count()), early + late) << person.All();
  const auto& points = d.state.track.points;
  EXPECT_TRUE(points.front().flags & kTrackPointStart);
  // The first flight fills indexes 0 to early - 1, so index early is the first point of the
  // appended one. It carries no start flag, which makes the two flights one track.
  EXPECT_FALSE(points[static_cast<std::size_t>(early)].flags & kTrackPointStart);  // no seam
  EXPECT_EQ(d.state.source.TimesAreUtc, 0);

  // The early flight again: it overlaps, and closing the dialog cancels.
  const struct {
    const char* button;  // nullptr: the window is closed
    const char* box;     // the message that follows, or nullptr
  } cases[] = {{"Append", "New track overlaps current one"}, {"Cancel", nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button ? c.button : "closed");
    // The person's record grows through the whole test. Remembering its length here lets the loop
    // below look only at what this case brought up.
    const std::size_t seen = person.SeenSoFar().size();
    person.Handle("New Track Log", [&c](QDialog& dialog) {
      if (c.button) dialog.findChild<QPushButton*>(c.button)->click();
      else dialog.close();
    });
    OpenLog(d, person, kEarly);
    EXPECT_EQ(static_cast<int>(d.state.track.count()), early + late);
    bool boxShown = false;
    for (std::size_t i = seen; i < person.SeenSoFar().size(); ++i)
      boxShown |= person.SeenSoFar()[i].kind == "box";
    // Checks both ways: a refused append must show a box, while Cancel and closing the window must
    // end without one.
    EXPECT_EQ(boxShown, c.box != nullptr) << person.All();
    if (c.box) EXPECT_TRUE(person.Saw("Append track", c.box)) << person.All();
  }

  // Overwrite takes the new flight alone.
  person.Handle("New Track Log", [](QDialog& dialog) { dialog.findChild<QPushButton*>("Overwrite")->click(); });
  // This flight overlaps the held track as well, but Overwrite replaces the track instead of
  // joining it, so the count drops to late.
  OpenLog(d, person, kLate);
  EXPECT_EQ(static_cast<int>(d.state.track.count()), late);
}

}  // namespace
}  // namespace kx::qt_test

namespace kx::qt_test {
namespace {

TEST_F(CompetitionDialogsTest, SaveCompetitionLogFillsTheFieldsFromTheListAndChecksTheIds) {
  const std::string list = home.Path("pilots.csv");
  std::ofstream(list) << "Name,CompId,CivlId\r\nAnna Berg,12,1234\r\nBo Lind,13,\r\n";
  Person person;
  Desktop d;
  ASSERT_EQ(ReadPilotList(d.state, list), 0);
  // No device is opened in this test. The port name only has to match the caption that the handler
  // is registered for.
  d.state.settings.PortName = "/dev/ttyUSB0";
  struct Step {
    std::string comp, civl, name;
    int row = -1;
  };
  std::vector<Step> steps;
  bool stayedOpen = false;
  person.Handle("Save competition log (/dev/ttyUSB0)", [&](QDialog& dialog) {
    auto* comp = dialog.findChild<QLineEdit*>("CompId");
    auto* civl = dialog.findChild<QLineEdit*>("CivlId");
    auto* name = dialog.findChild<QLineEdit*>("PilotName");
    auto* pilots = dialog.findChild<QComboBox*>("Pilots");
    const auto note = [&] {
      steps.push_back({comp->text().toStdString(), civl->text().toStdString(), name->text().toStdString(),
                       pilots->currentIndex()});
    };
    note();  // opened from CIVL 1234
    comp->clear();
    // Typed as key presses because Qt reports textEdited for typing but not for setText or clear,
    // so this is the way a person's input reaches the dialog.
    QTest::keyClicks(comp, "13");
    note();
    comp->clear();
    QTest::keyClicks(comp, "99");  // nobody has it
    note();
    civl->setText("12x");
    dialog.findChild<QPushButton*>("Ok")->click();
    stayedOpen = dialog.isVisible();
    civl->setText("777");
    name->setText("Cara Holm");
    dialog.findChild<QPushButton*>("Ok")->click();
  });
  SelectedPilot pilot;
  // The first id is -1 and the second is the CIVL id of Anna Berg, so the dialog opens on her row
  // and fills in competition id 12 from the list.
  const PilotChoice outcome = SelectCompetitionPilot(d.state, PilotIds{-1, 1234}, pilot, nullptr);
  ASSERT_EQ(steps.size(), 3u) << person.All();
  EXPECT_EQ(steps[0].comp, "12");
  EXPECT_EQ(steps[0].civl, "1234");
  EXPECT_EQ(steps[0].name, "Anna Berg");
  EXPECT_EQ(steps[0].row, 0);
  // Bo Lind has no CIVL id in the file. The field must be empty, neither a number nor Anna Berg's
  // 1234 left from before.
  EXPECT_EQ(steps[1].civl, "");
  EXPECT_EQ(steps[1].name, "Bo Lind");
  EXPECT_EQ(steps[1].row, 1);
  EXPECT_EQ(steps[2].civl, "");
  EXPECT_EQ(steps[2].name, "");
  EXPECT_TRUE(person.Saw("Pilot parameter check", "Bad CIVL pilot ID")) << person.All();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(outcome, PilotChoice::Chosen);
  // A pilot who isn't in the list is accepted as typed. The 99 is still in its field from the key
  // presses; name and CIVL id were set after the refusal.
  EXPECT_EQ(pilot, (SelectedPilot{"Cara Holm", 99, 777}));
}

}  // namespace
}  // namespace kx::qt_test
