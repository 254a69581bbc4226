/*
 * Runs the open, save-as, batch-convert and clipboard commands for track files from end to end,
 * with a scripted user interface in place of the dialogs and a scratch folder for the files. A
 * test queues file choices and answers first, then calls the command, then checks the return code,
 * the boxes, the status text, the settings and the files written. The fixture keeps one
 * application state for the whole test, so a track, a remembered format or a view mode set early
 * affects later calls. Failures and cancelled questions give -1, successes 0 or a count.
 */
#include "commands/track_file_commands.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/files.h"
#include "formats/format_rows.h"
#include "sim/xctrainer_protocol.h"
#include "state/app_state.h"
#include "support/golden.h"
#include "track_files/igc_reader.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Three fixes at 10:05:00, 10:05:07 and 10:05:14. The B records carry a pressure height followed
// by a GPS height, 02100 and 02150 in the first one, which is why opening this text sets
// HasPressureAltitude. Many expectations below rest on the count of three, so adding a fix here
// changes them.
constexpr char kFlight[] =
    "AXYZ001\r\nHFDTE170723\r\nHFPLTPILOT:Anna\r\n"
    "B1005004624500N00808300EA0210002150\r\n"
    "B1005074624536N00808351EA0211302162\r\n"
    "B1005144624570N00808402EA0212602174\r\n";

// The third fix is earlier than the second.
constexpr char kBackwards[] =
    "AXYZ001\r\nHFDTE170723\r\n"
    "B1005004624500N00808300EA0210002150\r\n"
    "B1005204624536N00808351EA0211302162\r\n"
    "B1005104624570N00808402EA0212602174\r\n"
    "B1005304624600N00808452EA0212602174\r\n";

// Members are constructed in the order they are declared, so ui and clock must stay above state,
// which is built from them. GoogleTest creates a new fixture object for each test, so queued
// answers and settings do not carry over between tests.
class TrackFileCommands : public ::testing::Test {
 protected:
  TrackFileCommands() { state.settings.TrackLogDir = dir.path(); }
  testing::ScratchDir dir;
  ScriptedUi ui;
  // 1700000000 is 2023-11-14 22:13:20 UTC, the moment that the batch conversion to IGC is expected
  // to write into its download line.
  FixedClock clock{1700000000};
  AppState state{ui, clock};

  std::string Write(const std::string& name, const std::string& text) {
    testing::WriteText(dir.File(name), text);
    return dir.File(name);
  }
  // The dialog position of a format in the open list (second group: the
  // "(*.*)" entry).
  static int OpenPosition(const char* name, bool secondGroup) {
    // The filter list holds the formats twice, so the search covers the first half and the second
    // group adds that half's size. With n formats, index i is position i + 1 or i + 1 + n.
    // Positions start at 1, so the 0 returned for an unknown name is not a usable one.
    const FormatFilters f = ImportFilters(ProgramFormats());
    for (std::size_t i = 0; i < f.formats.size() / 2; ++i) {
      if (std::string_view(f.formats[i]->name) == name) {
        return static_cast<int>(i + 1 + (secondGroup ? f.formats.size() / 2 : 0));
      }
    }
    return 0;
  }
  void ChooseFile(const std::string& path, int position) {
    FileDialogResult r;
    r.path = path;
    r.filterIndex = position;
    ui.QueueFile(r);
  }
  void ChooseFiles(const std::vector<std::string>& paths) {
    FileDialogResult r;
    r.paths = paths;
    // The single path mirrors the first of several. The empty case is needed because front() on an
    // empty vector is undefined, and the batch error test does pass an empty list.
    r.path = paths.empty() ? std::string() : paths.front();
    ui.QueueFile(r);
  }
  bool SawBox(const std::string& text, const std::string& caption) const {
    for (const auto& b : ui.Records()) {
      // Text and caption must match in the same record. Several commands share a text such as
      // "Incorrect view mode", and the caption tells which of them showed it.
      if (b.text == text && b.caption == caption) return true;
    }
    return false;
  }
};

