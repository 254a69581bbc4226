// The tool dialogs as a person uses them: the distance tool's complaints
// field by field, the port chosen by number, by path (the demo instrument
// on its pseudo-terminal, then a download from it) and refused, the
// coordinate conversion, the CSV columns and the self test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "shell/command_table.h"
#include "sim/sim_process.h"
#include "ui/qt/dlg_tool_dialogs.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

const std::string kFlight = std::string(KESTRIX_TESTDATA_DIR) + "/igc/freeflight-xcontest-465.33.igc";

// Records a failure and returns null when the widget is missing. ASSERT_NE is not possible here
// because the function returns a value, so callers that go on must test the pointer, as Type and
// Press do.
template <class T>
T* Child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

void Type(QWidget& w, const char* name, const std::string& text) {
  if (auto* e = Child<QLineEdit>(w, name)) e->setText(QString::fromStdString(text));
}

// Looks for a line edit first and then for a label of that name. It calls findChild directly,
// since Child would report a failure for each label before the second search could find it.
std::string Text(QWidget& w, const char* name) {
  if (auto* e = w.findChild<QLineEdit*>(name)) return e->text().toStdString();
  if (auto* l = w.findChild<QLabel*>(name)) return l->text().toStdString();
  ADD_FAILURE() << name;
  return {};
}

// click() runs the connected slot before it returns, so results and complaints can be checked on
// the next line. On a disabled button it does nothing.
void Press(QWidget& w, const char* name) {
  if (auto* b = Child<QPushButton>(w, name)) b->click();
}

class DlgToolTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so it outlives the Desktop each test
  // creates.
  TempHome home;
};

TEST_F(DlgToolTest, CalculateDistanceNamesEachBadFieldAndKeepsTheTexts) {
  Person person;
  Desktop d;
  struct Case {
    bool utm;
    const char* field;
    std::string text;
    std::string message;
    std::string caption;
  };
  // Limit values are among the bad ones: "N 90" and "E 180" are refused, and so is "8 60" with its
  // 60 minutes. The two bad zones get different messages: "32I" has a letter that UTM does not use
  // for a band, "0U" a number below the first zone.
  const std::vector<Case> cases = {
      {false, "FromFirst", "", "Missing input", "Reading FROM latitude"},
      {false, "FromFirst", "N 90", "Bad latitude input", "Reading FROM latitude"},
      {false, "FromSecond", "", "Missing input", "Reading FROM longitude"},
      {false, "FromSecond", "E 180", "Bad longitude input", "Reading FROM longitude"},
      {false, "ToFirst", "", "Missing input", "Reading TO latitude"},
      {false, "ToFirst", "58°40", "Bad latitude input", "Reading TO latitude"},
      {false, "ToSecond", "", "Missing input", "Reading TO longitude"},
      {false, "ToSecond", "8 60", "Bad longitude input", "Reading TO longitude"},
      {true, "FromZone", "", "Missing input", "Reading FROM zone"},
      {true, "FromZone", "32I", "Bad zone input", "Reading FROM zone"},
      {true, "FromFirst", "", "Missing input", "Reading FROM easting"},
      {true, "FromFirst", "east", "Bad input", "Reading FROM easting"},
      {true, "FromSecond", "", "Missing input", "Reading FROM northing"},
      {true, "FromSecond", "1.2.3", "Bad input", "Reading FROM northing"},
      {true, "ToZone", "", "Missing input", "Reading TO zone"},
      {true, "ToZone", "0U", "Bad input", "Reading TO zone"},
      {true, "ToFirst", "", "Missing input", "Reading TO easting"},
      {true, "ToFirst", "5 00", "Bad input", "Reading TO easting"},
      {true, "ToSecond", "", "Missing input", "Reading TO northing"},
      {true, "ToSecond", "N", "Bad input", "Reading TO northing"},
  };
  DistanceToolState tool;
  for (const bool utm : {false, true}) {
    tool.utm = utm;
    // Built directly and opened with show(), which does not block, so the test body itself can
    // fill fields and press buttons. The mode is set in the tool state beforehand because the
    // dialog takes it from there.
    CalculateDistanceDialog dialog(d.state, tool, {}, {}, &d.window);
    dialog.show();
    // The stored ends as shown: both the same at opening.
    EXPECT_EQ(Text(dialog, "Distance"), "0.00");
    EXPECT_EQ(Text(dialog, "Fai"), "0.00");
    for (const Case& c : cases) {
      if (c.utm != utm) continue;
      auto* field = Child<QLineEdit>(dialog, c.field);
      // The accepted text is kept and put back after the case, so that just one field is wrong at
      // each press and the complaint can be pinned to it.
      const QString good = field->text();
      field->setText(QString::fromStdString(c.text));
      const std::size_t before = person.SeenSoFar().size();
      Press(dialog, "Calculate");
      // Exactly one more box: the check stops at the bad field and does not go on complaining. It
      // is an ASSERT because the next lines read the last box seen.
      ASSERT_EQ(person.SeenSoFar().size(), before + 1) << c.caption << person.All();
      EXPECT_EQ(person.SeenSoFar().back().caption, c.caption) << c.text;
      EXPECT_EQ(person.SeenSoFar().back().text, c.message) << c.caption << " [" << c.text << "]";
      EXPECT_EQ(field->text().toStdString(), c.text);  // left for the person to correct
      field->setText(good);
    }
    // All corrected: no complaint.
    const std::size_t before = person.SeenSoFar().size();
    // Shows that every field was restored properly. A leftover bad text would raise a box and
    // change the count.
    Press(dialog, "Calculate");
    EXPECT_EQ(person.SeenSoFar().size(), before);
    dialog.reject();
  }
}

