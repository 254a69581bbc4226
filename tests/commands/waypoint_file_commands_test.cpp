/*
 * Checks saving the selected waypoints to a file and reading files back, through scripted file
 * dialogs and a scratch folder. Choose queues what the next file dialog returns, and the commands
 * then work on real files below dir. The parameterised round trip saves two of the three fixture
 * waypoints in each of the nine export formats and reads them back by way of "All files". The
 * other tests cover filters and remembered settings, overwrite and append questions, refusals, and
 * malformed files that must leave the list alone. Queued choices and answers are used up in order,
 * so they have to be queued before the command that needs them.
 */
#include "commands/waypoint_file_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Scales degrees so that 180 corresponds to 2^31; 90 degrees gives 1073741824. The argument must
// stay below 180, because 180 itself gives 2147483648, one more than the type holds.
std::int32_t Semi(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 2147483648.0 / 180.0)); }
// Inverse of Semi. One unit is about 8.4e-8 degrees, so rounding in Semi stays well below the
// tightest tolerance used here, 1e-6.
double Degrees(std::int32_t semi) { return semi * (180.0 / 2147483648.0); }

Waypoint Make(std::string_view id, std::string_view comment, double lat, double lon, int altitude, int type,
              TrackTime time) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = Semi(lat);
  w.longitude = Semi(lon);
  w.altitude = altitude;
  w.type = type;
  w.time = time;
  return w;
}

std::vector<std::string> Ids(const WaypointList& list) {
  std::vector<std::string> ids;
  for (const auto& w : list) ids.emplace_back(w.Identifier());
  return ids;
}

// Filter positions count from 1, so 7 is the entry at index 6 of WaypointImportFilters.
constexpr int kAllFiles = 7;  // the open dialog's last filter

class WaypointFileCommands : public ::testing::Test {
 protected:
  WaypointFileCommands() {
    state.settings.WaypointDir = dir.path();
    state.viewMode = kViewWaypoints;
    // Two hemispheres, an airfield, and a row that is not selected.
    state.waypoints = {
        Make("TOP", "Summit of the hill", 46.5123, 8.2517, 2150, kWaypointPoint, 1186700000),
        Make("SKIP", "not selected", 10.0, 10.0, 5, kWaypointPoint, 1186700000),
        Make("LAND1", "Landing field", -33.9012, -70.6034, 512, kWaypointAirfield, 1186703600),
    };
  }
  testing::ScratchDir dir;
  ScriptedUi ui;
  FixedClock clock{1186749296};  // 2007-08-10 12:34:56 UTC
  // Built from ui and clock, which must stay declared above it because members are initialised in
  // declaration order.
  AppState state{ui, clock};
  // Deliberately in reverse, so the tests can tell list order from selection order in the written
  // file. Row 1 is left out and must not show up in it.
  const std::vector<int> selected{2, 0};

  // Queues one answer for a file dialog. The position is the 1-based filter the user picked; the
  // path may lack an extension. The entry stays queued until a dialog takes it.
  void Choose(const std::string& path, int position) {
    FileDialogResult r;
    r.path = path;
    r.filterIndex = position;
    ui.QueueFile(r);
  }
  std::string Write(const std::string& name, const std::string& text) {
    testing::WriteText(dir.File(name), text);
    return dir.File(name);
  }
  // Text and caption must match on the same record; two records that each match one of them do not
  // count.
  bool SawBox(const std::string& text, const std::string& caption) const {
    for (const auto& b : ui.Records()) {
      if (b.text == text && b.caption == caption) return true;
    }
    return false;
  }
};

// The time a read waypoint carries.
enum class TimeBack { Kept, ReadingTime, Zero };

// What each format gives back of the two selected waypoints.
struct RoundTrip {
  int position;             // in the save dialog, own-extension group
  const char* marker;       // text only this format's writer puts in the file
  // Four of the nine formats share .wpt, so the extension alone does not prove which writer ran.
  // The marker settles that.
  const char* extension;    // the one the typed name gets
  double toleranceDegrees;  // the format's precision
  bool keepsAirfield;       // else every waypoint comes back a point
  TimeBack time;
  bool winPilotNames;  // running number as identifier, identifier as comment
};