TEST_F(TrackFileCommands, OpenReadsWithTheChosenEntrysReaderAndRemembersIt) {
  const std::string path = Write("flight.any", kFlight);
  state.settings.LogImportExt = 1;
  // The extension .any fits no reader, so a successful read shows that the chosen entry decides
  // the format, not the file name.
  ChooseFile(path, OpenPosition("igc", true));
  ASSERT_EQ(OpenTrackFile(state), 0);
  const FileDialogRequest asked = ui.LastFileRequest();
  EXPECT_EQ(asked.title, "Read track log");
  EXPECT_EQ(asked.filters.front().label, "Volmark files (*.kml)");
  EXPECT_EQ(asked.filterIndex, 1);
  EXPECT_EQ(asked.folder, dir.path());
  // The entry was picked in the second group, yet the next dialog below opens on the first-group
  // position. What is remembered is the format, not the group it was picked from.
  EXPECT_EQ(state.settings.LogImportExt, 7);
  EXPECT_EQ(state.track.count(), 3u);
  EXPECT_EQ(ui.Status(), "3 positions read");
  EXPECT_EQ(ui.Product(), path);
  EXPECT_EQ(state.source.rawIgc.text, kFlight) << "Save IGC log from GPS writes the file as it was";
  EXPECT_EQ(state.source.HasPressureAltitude, 1);

  // The next dialog starts on the IGC entry.
  ChooseFile(path, OpenPosition("igc", false));
  // A track is already held, so this open leads to the overwrite or append question, and Cancel
  // there makes the command return -1.
  ui.QueueOverwriteAppend(OverwriteAppend::Cancel);
  EXPECT_EQ(OpenTrackFile(state), -1);
  EXPECT_EQ(ui.LastFileRequest().filterIndex, OpenPosition("igc", false));
  EXPECT_EQ(state.track.count(), 3u) << "a cancelled install keeps the track";
}

TEST_F(TrackFileCommands, OpenAddsTheExtensionAndAsksForOneOfSeveralTracks) {
  const auto logbook = ReadWholeFile(golden::DataPath("igc/two_flights.kml"));
  ASSERT_TRUE(logbook.has_value());
  Write("two.kml", *logbook);
  // Only two.kml exists on disk. The second group takes the typed name "two" as it is and the open
  // fails, while the first group completes it to "two.kml".
  ChooseFile(dir.File("two"), OpenPosition("kml", true));
  EXPECT_EQ(OpenTrackFile(state), -1) << "the second group appends nothing";
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error opening track log file");

  ui.ClearRecords();
  ChooseFile(dir.File("two"), OpenPosition("kml", false));
  ui.QueueChoice({1});
  ASSERT_EQ(OpenTrackFile(state), 0);
  EXPECT_EQ(ui.LastChoice().caption, "Track List");
  EXPECT_EQ(ui.LastChoice().prompt, "Select one of these tracks");
  EXPECT_EQ(ui.LastChoice().items.size(), 2u);
  // The start hour identifies which of the two tracks in the file was installed; the number of
  // list items alone would not show that.
  EXPECT_EQ(TrackTimeToCalendar(state.track.points.front().time).hour, 14);
  EXPECT_EQ(state.settings.LogImportExt, 1);
  EXPECT_TRUE(state.source.rawIgc.empty());
}

TEST_F(TrackFileCommands, PositionsGoingBackwardsAreRemovedOnlyWhenAsked) {
  const std::string path = Write("back.igc", kBackwards);
  ChooseFile(path, OpenPosition("igc", true));
  // Cancel stops the whole open, so not even the fixes in correct order are installed. The
  // position in the question counts from 1: the fix at 10:05:10 after 10:05:20 is number 3.
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(OpenTrackFile(state), -1);
  EXPECT_TRUE(ui.Saw("One or more positions (the first at pos. 3) go backwards in time. Remove ?"));
  EXPECT_EQ(ui.Status(), "Operation aborted");
  EXPECT_TRUE(state.track.empty());

  ChooseFile(path, OpenPosition("igc", true));
  ui.QueueAnswer(kIdYes);
  ASSERT_EQ(OpenTrackFile(state), 0);
  // Dropping the fix at 10:05:10 leaves 10:05:00, 10:05:20 and 10:05:30, which rise again, so one
  // removal out of four is enough.
  EXPECT_EQ(state.track.count(), 3u);

  // Emptying the track first keeps the overwrite or append question out of the next open, so the
  // queued No can only answer the question about times.
  ClearTrackLog(state.track, state.source);
  ChooseFile(path, OpenPosition("igc", true));
  ui.QueueAnswer(kIdNo);
  ASSERT_EQ(OpenTrackFile(state), 0);
  EXPECT_EQ(state.track.count(), 4u);
}