TEST_F(DlgToolTest, CalculateDistanceFromTheMenuFollowsTheListsAndTheUtmBox) {
  Person person;
  Desktop d;
  Waypoint a, b;
  std::snprintf(a.identifier, sizeof a.identifier, "ALPHA");
  std::snprintf(a.comment, sizeof a.comment, "Launch");
  std::snprintf(b.identifier, sizeof b.identifier, "BRAVO");
  std::snprintf(b.comment, sizeof b.comment, "Goal");
  a.latitude = 0;
  a.longitude = 0;
  // Coordinates are 32-bit integers in which 2^31 stands for 180 degrees, so one degree is
  // 11930464.7 units, cut to 11930464. The lost fraction is about 0.0002 seconds and vanishes in
  // the two decimals shown.
  b.latitude = static_cast<std::int32_t>(2147483648.0 / 180.0);  // one degree north
  b.longitude = 0;
  d.state.waypoints = {a, b};
  // Set inside the handler and checked after Run. If the dialog never opened, none of the checks
  // in the handler would run and the test would pass without testing anything.
  bool ran = false;
  person.Handle("Calculate distance", [&](QDialog& dialog) {
    ran = true;
    auto* to = Child<QComboBox>(dialog, "ToList");
    EXPECT_EQ(to->count(), 2);
    EXPECT_EQ(Text(dialog, "ToComment"), "Launch");
    EXPECT_EQ(Text(dialog, "Distance"), "0.00");
    to->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the signal is sent as a user's choice
    // would send it.
    emit to->activated(1);
    EXPECT_EQ(Text(dialog, "ToComment"), "Goal");
    EXPECT_EQ(Text(dialog, "ToFirst"), "N 01  00  00.00");
    // One degree of latitude at the equator is about 110574 m on the WGS84 ellipsoid. The FAI
    // figure uses a sphere of 6371 km radius: 6371000 * pi / 180 = 111195 m.
    EXPECT_NEAR(std::stod(Text(dialog, "Distance")), 110574.0, 1.0);
    EXPECT_NEAR(std::stod(Text(dialog, "Fai")), 111195.0, 1.0);

    // The dialog reacts to the check box at once, so labels, fields and distance can be read
    // directly afterwards.
    Child<QCheckBox>(dialog, "Utm")->setChecked(true);
    EXPECT_EQ(Text(dialog, "FromZoneLabel"), "&Zone");
    EXPECT_EQ(Text(dialog, "FromFirstLabel"), "&Easting");
    EXPECT_EQ(Text(dialog, "ToSecondLabel"), "&Northing");
    EXPECT_TRUE(Child<QLineEdit>(dialog, "ToZone")->isEnabled());
    // Latitude 0, longitude 0 lies in zone 31, which covers 0 to 6 degrees east, and in band N,
    // which starts at the equator.
    EXPECT_EQ(Text(dialog, "FromZone"), "31N");
    EXPECT_EQ(Text(dialog, "ToFirst").size(), 7u);
    // The same distance as before, but with 3 m of tolerance instead of 1 m now that the ends are
    // given in UTM.
    EXPECT_NEAR(std::stod(Text(dialog, "Distance")), 110574.0, 3.0);
    Press(dialog, "Exit");
  });
  d.window.Run(cmd::kCalculateDistance);
  EXPECT_TRUE(ran) << person.All();

  // The mode is kept for the next opening, the labels with it.
  ran = false;
  person.Handle("Calculate distance", [&](QDialog& dialog) {
    ran = true;
    EXPECT_TRUE(Child<QCheckBox>(dialog, "Utm")->isChecked());
    EXPECT_EQ(Text(dialog, "FromFirstLabel"), "&Easting");
    // Back to degrees within the same opening: the zone label is emptied and the zone field
    // disabled, since a zone means something only in UTM.
    Child<QCheckBox>(dialog, "Utm")->setChecked(false);
    EXPECT_EQ(Text(dialog, "FromZoneLabel"), "");
    EXPECT_EQ(Text(dialog, "FromSecondLabel"), "Lo&ngitude");
    EXPECT_FALSE(Child<QLineEdit>(dialog, "FromZone")->isEnabled());
    Press(dialog, "Exit");
  });
  d.window.Run(cmd::kCalculateDistance);
  EXPECT_TRUE(ran) << person.All();
}