// Takes its list, dialogs and scratch folder from the common fixture, and gets one RoundTrip row
// per run.
class WaypointFileRoundTrip : public WaypointFileCommands, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WaypointFileRoundTrip, WritesTheSelectionAndReadsItBack) {
  const RoundTrip& c = GetParam();
  const WaypointList original = state.waypoints;
  // The name is typed without an extension, so the save command has to add the one that belongs to
  // the chosen filter.
  Choose(dir.File("out"), c.position);
  ASSERT_EQ(SaveWaypointFile(state, selected), 0) << (ui.Boxes().empty() ? "" : ui.Boxes().front().text);
  const std::string path = dir.File(std::string("out") + c.extension);
  ASSERT_TRUE(FileExists(path)) << "the typed name gets the format's extension";
  EXPECT_NE(ReadWholeFile(path)->find(c.marker), std::string::npos) << "written by the chosen format's writer";
  EXPECT_EQ(ui.Status(), "2 waypoints written");
  EXPECT_EQ(ui.Product(), path);
  EXPECT_TRUE(SawBox("File written", "Save waypoints"));
  EXPECT_EQ(state.settings.WptExportExt, c.position);

  // An empty list keeps the append question away. The other view shows that reading switches back,
  // and clearing the records limits the box check below to the read.
  state.waypoints.clear();
  state.viewMode = kViewTracklog;
  ui.ClearRecords();
  // "All files" tells the reader nothing about the format, so it must be found from the file
  // itself, even among the formats that share .wpt.
  Choose(path, kAllFiles);
  ASSERT_EQ(ReadWaypointFile(state), 0) << (ui.Boxes().empty() ? "" : ui.Boxes().front().text);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ui.Status(), "2 waypoints read");
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  ASSERT_EQ(state.waypoints.size(), 2u);
  const Waypoint* in[] = {&original[0], &original[2]};  // list order, not selection order
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Waypoint& got = state.waypoints[i];
    const Waypoint& want = *in[i];
    // For WinPilot, TOP comes back with identifier "1" and comment "TOP"; the original comment
    // "Summit of the hill" is not expected back.
    if (c.winPilotNames) {
      EXPECT_EQ(got.Identifier(), std::to_string(i + 1));
      EXPECT_EQ(got.Comment(), want.Identifier());
    } else {
      EXPECT_EQ(got.Identifier(), want.Identifier());
      EXPECT_EQ(got.Comment(), want.Comment());
    }
    EXPECT_NEAR(Degrees(got.latitude), Degrees(want.latitude), c.toleranceDegrees);
    EXPECT_NEAR(Degrees(got.longitude), Degrees(want.longitude), c.toleranceDegrees);
    EXPECT_EQ(got.altitude, want.altitude);
    EXPECT_EQ(got.type, c.keepsAirfield ? want.type : kWaypointPoint);
    // Formats marked ReadingTime do not return the saved time; their waypoints carry the clock's
    // time at the read instead.
    const TrackTime expectedTime = c.time == TimeBack::Kept          ? want.time
                                   : c.time == TimeBack::ReadingTime ? clock.UtcTrackTime()
                                                                     : 0;
    // One second of slack leaves room for a format that rounds the time it stores.
    EXPECT_NEAR(static_cast<double>(got.time), static_cast<double>(expectedTime), 1.0);
  }
}

// Positions 1 to 9 follow the order of the save filters. The WinPilot marker is the first
// waypoint: 46.5123 degrees is 46 degrees and 0.5123 * 60 = 30.738 minutes, and the leading 1
// shows that TOP was written first although the selection starts with row 2. Tolerances follow the
// printed digits: a thousandth of a minute is about 1.7e-5 degrees, hence 2e-5.
INSTANTIATE_TEST_SUITE_P(
    EveryExportFormat, WaypointFileRoundTrip,
    ::testing::Values(RoundTrip{1, "OziExplorer Waypoint File", ".wpt", 1e-6, false, TimeBack::Kept, false},  // Ozi
                      RoundTrip{2, "$FormatUTM", ".wpt", 2e-5, true, TimeBack::ReadingTime, false},           // UTM
                      RoundTrip{3, "$FormatGEO", ".wpt", 1e-5, true, TimeBack::ReadingTime, false},  // Geographical
                      RoundTrip{4, "MsRcd", ".mps", 1e-6, false, TimeBack::Zero, false},             // MapSource
                      RoundTrip{5, "name,code,country", ".cup", 2e-5, true, TimeBack::ReadingTime, false},  // SeeYou
                      RoundTrip{6, "<gpx", ".gpx", 1e-6, true, TimeBack::Kept, false},                      // GPX
                      RoundTrip{7, "<kml", ".kml", 1e-6, false, TimeBack::ReadingTime, false},        // GoogleEarth
                      RoundTrip{8, "1,46:30.738N", ".dat", 2e-5, true, TimeBack::ReadingTime, true},  // WinPilot
                      RoundTrip{9, "G  WGS 84", ".wpt", 1e-6, true, TimeBack::ReadingTime, false}));  // CompeGPS