TEST_F(TrackFileCommands, OpenFailuresLeaveTheTrackAlone) {
  ChooseFile(Write("one.igc", kFlight), OpenPosition("igc", true));
  ASSERT_EQ(OpenTrackFile(state), 0);
  // A null text means that just the caption is compared for that case. The paths are written while
  // the table is built, except missing.igc, which must not exist.
  struct Case {
    std::string path;
    const char* format;
    const char* text;
    const char* caption;
  } cases[] = {
      {Write("empty.igc", ""), "igc", "File is empty", "Read track log"},
      {Write("bad.igc", "AXYZ\r\nB12\r\n"), "igc", nullptr, "Reading IGC log file"},
      {Write("top.tnc", "raw"), "tnc", "Missing start record", "Reading Top Navigator Log File"},
      {Write("no.kml", "<Document/>"), "kml", "No track log found", "Parsing track log file"},
      {dir.File("missing.igc"), "igc", nullptr, "Error opening track log file"},
  };
  for (const auto& c : cases) {
    // Boxes from the previous case have to go first, because the check below expects exactly one
    // box for each failure.
    ui.ClearRecords();
    ChooseFile(c.path, OpenPosition(c.format, true));
    EXPECT_EQ(OpenTrackFile(state), -1) << c.path;
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.path;
    if (c.text) {
      EXPECT_EQ(boxes[0].text, c.text);
    }
    EXPECT_EQ(boxes[0].caption, c.caption) << c.path;
    EXPECT_EQ(state.track.count(), 3u);
  }
  // No file choice is queued here: a set BusyFlag has to produce its box without one.
  state.BusyFlag = 1;
  ui.ClearRecords();
  EXPECT_EQ(OpenTrackFile(state), -1);
  EXPECT_TRUE(SawBox("Busy GPS driver", "Read track log file"));
}

// A row of made-up format "pts" in the Save log As list, writing one line
// per point, so the generic save path is tested before the real writers.
std::string WritePoints(std::span<const TrackPoint> points, const TrackWriteContext&) {
  std::string s;
  for (const auto& p : points) s += std::to_string(p.time) + "\n";
  return s;
}

