// The waypoint and airspace dialogs as a person meets them: through their
// menu items, with the checks' boxes over a dialog that stays open, and
// the records landing in the list view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "shell/command_table.h"
#include "ui/qt/dlg_list_ctr.h"
#include "ui/qt/dlg_list_waypoint.h"
#include "ui/qt/qt_test_support.h"
#include "ui/scripted_ui.h"
#include "waypoints/waypoint_fields.h"

namespace kx::qt_test {
namespace {

// An ASSERT here ends only the helper, but it reports the missing field by name. Qt cuts a text
// longer than the field's maxLength, so a long test value may not arrive whole.
void SetText(QDialog& dialog, const char* name, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  ASSERT_NE(edit, nullptr) << name;
  edit->setText(text);
}

QString TextOf(QDialog& dialog, const char* name) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  return edit ? edit->text() : QString("<no field %1>").arg(name);
}

// The click runs the dialog's checks before it returns. A message box raised by them is therefore
// answered inside this call.
void Click(QDialog& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

// Every cell of one row as the list view shows it, joined by "|".
std::string RowText(MainWindow& window, int row) {
  // Reads through the model and not from the state, so a row that wasn't refreshed after an edit
  // shows its old text here. An empty cell still adds its bar.
  std::string all;
  ViewModel* model = window.Model();
  for (int c = 0; c < model->columnCount(); ++c) {
    all += model->data(model->index(row, c), Qt::DisplayRole).toString().toStdString() + "|";
  }
  return all;
}

Waypoint Record(const char* id, const char* comment, std::int32_t altitude) {
  Waypoint w;
  // A full circle is 2^32 units: 47.5 / 360 * 2^32 = 566697074, and 8.25 degrees gives 98426334 in
  // the same way.
  w.latitude = 566697074;  // 47.5 N
  w.longitude = 98426334;  // 8.25 E
  w.altitude = altitude;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.time = 1000000;
  return w;
}

// A single circle, so the parsed airspace has one segment. Zone B below is a polygon of three
// points with a flight level as ceiling, which gives the tests both kinds of outline.
const char* const kZoneA =
    "AC D\r\nAN Zone A\r\nAL GND\r\nAH 1500m\r\nV X=46:30:00 N 8:15:00 E\r\nDC 5\r\n";
const char* const kZoneB =
    "AC C\r\nAN Zone B\r\nAL 1000m\r\nAH FL95\r\nDP 46:00:00 N 8:00:00 E\r\nDP 46:10:00 N 8:00:00 E\r\n"
    "DP 46:10:00 N 8:10:00 E\r\n";

AirspaceList Airspaces(const std::string& text) {
  ScriptedUi quiet;
  AirspaceList list;
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A text
  // that yields no airspace is reported here, and the list is still returned.
  EXPECT_GT(ParseOpenAir(quiet, text, {}, list), 0);
  return list;
}

class DlgListTest : public ::testing::Test {
 protected:
  TempHome home;
  Person person;
  Desktop d;

  // Tests put records straight into the state, so LoadView has to bring them into the list before
  // a row can be selected. A negative row leaves the selection as it is.
  void ShowView(int viewCommand, int selectRow) {
    d.window.Action(viewCommand)->trigger();
    d.window.LoadView();
    if (selectRow >= 0) d.window.List()->selectRow(selectRow);
  }
};

TEST_F(DlgListTest, NewWaypointFromItsMenuItemLandsInTheWaypointList) {
  ASSERT_TRUE(d.initialised);
  // One waypoint is there beforehand, so the test can see that the new one goes behind it, at
  // index 1.
  d.state.waypoints.push_back(Record("TOP", "Summit", 2000));
  QAction* item = d.window.Action(cmd::kNewWaypoint);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled()) << "a command with a dialog is offered";

  bool startedEmpty = false;
  person.Handle("Edit Waypoint", [&](QDialog& dialog) {
    // A new waypoint starts with height 0, not with an empty field.
    startedEmpty = TextOf(dialog, "WaypointId").isEmpty() && TextOf(dialog, "Comment").isEmpty() &&
                   TextOf(dialog, "Height") == "0";
    SetText(dialog, "WaypointId", "lake1");
    SetText(dialog, "Height", "372");
    SetText(dialog, "Comment", "Lake shore");
    // The coordinates are written by the program's own formatter, so the text has the form the
    // dialog reads, and the result can be compared with the position in Record.
    SetText(dialog, "EastingOrLatitude", QString::fromStdString(ShowWaypointFields(Record("X", "", 0), false).latitude));
    SetText(dialog, "NorthingOrLongitude",
            QString::fromStdString(ShowWaypointFields(Record("X", "", 0), false).longitude));
    dialog.findChild<QComboBox*>("Type")->setCurrentIndex(1);
    Click(dialog, "Ok");
  });
  item->trigger();

  EXPECT_TRUE(startedEmpty);
  ASSERT_EQ(d.state.waypoints.size(), 2u) << person.All();
  const Waypoint& added = d.state.waypoints[1];
  // Typed in small letters and stored in capitals.
  EXPECT_EQ(added.Identifier(), "LAKE1");
  EXPECT_EQ(added.Comment(), "Lake shore");
  EXPECT_EQ(added.altitude, 372);
  EXPECT_EQ(added.type, kWaypointAirfield);
  // The shown text rounds the position. The tolerance of 100 units is a little under a metre of
  // latitude, as one unit is 360 / 2^32 degrees.
  EXPECT_NEAR(added.latitude, 566697074, 100);
  EXPECT_EQ(d.state.viewMode, kViewWaypoints);
  ASSERT_EQ(d.window.Model()->rowCount(), 2);
  EXPECT_NE(RowText(d.window, 1).find("LAKE1"), std::string::npos) << RowText(d.window, 1);

  // The next new waypoint starts where the last one was put.
  std::string secondLatitude;
  person.Handle("Edit Waypoint", [&](QDialog& dialog) {
    secondLatitude = TextOf(dialog, "EastingOrLatitude").toStdString();
    dialog.reject();
  });
  item->trigger();
  // Compares with the position of LAKE1. TOP was built with the same coordinates, so only the text
  // is checked here, not which of the two records it came from.
  EXPECT_EQ(secondLatitude, ShowWaypointFields(Record("X", "", 0), false).latitude);
  EXPECT_EQ(d.state.waypoints.size(), 2u) << "Cancel adds nothing";
}

TEST_F(DlgListTest, NewWaypointWithAnIdentifierInTheListAsksBeforeOverwriting) {
  ASSERT_TRUE(d.initialised);
  d.state.waypoints.push_back(Record("TOP", "Summit", 2000));
  person.Handle("Edit Waypoint", [&](QDialog& dialog) {
    // Small letters on purpose: the identifier is put in capitals before it is looked up, so top
    // meets the existing TOP.
    SetText(dialog, "WaypointId", "top");
    SetText(dialog, "Height", "2100");
    Click(dialog, "Ok");
  });
  // The answer to the question has to be registered before the command runs, because the box comes
  // up inside the dialog's Ok.
  person.Click("Yes");
  d.window.Action(cmd::kNewWaypoint)->trigger();
  EXPECT_TRUE(person.Saw("Insert waypoint", "Waypoint TOP already exists, overwrite ?")) << person.All();
  ASSERT_EQ(d.state.waypoints.size(), 1u);
  EXPECT_EQ(d.state.waypoints[0].altitude, 2100);
}

TEST_F(DlgListTest, EditWaypointWithABadFieldShowsTheMessageAndTheDialogStaysOpen) {
  ASSERT_TRUE(d.initialised);
  // One bad input per case, with the message it must bring. The same field can have other messages
  // in UTM form, so utm says which form the dialog is switched to first.
  struct Case {
    const char* field;
    const char* text;
    const char* message;
    bool utm;
  };
  const Case cases[] = {
      {"WaypointId", "", "Missing ID input", false},
      {"WaypointId", "lake 1", "Bad ID", false},
      {"Height", "  ", "Missing height input", false},
      {"Height", "12x", "Bad height", false},
      {"Timestamp", "", "Missing timestamp input", false},
      {"Timestamp", "yesterday", "Bad timestamp input", false},
      {"EastingOrLatitude", "", "Missing latitude input", false},
      {"EastingOrLatitude", "N 47 3x", "Bad latitude input", false},
      {"NorthingOrLongitude", "", "Missing longitude input", false},
      {"NorthingOrLongitude", "Q 8", "Bad longitude input", false},
      {"Zone", "", "Missing zone input", true},
      {"Zone", "99Z", "Bad zone input", true},
      {"EastingOrLatitude", "", "Missing easting input", true},
      {"EastingOrLatitude", "12a", "Bad easting character", true},
      {"EastingOrLatitude", "1000001", "Easting value out of range", true},
      {"NorthingOrLongitude", "", "Missing northing input", true},
      {"NorthingOrLongitude", "5x", "Bad northing character", true},
      {"NorthingOrLongitude", "20000001", "Northing value out of range", true},
  };
  const Waypoint original = Record("TOP", "Summit", 2000);
  d.state.waypoints = {original};
  ShowView(cmd::kViewWaypoints, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
    // The number of windows seen before this case. The case must add exactly three: the dialog,
    // the message box, and the dialog again.
    const std::size_t seenBefore = person.SeenSoFar().size();
    person.Handle("Edit Waypoint", [&](QDialog& dialog) {
      // The form is switched before the text goes in. Switching shows the position again and would
      // replace what was typed.
      dialog.findChild<QCheckBox*>("Utm")->setChecked(c.utm);
      SetText(dialog, c.field, c.text);
      Click(dialog, "Ok");
    });
    // After the box the same dialog is still there, holding what was typed.
    bool stillOpen = false;
    QString kept;
    // The second handler under the same caption takes over once the box is closed. It reads the
    // field and then rejects, so the record stays as it was for the next case.
    person.Handle("Edit Waypoint", [&](QDialog& dialog) {
      stillOpen = dialog.isVisible();
      kept = TextOf(dialog, c.field);
      dialog.reject();
    });
    d.window.Action(cmd::kEditWaypoint)->trigger();
    const std::vector<Seen>& seen = person.SeenSoFar();
    ASSERT_EQ(seen.size(), seenBefore + 3) << person.All();
    EXPECT_EQ(seen[seenBefore + 1].kind, "box");
    EXPECT_EQ(seen[seenBefore + 1].caption, "Edit waypoint");
    EXPECT_EQ(seen[seenBefore + 1].text, c.message);
    EXPECT_TRUE(stillOpen);
    // The bad input must still be in the field exactly as typed, spaces included, so that the
    // person can correct it.
    EXPECT_EQ(kept.toStdString(), c.text);
    ASSERT_EQ(d.state.waypoints.size(), 1u);
    EXPECT_EQ(d.state.waypoints[0].altitude, original.altitude) << "Cancel keeps the record";
  }
}

TEST_F(DlgListTest, EditWaypointCorrectedAfterABoxReplacesTheSelectedRowAndRedrawsIt) {
  ASSERT_TRUE(d.initialised);
  d.state.waypoints = {Record("TOP", "Summit", 2000), Record("LAKE", "Shore", 400)};
  ShowView(cmd::kViewWaypoints, 1);
  person.Handle("Edit Waypoint", [&](QDialog& dialog) {
    EXPECT_EQ(TextOf(dialog, "WaypointId"), "LAKE");
    EXPECT_EQ(TextOf(dialog, "Comment"), "Shore");
    EXPECT_EQ(TextOf(dialog, "Timestamp").toStdString(), FormatWaypointTime(1000000));
    // The middle character is the letter o, not a zero, so the height is refused and the second
    // handler gets its turn.
    SetText(dialog, "Height", "4o0");
    Click(dialog, "Ok");
  });
  person.Handle("Edit Waypoint", [&](QDialog& dialog) {
    SetText(dialog, "Height", "405");
    // The accented e is two bytes in UTF-8, C3 and A9, and each becomes a dash in the stored
    // comment: Caf plus two dashes.
    SetText(dialog, "Comment", "Caf\xc3\xa9");
    Click(dialog, "Ok");
  });
  d.window.Action(cmd::kEditWaypoint)->trigger();
  EXPECT_TRUE(person.Saw("Edit waypoint", "Bad height")) << person.All();
  ASSERT_EQ(d.state.waypoints.size(), 2u);
  EXPECT_EQ(d.state.waypoints[1].altitude, 405);
  EXPECT_EQ(d.state.waypoints[1].Comment(), "Caf--") << "each byte of an accented letter";
  // Row 1 was selected, so the record in row 0 must not have changed.
  EXPECT_EQ(d.state.waypoints[0].altitude, 2000);
  EXPECT_NE(RowText(d.window, 1).find("405"), std::string::npos) << RowText(d.window, 1);
}

TEST_F(DlgListTest, EditWaypointRefusalsNeedNoDialog) {
  ASSERT_TRUE(d.initialised);
  ShowView(cmd::kViewWaypoints, -1);
  d.window.Action(cmd::kEditWaypoint)->trigger();
  d.state.waypoints = {Record("TOP", "Summit", 2000)};
  d.window.LoadView();
  // The clearing makes sure that no row is selected, so the second refusal is about the selection
  // and no longer about an empty list.
  d.window.List()->clearSelection();
  d.window.Action(cmd::kEditWaypoint)->trigger();
  EXPECT_TRUE(person.Saw("Edit waypoint", "No waypoints in list")) << person.All();
  EXPECT_TRUE(person.Saw("Edit waypoint", "No waypoint selected")) << person.All();
  // No dialog may have opened before either refusal, so the person's record holds message boxes
  // only.
  for (const Seen& s : person.SeenSoFar()) EXPECT_EQ(s.kind, "box") << s.caption;
}

TEST(DlgListWaypointDialog, UtmBoxRelabelsEnablesTheZoneAndShowsThePositionAgain) {
  ScriptedUi ui;
  const Waypoint shown = Record("TOP", "Summit", 2000);
  // Built directly, without a window or a menu command. The dialog is never shown, which is enough
  // here because its fields and labels can be read and changed all the same.
  WaypointEditDialog dialog(ui, shown, false, nullptr);
  auto* zone = dialog.findChild<QLineEdit*>("Zone");
  auto* first = dialog.findChild<QLineEdit*>("EastingOrLatitude");
  auto* second = dialog.findChild<QLineEdit*>("NorthingOrLongitude");
  // Finds a label through the field it belongs to, so the test depends neither on label names nor
  // on the layout. The & in the expected texts marks the shortcut letter.
  auto label = [&](QWidget* field) {
    for (QLabel* l : dialog.findChildren<QLabel*>())
      if (l->buddy() == field) return l->text().toStdString();
    return std::string("<none>");
  };
  EXPECT_FALSE(zone->isEnabled());
  EXPECT_EQ(label(first), "&Latitude");
  EXPECT_EQ(label(second), "Lo&ngitude");
  EXPECT_EQ(first->text().toStdString(), ShowWaypointFields(shown, false).latitude);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("WaypointId")->maxLength(), 6);