TEST_F(WaypointFileCommands, DialogsListTheirFiltersAndRememberTheChoice) {
  const auto save = WaypointExportFilters();
  // Nine formats listed twice: indices 0 to 8 with their own extension, then 9 to 17 in the same
  // order with *.*. Position p + 9 is thus the all-files variant of position p.
  ASSERT_EQ(save.size(), 18u);
  EXPECT_EQ(save[0].label, "Ozi files (*.wpt)");
  EXPECT_EQ(save[0].pattern, "*.wpt");
  EXPECT_EQ(save[6].label, "GoogleEarth files (*.kml)");
  EXPECT_EQ(save[8].label, "CompeGPS files (*.wpt)");
  EXPECT_EQ(save[9].label, "Ozi files (*.*)");
  EXPECT_EQ(save[9].pattern, "*.*");
  EXPECT_EQ(save[17].label, "CompeGPS files (*.*)");
  const auto open = WaypointImportFilters();
  ASSERT_EQ(open.size(), 7u);
  EXPECT_EQ(open[0].label, "Ozi/Kestrix files (*.wpt)");
  EXPECT_EQ(open[3].label, "GPS exchange files (*.gpx)");
  EXPECT_EQ(open[5].label, "WinPilot files (*.dat)");
  EXPECT_EQ(open[6].label, "All files (*.*)");

  // A remembered index outside the list starts on the first filter.
  state.settings.WptExportExt = 12;
  // Position 14 is the all-files variant of format 14 - 9 = 5, and 5 is what gets remembered.
  Choose(dir.File("plain"), 9 + 5);  // SeeYou, all-files variant
  ASSERT_EQ(SaveWaypointFile(state, selected), 0);
  FileDialogRequest asked = ui.LastFileRequest();
  EXPECT_TRUE(asked.save);
  EXPECT_EQ(asked.title, "Save waypoints");
  // 12 would be a position among the 18 filters, but the remembered value is one of the nine
  // formats, so the dialog falls back to 1.
  EXPECT_EQ(asked.filterIndex, 1);
  EXPECT_EQ(asked.folder, dir.path());
  EXPECT_EQ(asked.filters.size(), 18u);
  EXPECT_TRUE(FileExists(dir.File("plain"))) << "the all-files variants append nothing";
  EXPECT_EQ(state.settings.WptExportExt, 5) << "the variant remembers its format";
  const auto written = ReadWholeFile(dir.File("plain"));
  ASSERT_TRUE(written.has_value());
  // rfind with position 0 can match at the very start only, so this tests the beginning of the
  // file.
  EXPECT_EQ(written->rfind("name,code,country", 0), 0u) << "the variant still writes SeeYou";

  Choose(dir.File("again"), 3);
  ASSERT_EQ(SaveWaypointFile(state, selected), 0);
  // The value remembered from the variant opens the next dialog on the format's own-extension
  // filter.
  EXPECT_EQ(ui.LastFileRequest().filterIndex, 5);

  // The open dialog: out of range resets to 1; an own filter is
  // remembered, "All files" keeps what was remembered.
  std::filesystem::create_directory(dir.File("sub"));
  // Moved to a subfolder so the change of WaypointDir can be seen, and given the extension the
  // read filter is expected to add.
  std::filesystem::rename(dir.File("plain"), dir.File("sub/wp.cup"));
  state.settings.WptImportExt = 0;
  // Filter 3 turns the typed "wp" into "wp.cup".
  Choose(dir.File("sub/wp"), 3);
  ASSERT_EQ(ReadWaypointFile(state), 0);
  asked = ui.LastFileRequest();
  EXPECT_FALSE(asked.save);
  EXPECT_EQ(asked.title, "Read waypoints");
  EXPECT_EQ(asked.filterIndex, 1);
  EXPECT_EQ(asked.filters.size(), 7u);
  EXPECT_EQ(state.settings.WptImportExt, 3);
  EXPECT_EQ(state.settings.WaypointDir, dir.File("sub")) << "the folder follows the chosen file";
  EXPECT_EQ(ui.Product(), dir.File("sub/wp.cup"));

  ui.ClearRecords();
  // Same typed name, but nothing is appended now. No file "wp" exists, so opening fails, while the
  // remembered filter stays at 3.
  Choose(dir.File("sub/wp"), kAllFiles);
  EXPECT_EQ(ReadWaypointFile(state), -1) << "All files appends no extension";
  EXPECT_EQ(ui.LastFileRequest().filterIndex, 3);
  EXPECT_EQ(ui.LastFileRequest().folder, dir.File("sub"));
  EXPECT_EQ(state.settings.WptImportExt, 3);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error opening waypoint file");
}