TEST_F(TrackFileCommands, SaveAsWritesTheSelectedRowsWithTheChosenWriter) {
  FileFormat pts;
  pts.name = "pts";
  pts.filterName = "Points";
  pts.extension = ".pts";
  pts.exportIndex = 4;
  pts.writeTrack = WritePoints;
  // The registry is given addresses, so pts has to outlive it; declaring pts first ensures that.
  // Two formats in two groups give the four filters expected below, and position 2 is "pts" in the
  // first group, which adds .pts to "out".
  const FormatRegistry registry({&TopNavigatorFormat(), &pts});
  ChooseFile(Write("f.igc", kFlight), OpenPosition("igc", true));
  ASSERT_EQ(OpenTrackFile(state), 0);

  const int rows[] = {0, 2};
  ChooseFile(dir.File("out"), 2);
  ASSERT_EQ(SaveTrackFileAs(state, rows, registry), 0);
  EXPECT_EQ(ui.LastFileRequest().title, "Save track log");
  EXPECT_EQ(ui.LastFileRequest().filters.size(), 4u);
  EXPECT_EQ(state.settings.LogExportExt, 4);
  const std::string expected =
      std::to_string(state.track.points[0].time) + "\n" + std::to_string(state.track.points[2].time) + "\n";
  EXPECT_EQ(testing::ReadText(dir.File("out.pts")), expected);
  EXPECT_EQ(ui.Status(), "2 positions written");
  EXPECT_EQ(ui.Product(), dir.File("out.pts"));
  EXPECT_EQ(state.source.TrackSaved, 1);

  // An existing file stays unless the person agrees.
  testing::WriteText(dir.File("keep.pts"), "keep");
  // No answer is queued for the overwrite question, and the command must treat that as a refusal.
  // The second attempt queues OK and replaces the contents.
  ChooseFile(dir.File("keep.pts"), 2);
  EXPECT_EQ(SaveTrackFileAs(state, rows, registry), -1);
  EXPECT_TRUE(ui.Saw("File already exists, overwrite ?"));
  EXPECT_EQ(testing::ReadText(dir.File("keep.pts")), "keep");
  EXPECT_EQ(ui.Status(), "") << "a failed save clears the status fields";
  ChooseFile(dir.File("keep.pts"), 2);
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(SaveTrackFileAs(state, rows, registry), 0);
  EXPECT_EQ(testing::ReadText(dir.File("keep.pts")), expected);

  // No rows, one row, another view.
  ui.ClearRecords();
  ChooseFile(dir.File("none.pts"), 2);
  EXPECT_EQ(SaveTrackFileAs(state, {}, registry), -1);
  EXPECT_TRUE(SawBox("No position(s) selected", "Save track log"));
  // A single row is allowed but needs a confirmation. None is queued, so no file may appear.
  const int one[] = {1};
  ChooseFile(dir.File("one.pts"), 2);
  EXPECT_EQ(SaveTrackFileAs(state, one, registry), -1);
  EXPECT_TRUE(ui.Saw("Only one position selected, continue ?"));
  EXPECT_FALSE(FileExists(dir.File("one.pts")));
  state.viewMode = kViewWaypoints;
  ui.ClearRecords();
  ChooseFile(dir.File("view.pts"), 2);
  EXPECT_EQ(SaveTrackFileAs(state, rows, registry), -1);
  EXPECT_TRUE(SawBox("Incorrect view mode", "Save track log"));
}

TEST_F(TrackFileCommands, ATopNavigatorLogIsOpenedWithTheUtcOffsetOfTheSettings) {
  // The instrument writes its local time; the setting says how far it is
  // ahead of UTC.
  sim::XctInstrument x;
  x.topNav = true;
  x.utcOffset = 7200;
  x.format = 2;
  // Thirty fixes one second apart, starting at 36000 s into the day, which is 10:00:00.
  for (int i = 0; i < 30; ++i) x.fixes.push_back({86400LL * 2778 + 36000 + i, 46.5 + i * 0.001, 7.9, 1500, 1510});
  const std::string path = Write("flight.tnc", sim::XctProtocol(x).TncmText());
  std::vector<TrackTime> firstTimes;
  for (int offset : {0, 7200}) {
    state.settings.UtcOffsetForTN = offset;
    // Without this reset the second pass would find the first pass's track still held and run into
    // the overwrite or append question.
    state.track = {};
    ChooseFile(path, OpenPosition("tnc", false));
    ASSERT_EQ(OpenTrackFile(state), 0) << ui.Records().back().text;
    ASSERT_EQ(state.track.count(), 30u);
    firstTimes.push_back(state.track.points.front().time);
  }
  // The offset is subtracted from the instrument's time, so reading the same file with 7200 gives
  // a start two hours earlier than reading it with 0.
  EXPECT_EQ(firstTimes[0] - firstTimes[1], 7200u);
}