  // The dialog reacts to the box before setChecked returns, so the new labels and values can be
  // checked at once.
  dialog.findChild<QCheckBox*>("Utm")->setChecked(true);
  const WaypointFields utm = ShowWaypointFields(shown, true);
  EXPECT_TRUE(zone->isEnabled());
  EXPECT_EQ(label(zone), "&Zone");
  EXPECT_EQ(label(first), "&Easting");
  EXPECT_EQ(label(second), "&Northing");
  EXPECT_EQ(zone->text().toStdString(), utm.zone);
  EXPECT_EQ(first->text().toStdString(), utm.easting);
  EXPECT_EQ(second->text().toStdString(), utm.northing);

  // Accepted in UTM form, the record is where it was to within a metre.
  dialog.accept();
  ASSERT_TRUE(dialog.Record().has_value()) << ui.Boxes().size();
  // Going to easting and northing and back rounds the position. 1000 units are about 9 metres of
  // latitude.
  EXPECT_NEAR(dialog.Record()->latitude, shown.latitude, 1000);
  EXPECT_NEAR(dialog.Record()->longitude, shown.longitude, 1000);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(DlgListTest, EditCtrRoundTripReplacesTheAirspaceInPlace) {
  ASSERT_TRUE(d.initialised);
  d.state.airspaces = Airspaces(std::string(kZoneA) + "\r\n" + kZoneB);
  // The warning distance has a field of its own beside the text, so it gets a value that differs
  // from the 200 a new airspace starts with.
  d.state.airspaces[1].warningDistance = 350;
  // A copy, because the edit below replaces the record in the list.
  const CtrRecord before = d.state.airspaces[1];
  ShowView(cmd::kViewCtr, 1);

  // Unchanged: the shown text reads back as the same airspace.
  std::string shownText;
  std::string shownDistance;
  person.Handle("Edit CTR", [&](QDialog& dialog) {
    shownText = dialog.findChild<QPlainTextEdit*>("CtrText")->toPlainText().toStdString();
    shownDistance = TextOf(dialog, "WarningDistance").toStdString();
    Click(dialog, "Ok");
  });
  d.window.Action(cmd::kEditCtr)->trigger();
  // Qt's plain text ends its lines with a bare \n, so it is converted with CtrTextFromEditor
  // before it is compared with what the writer gives.
  EXPECT_EQ(CtrTextFromEditor(QString::fromStdString(shownText)), WriteOpenAirEditText(before));
  EXPECT_EQ(shownDistance, "350");
  ASSERT_EQ(d.state.airspaces.size(), 2u) << person.All();
  EXPECT_EQ(d.state.airspaces[1].name, before.name);
  EXPECT_EQ(d.state.airspaces[1].segments, before.segments);
  EXPECT_EQ(d.state.airspaces[1].warningDistance, 350);
  EXPECT_EQ(d.state.airspaces[1].ceilingText, "FL95");

  // Changed: a new name and distance, in the same row.
  ShowView(cmd::kViewCtr, 1);
  person.Handle("Edit CTR", [&](QDialog& dialog) {
    auto* text = dialog.findChild<QPlainTextEdit*>("CtrText");
    // Only the name changes in the text, so the segments must come out the same as before.
    text->setPlainText(text->toPlainText().replace("AN Zone B", "AN Zone Bravo"));
    SetText(dialog, "WarningDistance", "500");
    Click(dialog, "Ok");
  });
  d.window.Action(cmd::kEditCtr)->trigger();
  ASSERT_EQ(d.state.airspaces.size(), 2u);
  EXPECT_EQ(d.state.airspaces[0].name, "Zone A");
  EXPECT_EQ(d.state.airspaces[1].name, "Zone Bravo");
  EXPECT_EQ(d.state.airspaces[1].warningDistance, 500);
  EXPECT_EQ(d.state.airspaces[1].segments, before.segments);
  EXPECT_NE(RowText(d.window, 1).find("Zone Bravo"), std::string::npos) << RowText(d.window, 1);
}

TEST_F(DlgListTest, EditCtrFailuresKeepTheDialogOpenWithTheInput) {
  ASSERT_TRUE(d.initialised);
  d.state.airspaces = Airspaces(kZoneA);
  ShowView(cmd::kViewCtr, 0);
  struct Case {
    const char* distance;
    const char* text;  // null: as shown
    const char* caption;
    const char* message;
  };
  const Case cases[] = {
      {"", nullptr, "Edit CTR", "Missing warning distance input"},
      {"-5", nullptr, "Edit CTR", "Bad warning distance format"},
      {"200", "", "Edit CTR", "Missing text"},
      {"200", "AC D\nAN X\nDP 46:00:00 N\n", "Parsing CTR buffer", "Bad position format on line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Holds the address of the dialog from the first round. It is only compared with the second,
    // never followed.
    QDialog* first = nullptr;
    person.Handle("Edit CTR", [&](QDialog& dialog) {
      first = &dialog;
      SetText(dialog, "WarningDistance", c.distance);
      if (c.text) dialog.findChild<QPlainTextEdit*>("CtrText")->setPlainText(c.text);
      Click(dialog, "Ok");
    });
    bool same = false;
    bool visible = false;
    std::string keptDistance;
    std::string keptText;
    person.Handle("Edit CTR", [&](QDialog& dialog) {
      same = &dialog == first;
      visible = dialog.isVisible();
      keptDistance = TextOf(dialog, "WarningDistance").toStdString();
      keptText = dialog.findChild<QPlainTextEdit*>("CtrText")->toPlainText().toStdString();
      Click(dialog, "Cancel");
    });
    d.window.Action(cmd::kEditCtr)->trigger();
    EXPECT_TRUE(person.Saw(c.caption, c.message)) << person.All();
    EXPECT_TRUE(same) << "the dialog was not closed and opened anew";
    EXPECT_TRUE(visible);
    EXPECT_EQ(keptDistance, c.distance);
    // Where the case left the text alone there is no typed text to compare with.
    if (c.text) {
      EXPECT_EQ(keptText, c.text);
    }
    ASSERT_EQ(d.state.airspaces.size(), 1u);
    EXPECT_EQ(d.state.airspaces[0].name, "Zone A") << "a failed or cancelled edit keeps the airspace";
  }
}

TEST_F(DlgListTest, NewCtrStartsFromTheTemplateAndGoesInFront) {
  ASSERT_TRUE(d.initialised);
  d.state.airspaces = Airspaces(kZoneB);
  // Starting from the track log view makes the later check meaningful: adding the airspace has to
  // switch to the airspace view by itself.
  ShowView(cmd::kViewTracklog, -1);
  std::string shownText;
  std::string shownDistance;
  person.Handle("Edit CTR", [&](QDialog& dialog) {
    auto* text = dialog.findChild<QPlainTextEdit*>("CtrText");
    shownText = text->toPlainText().toStdString();
    shownDistance = TextOf(dialog, "WarningDistance").toStdString();
    QString filled = text->toPlainText();
    filled.replace("Put airspace name here", "Lake circle");
    filled.replace("Put floor remark here", "GND");
    filled.replace("Put ceiling remark here", "FL95");
    // The template has no outline, so a circle is added. Without it the parser would refuse the
    // text.
    filled += "V X=46:30:00 N 8:15:00 E\nDC 5\n";
    text->setPlainText(filled);
    Click(dialog, "Ok");
  });
  d.window.Action(cmd::kNewCtr)->trigger();
  EXPECT_EQ(CtrTextFromEditor(QString::fromStdString(shownText)), NewCtrTemplate());
  EXPECT_EQ(shownDistance, "200");
  ASSERT_EQ(d.state.airspaces.size(), 2u) << person.All();
  const CtrRecord& added = d.state.airspaces.front();
  EXPECT_EQ(added.name, "Lake circle");
  EXPECT_EQ(added.floorText, "GND");
  // Flight level 95 stands for 9500 feet, so the number is the level times 100.
  EXPECT_EQ(added.ceilingNumber, 9500);
  EXPECT_EQ(added.warningDistance, 200);
  ASSERT_EQ(added.segments.size(), 1u);
  EXPECT_EQ(added.segments[0].kind, CtrSegmentKind::Circle);
  EXPECT_EQ(added.segments[0].radius, 9261);
  // The new airspace went in at the front, which moved Zone B from index 0 to index 1.
  EXPECT_EQ(d.state.airspaces[1].name, "Zone B");
  EXPECT_EQ(d.state.viewMode, kViewCtr);
  ASSERT_EQ(d.window.Model()->rowCount(), 2);
  EXPECT_NE(RowText(d.window, 0).find("Lake circle"), std::string::npos) << RowText(d.window, 0);
}

TEST_F(DlgListTest, NewCtrTemplateAloneHasNoSegmentsAndStaysOpen) {
  ASSERT_TRUE(d.initialised);
  person.Handle("Edit CTR", [&](QDialog& dialog) { Click(dialog, "Ok"); });
  // Answers the dialog when it is back after the parser's message. Without a second handler
  // nothing would close it.
  person.Handle("Edit CTR", [&](QDialog& dialog) { Click(dialog, "Cancel"); });
  d.window.Action(cmd::kNewCtr)->trigger();
  bool sawParseBox = false;
  for (const Seen& s : person.SeenSoFar()) sawParseBox = sawParseBox || (s.kind == "box" && s.caption == "Parsing CTR buffer");
  EXPECT_TRUE(sawParseBox) << person.All();
  EXPECT_TRUE(d.state.airspaces.empty());
}

}  // namespace
}  // namespace kx::qt_test
