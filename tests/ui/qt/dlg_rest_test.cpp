// The dialogs around an identity upload, the DY notice that can silence
// itself and the ID repair question, as a pilot meets them in the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/airspace_commands.h"
#include "commands/pilot_list_choice.h"
#include "access/access_job.h"
#include "commands/waypoint_commands.h"
#include "sim/sim_process.h"
#include "ui/qt/qt_test_support.h"
#include "waypoints/waypoint_text.h"

namespace kx::qt_test {
namespace {

// A missing label comes back as text, for instance "<no Prompt>", so the comparison that follows
// fails and names the label instead of crashing on a null pointer.
std::string Label(QDialog& dialog, const char* name) {
  auto* label = dialog.findChild<QLabel*>(name);
  return label ? label->text().toStdString() : std::string("<no ") + name + ">";
}

// Answers message boxes with a function of the box, for what Person cannot
// do: tick a box's check box, or read the buttons' own texts.
class BoxHand {
 public:
  using Answer = std::function<void(QMessageBox&)>;
  // A message box's exec() blocks the code that opened it but runs its own event loop, and the
  // timer keeps firing in that loop. That is how the box gets answered while the call under test
  // is still waiting. The BoxHand must therefore exist before that call and outlive it.
  explicit BoxHand(Answer answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A box stays the active modal widget over several ticks, so without this test it would be
      // answered again and again until it closed.
      if (!box || box == handled_) return;
      handled_ = box;
      // Queued, so the answer runs after the timer slot has returned. With the box as context
      // object, Qt drops the call if the box is destroyed first.
      QMetaObject::invokeMethod(box, [this, box] { answer_(*box); }, Qt::QueuedConnection);
    });
    timer_.start();
  }

 private:
  Answer answer_;
  QTimer timer_;
  // A QPointer turns null when its box is destroyed, so a later box that happens to get the same
  // address still counts as new.
  QPointer<QWidget> handled_;
};

// Compares the whole text, mnemonic ampersand included: "&Yes" is found, "Yes" is not. Null means
// no button matched, so test the result before clicking.
QAbstractButton* Button(QMessageBox& box, const std::string& text) {
  for (QAbstractButton* b : box.buttons())
    if (b->text().toStdString() == text) return b;
  return nullptr;
}

class RestDialogsTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_EQ can only be used in a void function.
  void ReadList(Desktop& d) {
    const std::string list = home.Path("pilots.csv");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ReadPilotList opens it. Bo Lind has no CIVL ID, which gives the tests an entry
    // with only one ID.
    std::ofstream(list) << "Name,CompId,CivlId\r\nAnna Berg,12,1234\r\nBo Lind,13,\r\n";
    ASSERT_EQ(ReadPilotList(d.state, list), 0);
    // The dialog puts the port name in its title, and the tests find the dialog by that full
    // title.
    d.state.settings.PortName = "/dev/ttyUSB0";
  }
  TempHome home;
};

