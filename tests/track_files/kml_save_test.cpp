/*
 * Saves flights as KML through the interactive logbook dialog, the unattended job writer and the
 * plain document writer, and inspects the resulting files. Temporary folders hold the output, and
 * the reader and hash check confirm what was written. For the interactive path, the file choice
 * and any overwrite or append answer have to be queued before saving. Failures are checked for
 * their return value and message, and in several cases for leaving existing files as they were.
 */
#include "track_files/kml_save.h"

#include <gtest/gtest.h>

#include <string>

#include "kml_test_support.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

using kmltest::FillStats;
using kmltest::LineFlight;
using kmltest::Slurp;
using kmltest::TempDir;

// Counts occurrences that do not overlap, as the search goes on behind each match. The searched
// text must not be empty, or the loop would not advance.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// Holds one folder, UI, settings and flight for each test. Several saves in one test share them,
// so records pile up and a changed TrackLogDir stays until the test ends.
class KmlSaveLogbook : public ::testing::Test {
 protected:
  KmlSaveLogbook() {
    // Starts with a folder that no test saves to, which makes it visible when a save stores the
    // chosen one.
    settings.TrackLogDir = "/nowhere";
    FillStats(stats, LineFlight(8));
  }
  // Answers the file dialog with the given name in the temporary folder and then saves. The
  // firstFilter value decides whether the extension is added. For an existing file, the overwrite
  // or append answer must be queued before this call.
  int Save(const std::string& name, std::optional<std::string_view> description = std::string_view("d"),
           bool firstFilter = true) {
    ui.QueueFile(FileDialogResult{dir.File(name), firstFilter});
    return SaveLogbookFile(ui, settings, stats, description, std::string_view("Compeo"));
  }
  // Picks out the error boxes, since the info box of an earlier successful save may be on record
  // as well.
  std::vector<ScriptedUi::Record> Errors() const {
    std::vector<ScriptedUi::Record> v;
    for (const auto& r : ui.Boxes()) {
      if (r.kind == "error") v.push_back(r);
    }
    return v;
  }

  TempDir dir;
  ScriptedUi ui;
  Settings settings = Settings::Defaults();
  FlightStats stats;
};

TEST_F(KmlSaveLogbook, NewFileGetsItsExtensionAndTheFolderFollowsTheChoice) {
  ASSERT_EQ(Save("flight"), 0);
  const std::string text = Slurp(dir.File("flight.kml"));
  EXPECT_EQ(text.substr(0, kKmlDocumentHead.size()), kKmlDocumentHead);
  EXPECT_EQ(CountOf(text, "<Folder>"), 1);
  EXPECT_EQ(text.substr(text.size() - kKmlDocumentTail.size()), kKmlDocumentTail);
  // A save moves the setting to the folder of the chosen file.
  EXPECT_EQ(settings.TrackLogDir, dir.Path());
  const auto records = ui.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, "file");
  EXPECT_EQ(records[0].caption, "Save track for Volmark");
  // The suggested file name comes from the flight's start time, 10:00 on 2007-08-10.
  EXPECT_EQ(records[0].text, "2007-08-10_10-00");
  EXPECT_EQ(records[1].kind, "info");
  EXPECT_EQ(records[1].text, "Track saved (NO signature)");
  EXPECT_EQ(records[1].caption, "Save Volmark track");
}

TEST_F(KmlSaveLogbook, SignedTrackSaysSoAndChecksValid) {
  stats.isSigned = 1;
  // A salt in the settings takes the place of the default one. The check with the default salt
  // must therefore fail on the same file, which proves that the setting was used for signing.
  settings.groups["keys"]["KmlHashSalt"] = "site-specific-key";
  ASSERT_EQ(Save("signed.kml"), 0);
  EXPECT_TRUE(ui.Saw("Track saved (Signature OK)"));
  EXPECT_EQ(CheckKmlFileHash(dir.File("signed.kml"), "site-specific-key").status, KmlHashStatus::Valid);
  EXPECT_EQ(CheckKmlFileHash(dir.File("signed.kml"), DefaultKmlHashSalt()).status, KmlHashStatus::Invalid);
}

