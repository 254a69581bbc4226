/*
 * Runs the airspace list commands against a scripted user interface and checks the return code,
 * the list, the view mode and the messages. A test queues answers, file choices or typed texts
 * first, then calls the command, which takes them in that order. The commands share one AppState,
 * so a list left by one call is the starting point of the next. Records of shown boxes pile up
 * until they are cleared, which matters wherever a test counts them. The fixture also plants one
 * track point, so that tests can show the track was left alone.
 */
#include "commands/airspace_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "airspace/openair_reader.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

// ALPHA is a circle, a centre with a radius, and BETA a polygon of three points. Tests rely on
// this order, on the two shapes and on the text giving no warning distance.
const char* kTwo =
    "AC D\nAN ALPHA\nAL GND\nAH FL95\nV X=46:30:00 N 008:15:00 E\nDC 5\n"
    "AC C\nAN BETA\nAL 1000 m\nAH 3000 m\nDP 46:00:00 N 008:00:00 E\nDP 46:10:00 N 008:00:00 E\n"
    "DP 46:10:00 N 008:10:00 E\n";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AirspaceCommandsTest : public ::testing::Test {
 protected:
  // The odd latitude 123 is a marker: ExpectTrackUntouched looks for this one point with this
  // value, so both a cleared and a replaced track are noticed.
  AirspaceCommandsTest() {
    state.settings.CtrDir = dir.Path();
    state.viewMode = kViewCtr;
    TrackPoint p;
    p.latitude = 123;
    state.track.points.push_back(p);
  }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before a command opens the path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Fills the list straight from the parser, past ReadCtrFile, so no question is asked and the
  // view mode stays. A failed ASSERT leaves just this helper, and the calling test goes on.
  void Load(const char* text) {
    OpenAirParse p;
    ASSERT_TRUE(ParseOpenAirText(text, {}, p)) << p.error;
    state.airspaces = p.airspaces;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const CtrRecord& r : state.airspaces) n.push_back(r.name);
    return n;
  }

  void ExpectTrackUntouched() {
    ASSERT_EQ(state.track.points.size(), 1u);
    EXPECT_EQ(state.track.points[0].latitude, 123);
  }

  test::TempFolder dir;
  ScriptedUi ui;
  FixedClock clock{1186749296};
  // Must stay below ui and clock: members are built in the order of declaration, and the state is
  // handed both.
  AppState state{ui, clock};
};