TEST_F(RestDialogsTest, SelectPilotTakesARowChecksTheIdsAndWritesThemIntoTheEntry) {
  Person person;
  Desktop d;
  ReadList(d);
  // Starts at 0 so that the 1 expected at the end can only come from the ticked box.
  d.state.settings.CompWptNNN = 0;
  std::string prompt, countLabel, idsTitle, opened;
  bool stayedOnBadId = false;
  bool stayedOnNo = false;
  // Both answers are lined up before the dialog opens because the boxes appear while its handler
  // is still inside ok->click(). Their order follows the two failing presses below.
  person.Click("Ok");   // "Bad comp. ID"
  person.Click("No");   // both missing: back to the dialog
  person.Handle("Select pilot (/dev/ttyUSB0)", [&](QDialog& dialog) {
    prompt = Label(dialog, "Prompt");
    countLabel = Label(dialog, "PilotsLabel");
    if (auto* box = dialog.findChild<QGroupBox*>()) idsTitle = box->title().toStdString();
    auto* comp = dialog.findChild<QLineEdit*>("CompId");
    auto* civl = dialog.findChild<QLineEdit*>("CivlId");
    auto* pilots = dialog.findChild<QComboBox*>("Pilots");
    auto* nnn = dialog.findChild<QCheckBox*>("Nnn");
    auto* ok = dialog.findChild<QPushButton*>("Ok");
    opened = comp->text().toStdString() + "/" + civl->text().toStdString() + "/" +
             std::to_string(pilots->currentIndex()) + "/" + (nnn->isChecked() ? "nnn" : "-");
    // Setting the index from code does not make QComboBox emit activated, which it keeps for a
    // choice by the user, so the signal is emitted by hand to make the dialog load Bo Lind's IDs.
    pilots->setCurrentIndex(1);
    emit pilots->activated(1);
    comp->setText("1x");
    // click() runs the dialog's slot at once and returns only after the message box inside it is
    // closed, so the visibility read next already shows whether the dialog refused.
    ok->click();
    stayedOnBadId = dialog.isVisible();
    comp->clear();
    civl->clear();
    ok->click();
    stayedOnNo = dialog.isVisible();
    // The blanks around 42 must be ignored. The CIVL ID stays empty from the step before, which is
    // enough to pass since only both missing raises the question, and it comes back as -1.
    comp->setText(" 42 ");
    nnn->setChecked(true);
    ok->click();
  });
  // With -1 for both IDs the caller brings none, so what the dialog shows at opening comes from
  // the first row of the list.
  const auto choice = SelectUploadPilot(d.state, {-1, -1});
  EXPECT_EQ(prompt, kUploadPilotText);
  EXPECT_EQ(countLabel, "&Select pilot from list (2 pilots)");
  EXPECT_EQ(idsTitle, kUploadPilotIdsText);
  EXPECT_EQ(opened, "12/1234/0/-") << "the first row and its ids";
  EXPECT_TRUE(person.Saw("Check ID", "Bad comp. ID")) << person.All();
  EXPECT_TRUE(person.Saw("Check ID", "Both IDs missing, continue ?")) << person.All();
  EXPECT_TRUE(stayedOnBadId);
  EXPECT_TRUE(stayedOnNo);
  ASSERT_TRUE(choice) << person.All();
  EXPECT_EQ(choice->name, "Bo Lind");
  // Entries count from 0, so Bo Lind in the second row is 1.
  EXPECT_EQ(choice->entry, 1);
  EXPECT_EQ(choice->competitionId, 42);
  EXPECT_EQ(choice->civlId, -1);
  EXPECT_TRUE(choice->withNnn);
  EXPECT_EQ(d.state.settings.CompWptNNN, 1);
  EXPECT_EQ(d.state.pilots.entries[1].competitionId, 42);
  EXPECT_EQ(d.state.pilots.entries[0].competitionId, 12) << "the other entries stay";
}

TEST_F(RestDialogsTest, SelectPilotWithoutAListStartsFromTheIdsAndCancelChoosesNobody) {
  Person person;
  Desktop d;
  d.state.settings.PortName = "/dev/ttyUSB0";
  d.state.settings.CompWptNNN = 1;
  std::string label, opened;
  bool comboEnabled = true;
  person.Handle("Select pilot (/dev/ttyUSB0)", [&](QDialog& dialog) {
    label = Label(dialog, "PilotsLabel");
    comboEnabled = dialog.findChild<QComboBox*>("Pilots")->isEnabled();
    opened = dialog.findChild<QLineEdit*>("CompId")->text().toStdString() + "/" +
             dialog.findChild<QLineEdit*>("CivlId")->text().toStdString() + "/" +
             (dialog.findChild<QCheckBox*>("Nnn")->isChecked() ? "nnn" : "-");
    dialog.findChild<QPushButton*>("Cancel")->click();
  });
  EXPECT_FALSE(SelectUploadPilot(d.state, {5, 55}));
  EXPECT_EQ(label, "&Select pilot from list");
  EXPECT_FALSE(comboEnabled);
  EXPECT_EQ(opened, "5/55/nnn");
  EXPECT_EQ(d.state.settings.CompWptNNN, 1) << "Cancel changes nothing";

  // Only the CIVL ID is edited here, so the 5 in the result must be the ID passed in, and entry -1
  // says that no list row was chosen.
  person.Handle("Select pilot (/dev/ttyUSB0)", [&](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("CivlId")->setText("77");
    dialog.findChild<QCheckBox*>("Nnn")->setChecked(false);
    dialog.findChild<QPushButton*>("Ok")->click();
  });
  const auto choice = SelectUploadPilot(d.state, {5, 55});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->entry, -1);
  EXPECT_EQ(choice->competitionId, 5);
  EXPECT_EQ(choice->civlId, 77);
  EXPECT_FALSE(choice->withNnn);
  EXPECT_EQ(d.state.settings.CompWptNNN, 0);
}