TEST_F(TrackFileCommands, SaveAsTopNavigatorWritesTheDownloadedDataUnchanged) {
  const FormatRegistry registry({&TopNavigatorFormat()});
  ChooseFile(dir.File("top"), 1);
  // The empty row list is not what fails here. This writer takes the downloaded bytes instead of
  // rows, so the message is about the missing download, and the same empty list succeeds once
  // rawNative is filled.
  EXPECT_EQ(SaveTrackFileAs(state, {}, registry), -1);
  EXPECT_TRUE(SawBox("No TopNav log downloaded", "Save track log"));
  EXPECT_FALSE(FileExists(dir.File("top.tnc")));

  // The explicit length of 6 is needed because the second byte is zero; without it the string
  // would end after one byte and the test would no longer cover binary data.
  state.source.rawNative = std::string("\x01\x00raw\xFF", 6);
  state.viewMode = kViewWaypoints;  // the raw data needs no track view
  ChooseFile(dir.File("top"), 1);
  ASSERT_EQ(SaveTrackFileAs(state, {}, registry), 0);
  EXPECT_EQ(testing::ReadText(dir.File("top.tnc")), state.source.rawNative);
  EXPECT_EQ(state.source.TrackSaved, 1);
  EXPECT_EQ(state.settings.LogExportExt, 3);
}

TEST_F(TrackFileCommands, BatchIgcToKmlCountsDownAndNeverReplacesSilently) {
  const std::vector<std::string> files = {Write("a.igc", kFlight), Write("b.IGC", kFlight), Write("c.igc", kFlight)};
  testing::WriteText(dir.File("b.kml"), "a logbook of many flights");
  ChooseFiles(files);
  // The result counts converted files, so three inputs with one skipped give 2. The number in
  // brackets in the status lines is the files still to do, including the current one: 3, 2, 1.
  EXPECT_EQ(ConvertTrackFiles(state, kConvertIgcToKml), 2);
  EXPECT_EQ(ui.LastFileRequest().title, "Convert .igc file(s) to .kml");
  EXPECT_TRUE(ui.LastFileRequest().multiple);
  EXPECT_EQ(ui.LastFileRequest().filters.front().label, "Log files (*.igc)");
  EXPECT_EQ(testing::ReadText(dir.File("b.kml")), "a logbook of many flights");
  const TrackFileRead back = KmlFormat().readTrack(testing::ReadText(dir.File("a.kml")), {});
  EXPECT_EQ(back.points.size(), 3u);
  const auto history = ui.StatusHistory();
  const std::vector<std::string> wanted = {
      "(3) " + files[0] + ": Reading", "(3) " + files[0] + ": Analysing", "(3) " + files[0] + ": Saving",
      "(2) " + files[1] + ": Reading", "(2) " + files[1] + ": Skipped, the file exists",
      "(1) " + files[2] + ": Reading", "2 file(s) converted, 1 skipped (file exists)"};
  // Looks for each line anywhere in the history, so the order of the lines is not checked.
  for (const auto& w : wanted) EXPECT_NE(std::find(history.begin(), history.end(), w), history.end()) << w;
  EXPECT_EQ(ui.Status(), "2 file(s) converted, 1 skipped (file exists)");

  // Chosen alone and with OK queued, the file that was skipped in the batch does replace the
  // existing b.kml.
  ChooseFiles({files[1]});
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(ConvertTrackFiles(state, kConvertIgcToKml), 1);
  EXPECT_EQ(KmlFormat().readTrack(testing::ReadText(dir.File("b.kml")), {}).points.size(), 3u);
}

TEST_F(TrackFileCommands, BatchKmlToIgcSaysHowManyTracksItLeft) {
  const auto logbook = ReadWholeFile(golden::DataPath("igc/two_flights.kml"));
  ASSERT_TRUE(logbook.has_value());
  ChooseFiles({Write("two.kml", *logbook), Write("again.KML", *logbook)});
  // Both inputs hold the same two tracks, so one is left over in each file and the closing box
  // reports 2 for the batch as a whole.
  EXPECT_EQ(ConvertTrackFiles(state, kConvertKmlToIgc), 2);
  const std::string igc = testing::ReadText(dir.File("two.igc"));
  EXPECT_EQ(ParseIgcText(igc).points.size(), 12u);
  EXPECT_EQ(igc.find("\r\nG"), std::string::npos) << "no security record";
  EXPECT_NE(igc.find("HOPLTPILOT: \r\n"), std::string::npos) << "the batch writes no header values";
  EXPECT_NE(igc.find("LXKT Downloaded 2023-11-14  22:13:20"), std::string::npos);
  EXPECT_TRUE(FileExists(dir.File("again.igc")));
  EXPECT_TRUE(SawBox("2 further track(s) not converted: only the first track of a file is", "Convert .kml to .igc"));
  EXPECT_EQ(ui.Status(), "2 file(s) converted");
}