TEST_F(KmlSaveLogbook, AllFilesFilterKeepsTheNameAsTyped) {
  ASSERT_EQ(Save("flight", std::nullopt, false), 0);
  EXPECT_TRUE(FileExists(dir.File("flight")));
  EXPECT_FALSE(FileExists(dir.File("flight.kml")));
}

TEST_F(KmlSaveLogbook, ExistingFileCancelOverwriteAndAppend) {
  ASSERT_EQ(Save("log.kml", std::string_view("first")), 0);
  const std::string first = Slurp(dir.File("log.kml"));

  // The answer is queued ahead of the save that will ask for it. Cancelling returns -1 and keeps
  // the file byte for byte.
  ui.QueueOverwriteAppend(OverwriteAppend::Cancel);
  EXPECT_EQ(Save("log.kml", std::string_view("second")), -1);
  EXPECT_EQ(Slurp(dir.File("log.kml")), first);

  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  ASSERT_EQ(Save("log.kml", std::string_view("second")), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  ASSERT_EQ(Save("log.kml", std::string_view("third")), 0);
  const std::string three = Slurp(dir.File("log.kml"));
  EXPECT_EQ(CountOf(three, "  <Folder>\r\n"), 3);
  // Appended folders go behind the existing ones, so the flights stay in the order they were
  // saved.
  EXPECT_LT(three.find("CDATA[first"), three.find("CDATA[second"));
  EXPECT_LT(three.find("CDATA[second"), three.find("CDATA[third"));
  // The last record is the message about the finished save, so the question about the existing
  // file is the one before it.
  EXPECT_EQ(ui.Records()[ui.Records().size() - 2].caption, "File already exists");
  // The reader sees three tracks in the appended file.
  ScriptedUi reader;
  reader.QueueChoice({2});
  EXPECT_EQ(ReadKmlTrack(&reader, three, false, KmlHashSalt(settings)).points.size(), 8u);
  EXPECT_EQ(reader.LastChoice().items.size(), 3u);

  ui.QueueOverwriteAppend(OverwriteAppend::Overwrite);
  ASSERT_EQ(Save("log.kml", std::string_view("fourth")), 0);
  const std::string replaced = Slurp(dir.File("log.kml"));
  EXPECT_EQ(CountOf(replaced, "<Folder>"), 1);
  EXPECT_NE(replaced.find("CDATA[fourth"), std::string::npos);
  EXPECT_EQ(dir.Names().size(), 1u);  // no temporary file left behind
}

TEST_F(KmlSaveLogbook, AppendRefusesAnUnclosedFolderAndLeavesTheFileUntouched) {
  // The folder is still open when the document ends. Appending has to parse the old file first and
  // stop at this mismatch, before anything is written.
  const std::string broken = std::string(kKmlDocumentHead) + "  <Folder>\r\n    <name>x</name>\r\n</Document>\r\n";
  ASSERT_EQ(WriteFileNew(dir.File("log.kml"), broken), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  EXPECT_EQ(Save("log.kml"), -1);
  EXPECT_EQ(Slurp(dir.File("log.kml")), broken);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].text, "Error(s) parsing existing file");
  EXPECT_EQ(Errors()[0].caption, "Save Logbook file");
  EXPECT_EQ(dir.Names().size(), 1u);
}

TEST_F(KmlSaveLogbook, AppendToAnEmptyFile) {
  ASSERT_EQ(WriteFileNew(dir.File("log.kml"), ""), 0);
  ui.QueueOverwriteAppend(OverwriteAppend::Append);
  // An empty file is refused with its own message and is not turned into a new document.
  EXPECT_EQ(Save("log.kml"), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].text, "Existing file is empty");
  EXPECT_EQ(Slurp(dir.File("log.kml")), "");
}

TEST_F(KmlSaveLogbook, FailuresBeforeAndAfterTheDialog) {
  // Not convertible: refused before anything is asked.
  EXPECT_EQ(SaveLogbookFile(ui, settings, stats, std::string_view("\xFF"), std::nullopt), -1);
  // The byte FF cannot occur in UTF-8 text. A single record shows that the folder is built before
  // the file dialog, which did not open.
  ASSERT_EQ(ui.Records().size(), 1u);
  EXPECT_EQ(ui.Records()[0].text, "Wide character conversion error");
  EXPECT_EQ(ui.Records()[0].caption, "Make GoogleEarth track folder");
  ui.ClearRecords();

  // A cancelled dialog ends quietly.
  EXPECT_EQ(SaveLogbookFile(ui, settings, stats, std::nullopt, std::nullopt), -1);
  EXPECT_TRUE(ui.Boxes().empty());

  EXPECT_EQ(Save(std::string(260, 'n')), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].text, "Too long file name");
  EXPECT_EQ(Errors()[0].caption, "Error opening file");
  ui.ClearRecords();

  EXPECT_EQ(Save("no-such-folder/log.kml"), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].caption, "Error opening new file");
}