TEST_F(WaypointFileCommands, AnExistingFileIsReplacedOnlyAfterTheQuestion) {
  // The dialog gets "old" and the file on disk is "old.wpt": the check for an existing file has to
  // use the name with its extension.
  const std::string path = Write("old.wpt", "keep me");
  Choose(dir.File("old"), 1);
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(SaveWaypointFile(state, selected), -1);
  EXPECT_TRUE(SawBox("File already exists, overwrite ?", "File creation"));
  EXPECT_EQ(*ReadWholeFile(path), "keep me");
  EXPECT_FALSE(ui.Saw("File written"));

  // The cancelled save used up its file choice and its answer, so both are queued again.
  Choose(dir.File("old"), 1);
  ui.QueueAnswer(kIdOk);
  ASSERT_EQ(SaveWaypointFile(state, selected), 0);
  EXPECT_EQ(ReadWholeFile(path)->rfind("OziExplorer Waypoint File", 0), 0u);
}

TEST_F(WaypointFileCommands, AnUnattendedRunGetsNoFileWrittenBox) {
  // Having a CommandLineJob in state is what marks the run as unattended, even with default
  // contents. The status line is still set; the box that would wait for a user is left out.
  state.commandLineJob = std::make_unique<CommandLineJob>();
  Choose(dir.File("quiet"), 2);
  ASSERT_EQ(SaveWaypointFile(state, selected), 0);
  EXPECT_TRUE(FileExists(dir.File("quiet.wpt")));
  EXPECT_EQ(ui.Status(), "2 waypoints written");
  EXPECT_FALSE(ui.Saw("File written"));
}

TEST_F(WaypointFileCommands, SaveRefusals) {
  const std::vector<int> none;
  // One condition is broken at a time and put right before the next call, so the records line up
  // with the calls in order.
  state.BusyFlag = 1;
  EXPECT_EQ(SaveWaypointFile(state, selected), -1);
  state.BusyFlag = 0;
  state.viewMode = kViewTracklog;
  EXPECT_EQ(SaveWaypointFile(state, selected), -1);
  state.viewMode = kViewWaypoints;
  EXPECT_EQ(SaveWaypointFile(state, none), -1);
  const WaypointList kept = state.waypoints;
  state.waypoints.clear();
  EXPECT_EQ(SaveWaypointFile(state, selected), -1);

  const auto records = ui.Records();
  ASSERT_EQ(records.size(), 3u) << "an empty list says nothing, and no dialog opens";
  EXPECT_EQ(records[0].text, "Busy GPS driver");
  EXPECT_EQ(records[1].text, "Incorrect view mode");
  EXPECT_EQ(records[2].text, "No waypoints selected");
  for (const auto& r : records) EXPECT_EQ(r.caption, "Save waypoints");
}

TEST_F(WaypointFileCommands, ReadIsRefusedWhileBusyInAnyView) {
  const std::string path = Write("a.wpt", "$FormatGEO\r\nNEW       N 46 30 00.00    E 008 15 00.00   100  New\r\n");
  state.BusyFlag = 1;
  state.viewMode = kViewTracklog;
  // Queued although the read is refused. The refusal must come before the dialog, which leaves
  // this choice for the second read below.
  Choose(path, 1);
  EXPECT_EQ(ReadWaypointFile(state), -1);
  ASSERT_EQ(ui.Records().size(), 1u) << "no dialog opens";
  EXPECT_TRUE(SawBox("Busy GPS driver", "Read waypoint file"));
  EXPECT_EQ(state.waypoints.size(), 3u);

  // Not busy, the read works from the track log view too.
  state.BusyFlag = 0;
  // Emptied so that the read asks nothing and the list holds just what the file contained.
  state.waypoints.clear();
  ASSERT_EQ(ReadWaypointFile(state), 0);  // the queued choice is still there
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"NEW"}));
  EXPECT_EQ(state.viewMode, kViewWaypoints);
}