TEST_F(RestDialogsTest, NoPilotIdShowsTheIdsOkWritesThemIntoTheInstrumentCancelDoesNot) {
  Person person;
  Desktop d;
  d.state.source.DeviceDescription = "Flytec 6030";
  UploadPilotChoice choice;
  choice.name = "Anna Berg with a name long enough that a box of ninety-nine characters would have cut it";
  choice.competitionId = 12;
  // -1 stands for no ID: the dialog shows it as an empty label, and the upload further down must
  // leave CIVLID out of the file.
  choice.civlId = -1;
  std::vector<std::string> shown;
  person.Handle("No pilot ID", [&](QDialog& dialog) {
    for (const char* name : {"Text", "Question", "CompId", "CivlId", "PilotName", "Product"})
      shown.push_back(Label(dialog, name));
    dialog.findChild<QPushButton*>("Cancel")->click();
  });
  EXPECT_EQ(UploadPilotId(d.state, kProtocolFlytec, choice), -1);
  // The values are in the order of the label names in the handler's loop, so both lists must be
  // changed together.
  EXPECT_EQ(shown, (std::vector<std::string>{"The GPS did not contain any COMPID or CIVLID.",
                                             "Do you want to upload the following ID(s) ?", "12", "",
                                             choice.name, "Flytec 6030"}));
  // After Cancel no job may have been started and the busy flag must be clear, or the second
  // upload below would not begin from an idle state.
  EXPECT_FALSE(d.state.jobs.HasCurrentJob());
  EXPECT_EQ(d.state.BusyFlag.load(), 0);

  // OK writes the identity into the demo instrument.
  const std::string got = home.Path("got");
  std::filesystem::create_directories(got);
  simtest::Child sim({"flytec", "--received", got});
  // The first line the simulator prints is the path of its device, which serves as the port for
  // the upload.
  d.state.settings.PortName = simtest::Child::ReadLine(sim.out);
  person.Handle("No pilot ID", [](QDialog& dialog) { dialog.findChild<QPushButton*>("Ok")->click(); });
  EXPECT_EQ(UploadPilotId(d.state, kProtocolFlytec, choice), 0) << person.All();
  // A return of 0 does not show that the transfer has ended, so the received file is opened only
  // once the busy flag is clear.
  EXPECT_TRUE(Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0; }));
  std::ifstream in(got + "/waypoints.gpx");
  const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(received.find("COMPID"), std::string::npos) << person.All();
  EXPECT_EQ(received.find("CIVLID"), std::string::npos);
}

// Four airspaces, each opened by AC. ONE, TWO and THREE contain a DY record and are dropped, while
// KEPT has three plain DP points and must survive between them.
const char* kThreeDy =
    "AC D\nAN ONE\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n"
    "AC D\nAN TWO\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n"
    "AC D\nAN KEPT\nDP 46:00:00 N 008:00:00 E\nDP 46:10:00 N 008:00:00 E\nDP 46:10:00 N 008:10:00 E\n"
    "AC D\nAN THREE\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n";