// The analysis the unattended writer is given, standing in for the
// statistics and the trip optimiser.
KmlFlightAnalysis FakeAnalysis(int* calls, int tripResult = 0) {
  KmlFlightAnalysis a;
  a.computeStats = [calls](FlightStats& s) {
    // Both callbacks raise the same counter, so one complete run adds 2. The counter is captured
    // by address and must outlive the analysis.
    ++*calls;
    s.totalDistance = 4321.0;
    // Both climb rates exceed what the report prints: they come out as 9999.00 and -9999.00. The
    // distance of 4321 m is shown as 4.32 km.
    s.maxClimb = 12345.0;
    s.minClimb = -20000.0;
  };
  a.optimiseTrip = [calls, tripResult](FlightStats& s) {
    ++*calls;
    // The open trip runs from the first to the last point. With 9 points this gives the indexes 0
    // and 8 that the job test looks for in the file.
    s.trip.open = {0, s.count - 1, 4000.0};
    s.finished = 1;
    return tripResult;
  };
  return a;
}

UnattendedKmlInput Input(int n) {
  UnattendedKmlInput in;
  in.points = LineFlight(n);
  in.pressureAltitude = true;
  return in;
}

TEST(KmlUnattended, WritesTheJobFileWithItsOwnStatistics) {
  TempDir dir;
  Settings settings = Settings::Defaults();
  int calls = 0;
  ScriptedUi ui;
  // The job name has no extension; the writer adds .kml. The final false forbids overwriting,
  // which does not matter here as the folder is new.
  ASSERT_EQ(WriteUnattendedKmlForJob(&ui, settings, Input(9), FakeAnalysis(&calls), dir.File("flight"), false), 0);
  EXPECT_EQ(calls, 2);
  const std::string text = Slurp(dir.File("flight.kml"));
  EXPECT_NE(text.find("<description><![CDATA[2007-08-10\r\n<pre>"), std::string::npos);
  EXPECT_NE(text.find("Max./min. height     1214 / 1200 m\r\n"), std::string::npos);
  EXPECT_NE(text.find("Max/min climb rate   9999.00 / -9999.00 m/s over 60s\r\n"), std::string::npos);
  EXPECT_NE(text.find("Total distance       4.32 km\r\n"), std::string::npos);
  EXPECT_NE(text.find("<FsInfo track_idx=\"0 8\" />"), std::string::npos);
  EXPECT_NE(text.find("<PressureAltitude>"), std::string::npos);
  EXPECT_NE(text.find("instrument=\"unknown\""), std::string::npos);
  // An unsigned flight without a download time gets neither attribute, and a missing instrument
  // name is written as unknown.
  EXPECT_EQ(text.find("hash="), std::string::npos);
  EXPECT_EQ(text.find("downloaded="), std::string::npos);
  // Success is not reported, even though a UI was passed in.
  EXPECT_TRUE(ui.Records().empty());
  const KmlTrackRead r = ReadKmlTrack(nullptr, text, true, KmlHashSalt(settings));
  EXPECT_EQ(r.points.size(), 9u);
  EXPECT_EQ(r.pressureAltitude, 1);
}

TEST(KmlUnattended, SignedOutputChecksValid) {
  TempDir dir;
  Settings settings = Settings::Defaults();
  int calls = 0;
  UnattendedKmlInput in = Input(6);
  in.isSigned = true;
  in.utcTimes = true;
  in.instrument = "Flymaster GpsSD";
  ASSERT_EQ(WriteUnattendedKml(nullptr, settings, in, FakeAnalysis(&calls), dir.File("s.kml"), KmlFileMode::CreateNew),
            0);
  const KmlHashCheck c = CheckKmlFileHash(dir.File("s.kml"), KmlHashSalt(settings));
  EXPECT_EQ(c.status, KmlHashStatus::Valid);
  EXPECT_EQ(KmlHashCheckExitCode(c), 1);
}