TEST_F(WaypointFileCommands, ANonEmptyListIsAppendedToOrReplacedAsAnswered) {
  // The first entry repeats an identifier from the fixture's list and the second is new, so one
  // file exercises both paths.
  const std::string path = Write("b.wpt",
                                 "$FormatGEO\r\nTOP       N 46 30 00.00    E 008 15 00.00   100  Other top\r\n"
                                 "NEW       N 46 31 00.00    E 008 16 00.00   200  New\r\n");
  const WaypointList before = state.waypoints;

  Choose(path, 1);
  ui.QueueAnswer(kIdYes);  // append
  // Answers are taken in the order of the questions: append first, then the duplicate. No keeps
  // the old TOP and adds the new one behind LAND1.
  ui.QueueAnswer(kIdNo);   // TOP exists: keep both
  ASSERT_EQ(ReadWaypointFile(state), 0);
  EXPECT_TRUE(SawBox("Append new waypoints to existing list ?", "Read waypoint file"));
  EXPECT_TRUE(ui.Saw("Waypoint TOP already exists, overwrite ?")) << "appending inserts with the duplicate question";
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"TOP", "SKIP", "LAND1", "TOP", "NEW"}));

  // Each variant starts from the original three waypoints again.
  state.waypoints = before;
  Choose(path, 1);
  ui.QueueAnswer(kIdYes);  // append
  ui.QueueAnswer(kIdYes);  // replace the old TOP
  ASSERT_EQ(ReadWaypointFile(state), 0);
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"TOP", "SKIP", "LAND1", "NEW"}));
  // The replacement sits in the old TOP's place, index 0, with the comment from the file; just NEW
  // is added at the end.
  EXPECT_EQ(state.waypoints[0].Comment(), "Other top");

  state.waypoints = before;
  Choose(path, 1);
  // Declining to append drops the old list, so one answer is enough: nothing is left for TOP to
  // collide with.
  ui.QueueAnswer(kIdNo);  // replace the list
  ASSERT_EQ(ReadWaypointFile(state), 0);
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"TOP", "NEW"}));

  // Into an empty list nothing is asked.
  state.waypoints.clear();
  ui.ClearRecords();
  Choose(path, 1);
  ASSERT_EQ(ReadWaypointFile(state), 0);
  // A record of kind "file" is the dialog itself; a question or message would appear with another
  // kind.
  for (const auto& r : ui.Records()) EXPECT_EQ(r.kind, "file") << r.text;
  EXPECT_EQ(state.waypoints.size(), 2u);
}

// One malformed file and the single box it must produce. The caption tells which step failed: the
// read itself, or the decoding of a certain format.
struct BadFile {
  const char* name;
  const char* text;
  const char* message;
  const char* caption;
};

class WaypointFileBadInput : public WaypointFileCommands, public ::testing::WithParamInterface<BadFile> {};

TEST_P(WaypointFileBadInput, LeavesTheListAsItWas) {
  const BadFile& c = GetParam();
  const std::string path = Write(c.name, c.text);
  const WaypointList before = state.waypoints;
  // Set to the other view so that a failed read which still switched views would be noticed.
  state.viewMode = kViewTracklog;
  Choose(path, kAllFiles);
  EXPECT_EQ(ReadWaypointFile(state), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, c.message);
  EXPECT_EQ(ui.Boxes()[0].caption, c.caption);
  ASSERT_EQ(state.waypoints.size(), before.size());
  EXPECT_EQ(Ids(state.waypoints), Ids(before));
  EXPECT_EQ(state.viewMode, kViewTracklog);
  // The append question belongs after successful decoding; a user is not asked about a file that
  // yields nothing.
  EXPECT_FALSE(ui.Saw("Append new waypoints to existing list ?"));
  EXPECT_EQ(ui.Product(), path) << "the product line shows the file before it is read";
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, WaypointFileBadInput,
    ::testing::Values(
        BadFile{"empty.wpt", "", "File is empty", "Read waypoint file"},
        // The second data line lacks its longitude; the header lines count.
        BadFile{"ozi.wpt",
                "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
                "   1,A     , 46.500000,   8.250000,39304.0000000,0, 1, 3, 0, 65535,x, 0, 0, 0, 100\r\n\r\n"
                "   2,B     , 46.500000\r\n",
                "Bad line 6", "Decoding waypoint file"},
        BadFile{"geo.wpt", "$FormatGEO\r\nA         N 46 30 00.00    Q 008 15 00.00   100  x\r\n", "Bad line 2",
                "Decoding waypoint file"},
        BadFile{"cup.cup", "name,code,country,lat,lon,elev,style\r\n\"Top\",TOP,,4630.000N,00815.000E,abc,1\r\n",
                "Bad line 2", "Decoding SeeYou file"},
        BadFile{"none.gpx", "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"></gpx>\r\n", "No waypoints found",
                "Decoding waypoint file"}));

}  // namespace
}  // namespace kx