TEST_F(RestDialogsTest, TickingSkipFurtherNotificationsSilencesTheRestOfTheReading) {
  Desktop d;
  const std::string path = home.Path("dy.txt");
  std::ofstream(path) << kThreeDy;
  struct Notice {
    std::string caption, text, check;
  };
  std::vector<Notice> notices;
  // Captured by reference, so changing it later changes how the same hand answers the second
  // reading.
  bool tick = true;
  BoxHand hand([&](QMessageBox& box) {
    // The texts are copied before the click, because the click closes the box.
    notices.push_back({box.windowTitle().toStdString(), box.text().toStdString(),
                       box.checkBox() ? box.checkBox()->text().toStdString() : std::string()});
    if (box.checkBox()) box.checkBox()->setChecked(tick);
    box.buttons().front()->click();
  });
  EXPECT_EQ(ReadCtrFile(d.state, &path), 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].caption, "CTR error notification");
  EXPECT_EQ(notices[0].text, "CTR at line 1:  DY record (not implemented)");
  EXPECT_EQ(notices[0].check, "&Skip further notifications");
  ASSERT_EQ(d.state.airspaces.size(), 1u);
  EXPECT_EQ(d.state.airspaces[0].name, "KEPT");

  // Unticked, every dropped airspace is told; "Keep current CTR list ?" is
  // the box without a check box.
  notices.clear();
  tick = false;
  // The same file is read again with the same state, and the notices come back, so the earlier
  // tick lasted for one reading only.
  EXPECT_EQ(ReadCtrFile(d.state, &path), 1);
  int told = 0;
  // Boxes with other captions are in the list too, so only the notices are counted, one for each
  // of ONE, TWO and THREE.
  for (const Notice& n : notices) told += n.caption == "CTR error notification";
  EXPECT_EQ(told, 3);
}

TEST_F(RestDialogsTest, ModifyWaypointIdOffersItsFourButtons) {
  Desktop d;
  struct Case {
    const char* press;
    WaypointIdReader::Outcome outcome;
    const char* id;
    // Tells whether a second ID read by the same reader raises the question again. Only "Yes to
    // &All" is remembered.
    bool asksAgain;
  };
  const Case cases[] = {
      {"&Yes", WaypointIdReader::kTake, "LAKE1", true},
      {"Yes to &All", WaypointIdReader::kTake, "LAKE1", false},
      {"&No (skip)", WaypointIdReader::kSkip, "", true},
      {"&Cancel", WaypointIdReader::kFail, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    std::vector<std::string> buttons;
    std::string caption, text;
    int asked = 0;
    BoxHand hand([&](QMessageBox& box) {
      ++asked;
      caption = box.windowTitle().toStdString();
      text = box.text().toStdString();
      buttons.clear();
      for (QAbstractButton* b : box.buttons()) buttons.push_back(b->text().toStdString());
      if (QAbstractButton* b = Button(box, c.press)) b->click();
    });
    // A fresh reader for each case, since a "Yes to &All" kept from the case before would suppress
    // the question.
    WaypointIdReader reader(&d.ui);
    std::string id;
    EXPECT_EQ(reader.Read("  lake1 ", id), c.outcome);
    // The ID is compared only when it was taken. "  lake1 " loses its blanks, as the question's
    // text shows, and comes back in capitals as LAKE1.
    if (c.outcome == WaypointIdReader::kTake) EXPECT_EQ(id, c.id);
    EXPECT_EQ(caption, "Modify waypoint ID");
    EXPECT_EQ(text, "Modify (-> uppercase or truncate) this ID ?\nlake1");
    // Button order follows the platform's style, so the texts are sorted first. The ampersand
    // sorts before letters, which puts "Yes to &All" last.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Cancel", "&No (skip)", "&Yes", "Yes to &All"}));
    std::string second;
    // "top" is lower case and would need the question as well. After "Yes to &All" the count stays
    // at 1; after the other buttons it reaches 2.
    reader.Read("top", second);
    EXPECT_EQ(asked, c.asksAgain ? 2 : 1);
  }
}

}  // namespace
}  // namespace kx::qt_test