TEST_F(DlgToolTest, CalculateDistanceStartsFromTheFirstAndLastSelectedTrackPoints) {
  Person person;
  Desktop d;
  Waypoint w;
  std::snprintf(w.identifier, sizeof w.identifier, "HOME");
  // A waypoint is present as well, so the test also shows that the selected track points are used
  // as the ends in preference to the waypoint list.
  d.state.waypoints = {w};
  for (int i = 0; i < 4; ++i) {
    TrackPoint p{};
    // Each latitude is 1000000 units above the last, so a point's row can be told from its value:
    // row 1 holds 501000000 and row 3 holds 503000000.
    p.latitude = 500000000 + i * 1000000;
    p.longitude = 80000000;
    d.state.track.points.push_back(p);
  }
  // The mode has to be set before LoadView, which then fills the list with the four track points.
  // The row count below confirms it before any row is selected.
  d.state.viewMode = kViewTracklog;
  d.window.LoadView();
  ASSERT_EQ(d.window.Model()->rowCount(), 4);
  auto* selection = d.window.List()->selectionModel();
  for (const int row : {1, 3})
    selection->select(d.window.Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  bool ran = false;
  person.Handle("Calculate distance", [&](QDialog& dialog) {
    ran = true;
    // The expected texts come from the formatter itself, so this test checks which points were
    // picked and not how a coordinate is written.
    EXPECT_EQ(Text(dialog, "FromFirst"), ShowDistanceEnd({501000000, 80000000}, false).first);
    EXPECT_EQ(Text(dialog, "ToFirst"), ShowDistanceEnd({503000000, 80000000}, false).first);
    EXPECT_NE(Text(dialog, "Distance"), "0.00");
    Press(dialog, "Exit");
  });
  d.window.Run(cmd::kCalculateDistance);
  EXPECT_TRUE(ran) << person.All();
}

// The demo instrument holding the flight, on its pseudo-terminal.
struct DemoInstrument {
  // The process is a member, so it lives as long as this object, which must stay in scope while
  // its device is used. The path is the first line the process prints.
  DemoInstrument() : sim({"flytec", "--igc", kFlight}) { device = simtest::Child::ReadLine(sim.out); }
  simtest::Child sim;
  std::string device;
};

// Answers the box the port list gives on a machine without serial ports.
void ChoosePort(Person& person, Desktop& d, const std::function<void(QDialog&)>& answer) {
  // Guards against a dialog that never opens, in which case the answer would not be called.
  bool ran = false;
  person.Handle("Set COM port", [&](QDialog& dialog) {
    ran = true;
    answer(dialog);
  });
  d.window.Run(cmd::kSetComPort);
  EXPECT_TRUE(ran) << person.All();
}

TEST_F(DlgToolTest, SetComPortTakesANumberAPathAndRefusesTwentyOne) {
  Person person;
  Desktop d;
  ASSERT_TRUE(d.initialised);

  // A bare number becomes a Windows port name. Up to 9 the plain form works, so 5 gives COM5; from
  // 10 on Windows needs the device prefix, so 12 gives \\.\COM12.
  ChoosePort(person, d, [](QDialog& dialog) {
    Type(dialog, "UserSelect", "5");
    Press(dialog, "Ok");
  });
  EXPECT_EQ(d.state.settings.PortName, "COM5");
  EXPECT_NE(d.window.windowTitle().toStdString().find(", COM5"), std::string::npos);

  ChoosePort(person, d, [](QDialog& dialog) {
    Type(dialog, "UserSelect", "12");
    Press(dialog, "Ok");
  });
  EXPECT_EQ(d.state.settings.PortName, "\\\\.\\COM12");

  // 21 is refused and the dialog stays for a better number.
  bool stayed = false;
  ChoosePort(person, d, [&](QDialog& dialog) {
    Type(dialog, "UserSelect", "21");
    Press(dialog, "Ok");
    // Read after the complaint has been closed and before the next press, so it shows that the
    // refusal left the dialog open. The 20 typed next is the highest number allowed.
    stayed = dialog.isVisible();
    Type(dialog, "UserSelect", "20");
    Press(dialog, "Ok");
  });
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(person.Saw("Select COM port", "User port out of range (1-20)")) << person.All();
  EXPECT_EQ(d.state.settings.PortName, "\\\\.\\COM20");

  // Cancel keeps the port whatever was typed.
  ChoosePort(person, d, [](QDialog& dialog) {
    Type(dialog, "UserSelect", "3");
    Press(dialog, "Cancel");
  });
  EXPECT_EQ(d.state.settings.PortName, "\\\\.\\COM20");

  // A device path: the demo instrument, and a download from it.
  DemoInstrument demo;
  // rfind with start position 0 can match only at the beginning, so this tests that the path
  // starts with "/dev/".
  ASSERT_EQ(demo.device.rfind("/dev/", 0), 0u) << demo.device;
  ChoosePort(person, d, [&](QDialog& dialog) {
    Type(dialog, "UserSelect", demo.device);
    Press(dialog, "Ok");
  });
  // Text that is a path is stored unchanged, without the COM form that numbers get.
  EXPECT_EQ(d.state.settings.PortName, demo.device);
  EXPECT_NE(d.window.windowTitle().toStdString().find(demo.device), std::string::npos);
  d.window.Action(cmd::kReadCompeo)->trigger();
  // Both conditions are needed: an idle flag alone would not show that anything arrived, and rows
  // alone would not show that the transfer has finished.
  EXPECT_TRUE(Desktop::WaitUntil([&] { return d.state.BusyFlag.load() == 0 && d.window.Model()->rowCount() > 0; }))
      << person.All();
}

TEST_F(DlgToolTest, SetComPortOffersTheListedPortsWithTheCurrentOneChosen) {
  Person person;
  Desktop d;
  // The port names are passed in, so the result does not depend on the ports of the machine
  // running the test. The current port is the second row, which shows that the choice follows the
  // name and not the position.
  SetComPortDialog dialog(d.state, PortRows({"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyS0"), {}, &d.window);
  dialog.show();
  auto* list = Child<QComboBox>(dialog, "PortList");
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentText().toStdString(), "/dev/ttyS0");
  // No activated signal is sent here: Ok has to take the row that is current when it is pressed.
  list->setCurrentIndex(0);
  Press(dialog, "Ok");
  EXPECT_EQ(d.state.settings.PortName, "/dev/ttyUSB0");
  EXPECT_TRUE(person.SeenSoFar().empty()) << person.All();
}

TEST_F(DlgToolTest, CoordinateConversionBothWaysAndItsComplaints) {
  Person person;
  Desktop d;
  bool ran = false;
  person.Handle("Coordinate conversion", [&](QDialog& dialog) {
    ran = true;
    // With the fields still empty, the zone is the first thing missed.
    Press(dialog, "ToDegrees");
    EXPECT_TRUE(person.Saw("Decoding zone string", "Missing input"));
    Type(dialog, "Latitude", "N 60");
    Type(dialog, "Longitude", "E 5");
    Press(dialog, "ToUtm");
    // By the regular 6 degree grid, 5 degrees east would be in zone 31. UTM widens zone 32
    // westward to 3 degrees east in band V, off Norway, so 32V is right and checks that exception.
    EXPECT_EQ(Text(dialog, "Zone"), "32V");
    EXPECT_EQ(Text(dialog, "Easting").size(), 12u);
    // Cleared so that the degrees read below can only come from converting the UTM fields back.
    Type(dialog, "Latitude", "");
    Type(dialog, "Longitude", "");
    Press(dialog, "ToDegrees");
    // 60 degrees again, to a few hundred-thousandths of a second.
    const std::string lat = Text(dialog, "Latitude");
    // Rounding on the way there and back may land just above or just below 60 degrees, so both
    // spellings are accepted.
    EXPECT_TRUE(lat.rfind("N 60 00 00.0000", 0) == 0 || lat.rfind("N 59 59 59.9999", 0) == 0) << lat;
    // The prefixes above are 15 characters long; the sixteenth is a fifth decimal of the seconds.
    EXPECT_EQ(lat.size(), 16u);
    Type(dialog, "Longitude", "W 181");
    Press(dialog, "ToUtm");
    EXPECT_TRUE(person.Saw("Decoding longitude string", "Bad longitude input")) << person.All();
    Press(dialog, "Exit");
  });
  d.window.Run(cmd::kConvertPosition);
  EXPECT_TRUE(ran) << person.All();
}

TEST_F(DlgToolTest, CsvParametersStoreOnOkAndNotOnABadNumberOrCancel) {
  Person person;
  Desktop d;
  // Starts at a value other than 0, so that the 0 expected after clearing the field shows the
  // empty text was stored.
  d.state.settings.CsvVario = 5;
  bool ran = false;
  person.Handle("Set additional csv parameters", [&](QDialog& dialog) {
    ran = true;
    EXPECT_EQ(Text(dialog, "Vario"), "5");
    Child<QCheckBox>(dialog, "RelTime")->setChecked(true);
    Child<QCheckBox>(dialog, "Units400")->setChecked(true);
    Type(dialog, "Speed", " 30 ");
    Type(dialog, "Vario", "");
    // A letter O stands in place of the zero, so this is no number. Ok must complain about the
    // bearing and leave the dialog open for the correction.
    Type(dialog, "Bearing", "1O");
    Press(dialog, "Ok");
    EXPECT_TRUE(dialog.isVisible());
    Type(dialog, "Bearing", "20");
    Press(dialog, "Ok");
  });
  d.window.Run(cmd::kCsvParameters);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(person.Saw("Check csv parameters", "Bad bearing input")) << person.All();
  EXPECT_EQ(d.state.settings.CsvRelTime, 1);
  EXPECT_EQ(d.state.settings.Csv400deg, 1);
  // The blanks typed around 30 are ignored.
  EXPECT_EQ(d.state.settings.CsvSpeed, 30);
  EXPECT_EQ(d.state.settings.CsvVario, 0);
  EXPECT_EQ(d.state.settings.CsvBearing, 20);

  // Two values are changed before Cancel, so the 1 and 30 checked afterwards show that the edits
  // were dropped.
  person.Handle("Set additional csv parameters", [&](QDialog& dialog) {
    Child<QCheckBox>(dialog, "RelTime")->setChecked(false);
    Type(dialog, "Speed", "99");
    Press(dialog, "Cancel");
  });
  d.window.Run(cmd::kCsvParameters);
  EXPECT_EQ(d.state.settings.CsvRelTime, 1);
  EXPECT_EQ(d.state.settings.CsvSpeed, 30);
}

TEST_F(DlgToolTest, HelpTestWithoutItsFileSaysSo) {
  Person person;
  Desktop d;
  ASSERT_TRUE(d.window.Action(cmd::kHelpTest)->isEnabled());
  d.window.Run(cmd::kHelpTest);
  // The complaint is not expected to be there when Run returns, so the test polls for it with a
  // time limit of its own.
  EXPECT_TRUE(Desktop::WaitUntil([&] { return person.Saw("LZW compression", "File read error"); }, 10000))
      << person.All();
}

}  // namespace
}  // namespace kx::qt_test