TEST(KmlUnattended, ExistingFilesAndFailures) {
  TempDir dir;
  Settings settings = Settings::Defaults();
  int calls = 0;
  ASSERT_EQ(WriteFileNew(dir.File("old.kml"), "keep me"), 0);
  // Each row fails for one reason. Four points are too few while six are enough, and a trip result
  // of -1 is reported as a memory error. The rows after the existing file allow overwriting, so
  // that refusal cannot hide the failure they are about.
  const struct {
    const char* what;
    UnattendedKmlInput input;
    std::string job;
    bool overwrite;
    int tripResult;
    const char* text;
    const char* caption;
  } cases[] = {
      {"too few", Input(4), dir.File("few"), false, 0, "Too few track positions", "Write GoogleEarth file"},
      {"exists", Input(6), dir.File("old"), false, 0, "File already exists", "Write GoogleEarth file"},
      {"long name", Input(6), dir.File(std::string(260, 'x')), true, 0, "File name too long", "Write GoogleEarth file"},
      {"no memory", Input(6), dir.File("nomem"), true, -1, "Memory allocation error", "Analysing track"},
      {"no folder", Input(6), dir.File("missing/x"), true, 0, "File creation error", "Write GoogleEarth file"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    EXPECT_EQ(WriteUnattendedKmlForJob(&ui, settings, c.input, FakeAnalysis(&calls, c.tripResult), c.job,
                                       c.overwrite),
              -1)
        << c.what;
    ASSERT_EQ(ui.Boxes().size(), 1u) << c.what;
    EXPECT_EQ(ui.Boxes()[0].text, c.text) << c.what;
    EXPECT_EQ(ui.Boxes()[0].caption, c.caption) << c.what;
    // Silent runs fail the same way without a word.
    EXPECT_EQ(WriteUnattendedKmlForJob(nullptr, settings, c.input, FakeAnalysis(&calls, c.tripResult), c.job,
                                       c.overwrite),
              -1)
        << c.what;
  }
  // None of the failed runs changed the old file or left another one in the folder.
  EXPECT_EQ(Slurp(dir.File("old.kml")), "keep me");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.kml"});
  // Allowed to overwrite, the job replaces the file.
  EXPECT_EQ(WriteUnattendedKmlForJob(nullptr, settings, Input(6), FakeAnalysis(&calls), dir.File("old"), true), 0);
  EXPECT_NE(Slurp(dir.File("old.kml")).find("<Folder>"), std::string::npos);
}

TEST(KmlDocumentFile, NewOrReplacing) {
  TempDir dir;
  FlightStats s;
  FillStats(s, LineFlight(5));
  const KmlFolderOptions options{"x", 800};
  const std::string path = dir.File("f.kml");
  EXPECT_EQ(WriteKmlDocumentFile(path, s, std::nullopt, std::nullopt, options, KmlFileMode::CreateNew).code, 0);
  // Creating a file that already exists fails and hands the system's error number back to the
  // caller, here EEXIST.
  const KmlFileResult again = WriteKmlDocumentFile(path, s, std::nullopt, std::nullopt, options, KmlFileMode::CreateNew);
  EXPECT_NE(again.code, 0);
  EXPECT_EQ(again.errnum, EEXIST);
  FillStats(s, LineFlight(6));
  EXPECT_EQ(WriteKmlDocumentFile(path, s, std::nullopt, std::nullopt, options, KmlFileMode::Replace).code, 0);
  EXPECT_EQ(ReadKmlTrack(nullptr, Slurp(path), true, "x").points.size(), 6u);
  // C3 starts a two-byte UTF-8 character that is not completed, so the description cannot be
  // converted. The file must keep the 6 points of the previous write, even in replace mode.
  EXPECT_EQ(WriteKmlDocumentFile(path, s, std::string_view("\xC3"), std::nullopt, options, KmlFileMode::Replace).code,
            kKmlFolderBadDescription);
  EXPECT_EQ(ReadKmlTrack(nullptr, Slurp(path), true, "x").points.size(), 6u);
}

}  // namespace
}  // namespace kx