TEST_F(AirspaceCommandsTest, ReadKeepsOrReplacesTheListAndRepairsNames) {
  const std::string path = WriteFile("a.txt", kTwo);
  // Starting in another view shows that a successful read switches to the CTR view. The list is
  // empty here, so no answer needs to be queued.
  state.viewMode = kViewWaypoints;
  EXPECT_EQ(ReadCtrFile(state, &path), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHA", "BETA"}));
  EXPECT_EQ(ui.Status(), "2 CTRs read");
  EXPECT_EQ(ui.Product(), path);
  EXPECT_EQ(state.viewMode, kViewCtr);

  ui.QueueAnswer(kIdYes);  // keep the current list
  ui.QueueAnswer(kIdYes);  // number the equal names
  EXPECT_EQ(ReadCtrFile(state, &path), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHA", "BETA", "ALPHA(1)", "BETA(1)"}));

  // Replacing the list leaves no equal names, so one answer is enough here where keeping the list
  // took two.
  ui.QueueAnswer(kIdNo);
  EXPECT_EQ(ReadCtrFile(state, &path), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHA", "BETA"}));
}

TEST_F(AirspaceCommandsTest, AMalformedFileOfEachKindLeavesTheListsAsTheyWere) {
  Load(kTwo);
  // A full copy, compared after each failed read, so a list that was half replaced would show up.
  const AirspaceList before = state.airspaces;
  const std::string cases[][2] = {
      {"AC D\nAN X\nAY TMA\nDP 46:00:00 N 008:00:00 E\n", "Unknown record type on line 3"},
      {"AC D\nAN X\nDC 5\n", "Missing centre for DC record (line 3)"},
      {"AC D\nAN X\nDP 46 N 8 E\n", "Bad position format on line 3"},
      {"", "File is empty"},
  };
  for (const auto& c : cases) {
    ui.ClearRecords();
    const std::string path = WriteFile("bad.txt", c[0]);
    EXPECT_EQ(ReadCtrFile(state, &path), -1);
    EXPECT_EQ(state.airspaces, before);
    EXPECT_TRUE(ui.Saw(c[1])) << c[1];
  }
  const std::string missing = dir / "none.txt";
  ui.ClearRecords();
  EXPECT_EQ(ReadCtrFile(state, &missing), -1);
  EXPECT_EQ(state.airspaces, before);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error opening CTR file");
  ExpectTrackUntouched();
}

TEST_F(AirspaceCommandsTest, LenientSettingLetsNewerFilesIn) {
  const std::string path = WriteFile("new.txt", "AC D\nAY CTR\nAN ONE\nAF 118.1\nDP 46:00:00 N 008:00:00 E\n");
  EXPECT_EQ(ReadCtrFile(state, &path), -1);
  // The same file now reads: its AY and AF lines are the two skipped records, and the airspace ONE
  // around them is kept.
  state.settings.OpenAirLenient = 1;
  EXPECT_EQ(ReadCtrFile(state, &path), 1);
  EXPECT_TRUE(ui.Saw("2 records of the newer OpenAir forms (AY, AF, AG, AA ...) skipped"));
}

TEST_F(AirspaceCommandsTest, ReadThroughTheOpenDialogRemembersTheFolder) {
  const std::string path = WriteFile("dialog", kTwo);
  ui.QueueFile(FileDialogResult{path, false});
  // Set to a folder other than the chosen file's, so the check below can tell a remembered folder
  // from an unchanged setting.
  state.settings.CtrDir = "/";
  EXPECT_EQ(ReadCtrFile(state), 2);
  EXPECT_EQ(state.settings.CtrDir, dir.Path());
  EXPECT_EQ(ui.LastFileRequest().title, "Read CTR");
}

// Each refusal is set up alone, and the calls go to different commands: busy driver, wrong view,
// nothing selected, and a row outside the list.
TEST_F(AirspaceCommandsTest, GuardsAndSelection) {
  Load(kTwo);
  const int none[] = {0};
  state.BusyFlag = 1;
  EXPECT_EQ(DeleteSelectedCtrs(state, none), -1);
  EXPECT_TRUE(ui.Saw("Busy GPS driver"));
  state.BusyFlag = 0;
  state.viewMode = kViewTracklog;
  EXPECT_EQ(WriteCtrOpenAir(state, none, true), -1);
  EXPECT_TRUE(ui.Saw("Incorrect view mode"));
  state.viewMode = kViewCtr;
  EXPECT_EQ(WriteCtrGpx(state, {}), -1);
  EXPECT_TRUE(ui.Saw("No CTR(s) selected"));
  // Row 0 exists, but row 5 does not in a list of two. One bad row refuses the whole action, even
  // though the other is good.
  const int beyond[] = {0, 5};
  ui.ClearRecords();
  EXPECT_EQ(WriteCtrMapScript(state, beyond), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Program error");
  EXPECT_EQ(ui.Boxes()[0].caption, "CTR list action");
  EXPECT_EQ(state.airspaces.size(), 2u);
}

TEST_F(AirspaceCommandsTest, DeleteKeepsTheOthersInOrder) {
  Load(kTwo);
  AirspaceList five;
  for (const char* n : {"A", "B", "C", "D", "E"}) {
    // Copies BETA for its valid outline and changes nothing but the name, so the names alone tell
    // which records survive.
    five.push_back(state.airspaces[1]);
    five.back().name = n;
  }
  state.airspaces = five;
  // Rows count from 0, so these are C and B, given in falling order. A, D and E have to remain in
  // their old order.
  const int rows[] = {2, 1};
  EXPECT_EQ(DeleteSelectedCtrs(state, rows), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "D", "E"}));
}

TEST_F(AirspaceCommandsTest, EditKeepsAskingUntilTheTextReads) {
  Load(kTwo);
  std::vector<CtrDialogInput> shown;
  // The first four answers are refused for one reason each: no distance, a distance that is no
  // number, no text, and an arc without a centre. The fifth passes although its distance has
  // blanks around it and its text holds a second airspace, of which nothing reaches the list.
  std::vector<CtrDialogInput> answers = {
      {"AC D\nAN NEW\nDP 46:00:00 N 008:00:00 E\n", ""},
      {"AC D\nAN NEW\nDP 46:00:00 N 008:00:00 E\n", "12a"},
      {"", "300"},
      {"AC D\nAN NEW\nDC 5\n", "300"},
      {"AC D\nAN NEW\nDP 46:00:00 N 008:00:00 E\nAC D\nAN MORE\nDP 46:00:00 N 008:00:00 E\n", " 300 "},
  };
  std::size_t next = 0;
  // Stands in for the dialog: it notes what it was asked to show, then hands out the next answer.
  // Once the answers run out it returns nothing, which counts as Cancel. It captures by reference,
  // so a test can refill answers and set next to 0 to use it again.
  const CtrDialog dialog = [&](const CtrDialogInput& s) -> std::optional<CtrDialogInput> {
    shown.push_back(s);
    if (next >= answers.size()) return std::nullopt;
    return answers[next++];
  };
  const int rows[] = {1};
  EXPECT_EQ(EditCtr(state, rows, dialog), 0);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_NE(shown[0].text.find("*Airspace name\r\nAN BETA\r\n"), std::string::npos);
  EXPECT_EQ(shown[0].warningDistance, "200");
  // Index 2 is the third showing, which follows the second answer, so it carries the "12a" just
  // refused and not the stored 200.
  EXPECT_EQ(shown[2].warningDistance, "12a");  // a refused input is shown again
  for (const char* msg : {"Missing warning distance input", "Bad warning distance format", "Missing text",
                          "Missing centre for DC record (line 3)"}) {
    EXPECT_TRUE(ui.Saw(msg)) << msg;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHA", "NEW"}));
  EXPECT_EQ(state.airspaces[1].warningDistance, 300);

  // Cancel changes nothing; New puts the airspace in front.
  EXPECT_EQ(EditCtr(state, rows, dialog), -1);
  // This text has no AC record, and NewCtr takes it all the same.
  answers = {{"AN FRONT\nDP 46:00:00 N 008:00:00 E\n", "200"}};
  next = 0;
  EXPECT_EQ(NewCtr(state, dialog), 0);
  EXPECT_EQ(shown.back().text.rfind("*Airspace name\r\nAN Put airspace name here\r\n", 0), 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FRONT", "ALPHA", "NEW"}));

  // With the list empty, row 1 points at nothing, and the command reports the empty list instead
  // of opening the dialog.
  state.airspaces.clear();
  EXPECT_EQ(EditCtr(state, rows, dialog), -1);
  EXPECT_TRUE(ui.Saw("No CTR in list"));
}

TEST_F(AirspaceCommandsTest, ShowAsWaypointsReplacesWaypointsNotTheTrack) {
  Load(kTwo);
  // Three old waypoints make replacing and appending differ: the result must be 69, where
  // appending would give 72.
  state.waypoints.resize(3);
  const int rows[] = {1, 0};
  EXPECT_EQ(ShowCtrAsWaypoints(state, rows), 69);
  ASSERT_EQ(state.waypoints.size(), 69u);
  EXPECT_EQ(state.waypoints[0].Identifier(), "CAAAAA");
  EXPECT_EQ(state.waypoints[1].Identifier(), "CAAAAB");
  EXPECT_EQ(state.waypoints[0].time, clock.UtcTrackTime());
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  ExpectTrackUntouched();
}

TEST_F(AirspaceCommandsTest, WritersSaveThroughTheDialogAndLeaveTheTrack) {
  Load(kTwo);
  const int rows[] = {0, 1};
  struct Case {
    int which;
    const char* file;
    const char* starts;
  };
  // The first two cases differ just in the last argument of WriteCtrOpenAir. With false, ALPHA's
  // circle goes out as plain points, so a DP record follows directly after AH.
  for (const Case& c : {Case{0, "arcs", "AC D\r\nAN ALPHA"}, Case{1, "points", "AC D\r\nAN ALPHA\r\nAL GND\r\nAH FL95\r\nDP "},
                        Case{2, "tracks", "<?xml"}, Case{3, "map", "function addAirspace"}}) {
    ui.QueueFile(FileDialogResult{dir / c.file, true});
    // Starts as a failure, so a case that reached no writer would be caught by the assertion after
    // the switch.
    int rc = -1;
    switch (c.which) {
      case 0: rc = WriteCtrOpenAir(state, rows, true); break;
      case 1: rc = WriteCtrOpenAir(state, rows, false); break;
      case 2: rc = WriteCtrGpx(state, rows); break;
      case 3: rc = WriteCtrMapScript(state, rows); break;
    }
    ASSERT_EQ(rc, 0) << c.file;
    // The queued names have no extension, so the file is looked for under the one the writer adds:
    // .gpx for tracks and .txt for the other three.
    const std::string ext = c.which == 2 ? ".gpx" : ".txt";
    EXPECT_EQ(Slurp(dir / (std::string(c.file) + ext)).rfind(c.starts, 0), 0u) << c.file;
    EXPECT_EQ(ui.Status(), dir / (std::string(c.file) + ext) + " written");
    EXPECT_EQ(ui.LastFileRequest().title, "Save CTR(s)");
  }
  ExpectTrackUntouched();
  // The file with arcs reads back as the same airspaces.
  AirspaceList back;
  // ASSERT guards back[0] below. ALPHA is the one compared, because its circle would be lost if
  // arcs were written as points.
  ASSERT_EQ(ReadOpenAirFile(ui, dir / "arcs.txt", {}, back), 2);
  EXPECT_EQ(back[0].segments, state.airspaces[0].segments);

  // An outline that cannot be made writes nothing.
  state.airspaces[1].segments.resize(1);
  ui.QueueFile(FileDialogResult{dir / "never", true});
  EXPECT_EQ(WriteCtrOpenAir(state, rows, false), -1);
  EXPECT_TRUE(ui.Saw("File buffer memory allocation error"));
  EXPECT_FALSE(std::ifstream(dir / "never.txt").good());
}

TEST_F(AirspaceCommandsTest, SegmentErrorDialogChecksItsValue) {
  // A refused text makes the command ask again, so one call uses up all four: empty, not a number,
  // below the minimum of 1, and at last 25.
  for (const char* typed : {"", "x", "0", "25"}) ui.QueueText(std::string(typed));
  EXPECT_EQ(SetSegmentError(state), 0);
  EXPECT_EQ(state.settings.CtrSegError, 25);
  for (const char* msg : {"Missing input", "Bad input", "Use 1m or greater"}) EXPECT_TRUE(ui.Saw(msg)) << msg;
  // No text at all means Cancel, unlike the empty text above, which is an error. The 25 set before
  // has to survive it.
  ui.QueueText(std::nullopt);
  EXPECT_EQ(SetSegmentError(state), -1);
  EXPECT_EQ(state.settings.CtrSegError, 25);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Three airspaces dropped for DY around one that reads: a tick at the first
// notice silences the rest of that reading only.
const char* kThreeDy =
    "AC D\nAN ONE\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n"
    "AC D\nAN TWO\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n"
    "AC D\nAN KEPT\nDP 46:00:00 N 008:00:00 E\nDP 46:10:00 N 008:00:00 E\nDP 46:10:00 N 008:10:00 E\n"
    "AC D\nAN THREE\nDP 46:00:00 N 008:00:00 E\nDY 46:00:00 N 008:00:00 E\n";

TEST_F(AirspaceCommandsTest, SkippingFurtherDyNoticesLastsForOneReading) {
  const std::string path = WriteFile("dy.txt", kThreeDy);
  // Picks the boxes by caption, so other messages of the same reading do not disturb the count.
  const auto notices = [&] {
    std::vector<std::string> n;
    for (const auto& r : ui.Boxes())
      if (r.caption == kCtrNoticeCaption) n.push_back(r.text);
    return n;
  };
  EXPECT_EQ(ReadCtrFile(state, &path), 1);
  EXPECT_EQ(notices(), (std::vector<std::string>{"CTR at line 1:  DY record (not implemented)",
                                                 "CTR at line 5:  DY record (not implemented)",
                                                 "CTR at line 14:  DY record (not implemented)"}));
  ui.ClearRecords();
  // The tick is queued for the first notice, so one of the three is shown. Skipping notices does
  // not change what is read: KEPT is still the one airspace that arrives.
  ui.QueueNoticeSkip(true);
  ui.QueueAnswer(kIdNo);  // replace the list read before
  EXPECT_EQ(ReadCtrFile(state, &path), 1);
  EXPECT_EQ(notices(), std::vector<std::string>{"CTR at line 1:  DY record (not implemented)"});
  EXPECT_EQ(Names(), std::vector<std::string>{"KEPT"});

  // The next reading notices again from its first DY.
  ui.ClearRecords();
  // The first notice is left unticked and the second ticked, which silences the third: two boxes
  // in all. Had the tick of the reading before lasted, there would be none.
  ui.QueueNoticeSkip(false);
  ui.QueueNoticeSkip(true);
  ui.QueueAnswer(kIdNo);
  EXPECT_EQ(ReadCtrFile(state, &path), 1);
  EXPECT_EQ(notices().size(), 2u);
}

}  // namespace
}  // namespace kx