TEST_F(TrackFileCommands, BatchErrorsEndTheBatchAfterTheirMessage) {
  ChooseFiles({Write("ok.igc", kFlight), Write("wrong.txt", kFlight), Write("later.igc", kFlight)});
  // Files are handled in the order chosen: ok.igc is written, wrong.txt stops the batch, and
  // later.igc is never reached. The result is -1 even though one file was converted.
  EXPECT_EQ(ConvertTrackFiles(state, kConvertIgcToKml), -1);
  EXPECT_TRUE(SawBox("File contains invalid extension", "Convert .igc to .kml"));
  EXPECT_TRUE(FileExists(dir.File("ok.kml"))) << "files converted before the error stay";
  EXPECT_FALSE(FileExists(dir.File("later.kml")));

  struct Case {
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {{Write("bad.igc", "AXYZ\r\nB1\r\n")}, "File decode error"},
      {{Write("empty.igc", "")}, "Empty file"},
      {{dir.File("none.igc")}, "File open error"},
      {{}, "No file(s) selected"},
      {{std::string(300, 'a') + ".igc"}, "Too long filename"},
  };
  for (const auto& c : cases) {
    ui.ClearRecords();
    ChooseFiles(c.files);
    EXPECT_EQ(ConvertTrackFiles(state, kConvertIgcToKml), -1) << c.message;
    EXPECT_TRUE(SawBox(c.message, "Convert .igc to .kml")) << c.message;
  }
}

TEST_F(TrackFileCommands, ClipboardLinesCarryTheHeightsSignAndTheClimb) {
  for (int i = 0; i < 3; ++i) {
    TrackPoint p;
    // For the third point the seconds value is 60, which the conversion must carry into 10:01:00.
    p.time = CalendarToTrackTime(testing::Cal(2007, 8, 10, 10, 0, 30 * i));
    p.latitude = testing::SemiOfMilliMinutes(46 * 60000 + 30000);
    p.longitude = testing::SemiOfMilliMinutes(-(8 * 60000 + 15000));
    // Heights are in tenths of a metre: -15 prints as -1.5, 7 as 0.7 and 3012 as 301.2. A height
    // that is not negative gets an extra space where the minus sign would stand.
    p.altitude = i == 0 ? -15 : i == 1 ? 7 : 3012;
    state.track.points.push_back(p);
  }
  const int rows[] = {0, 1, 2};
  ASSERT_EQ(CopyTrackToClipboard(state, rows), 3);
  // The climb of 5.0 in the last row fits the rise of 302.7 m over the 60 s since the first row;
  // the 300.5 m in the 30 s since the row before would give 10.0.
  EXPECT_EQ(ui.Clipboard(),
            "2007-08-10, 10:00:00, 46.500000, -8.250000, -1.5, 0.0\r\n"
            "2007-08-10, 10:00:30, 46.500000, -8.250000,  0.7, 0.0\r\n"
            "2007-08-10, 10:01:00, 46.500000, -8.250000,  301.2, 5.0\r\n");

  EXPECT_EQ(CopyTrackToClipboard(state, {}), -1);
  EXPECT_TRUE(SawBox("No position(s) selected", "Copy track to clip board"));
  ui.QueueClipboardFailure("Failed to open clipboard");
  EXPECT_EQ(CopyTrackToClipboard(state, rows), -1);
  EXPECT_TRUE(SawBox("Failed to open clipboard", "Copy track to clip board"));
  state.viewMode = kViewCtr;
  EXPECT_EQ(CopyTrackToClipboard(state, rows), -1);
  EXPECT_TRUE(SawBox("Incorrect view mode", "Copy track to clip board"));
}

}  // namespace
}  // namespace kx
