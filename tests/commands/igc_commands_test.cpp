/*
 * Checks the IGC commands from the typed parameters to the file on disk: normalising fields, the
 * order of the refusals, saving a newly written or a stored raw log, and verifying a file. The
 * save tests queue a file choice and the answers in ScriptedUi, call the command, then compare the
 * file, the recorded dialogs and the settings. An answer has to be queued before the call that
 * asks for it; without one a file dialog counts as cancelled. A successful save sets TrackSaved
 * and remembers the parameters, while a refusal leaves both as they were.
 */
#include "commands/igc_commands.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/files.h"
#include "state/app_state.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using testing::Cal;

// Blanks are accepted around the number and between sign and digits, but not between digits, so "-
// 3" gives -3 and "1 2" is refused. A number too large to hold is not refused here: the long run
// of nines comes back as 1000000000, which the range check of 1 to 35 can then reject.
TEST(IgcParametersCheck, FlightNumberForms) {
  struct Case {
    const char* text;
    long value;  // -999: refused
  } cases[] = {{"1", 1},       {" 35 ", 35},  {"+ 7", 7},    {"- 3", -3},  {"007", 7},   {"\t12\t", 12},
               {"", -999},     {" ", -999},   {"1 2", -999}, {"1a", -999}, {"+", -999},  {"++1", -999},
               {"1.0", -999},  {"0x1", -999}, {"99999999999999999999", 1000000000}};
  for (const auto& c : cases) {
    const auto v = ReadIgcFlightNumber(c.text);
    EXPECT_EQ(v ? *v : -999, c.value) << c.text;
  }
}

// Trimming and joining blanks come before the cut: " AB12 " first becomes "AB12" and then, at
// three bytes, "AB1". Cutting first would have left "AB". The limit counts bytes, so at a limit of
// 2 the two-byte character after the h is dropped whole.
TEST(IgcParametersCheck, FieldsAreNormalisedAsTheDialogReadsThem) {
  EXPECT_EQ(NormalizeIgcField("  Anna \t  Berg  ", 80), "Anna Berg");
  EXPECT_EQ(NormalizeIgcField("\t\t", 80), "");
  EXPECT_EQ(NormalizeIgcField("abcdef", 3), "abc");
  EXPECT_EQ(NormalizeIgcField("h\xC3\xA9llo", 2), "h");  // no half character
  IgcParameters p;
  p.pilot = "  A  B ";
  p.frSerial = " AB12 ";
  p.longName = p.shortName = true;
  const IgcParameters n = NormalizeIgcParameters(p);
  EXPECT_EQ(n.pilot, "A B");
  EXPECT_EQ(n.frSerial, "AB1");
  EXPECT_TRUE(n.longName);
  EXPECT_FALSE(n.shortName) << "the two name forms exclude each other";
}

// The first problem found decides the message, in the order pilot name, flight number, serial
// number. The first two edits break two fields at once to show this.
TEST(IgcParametersCheck, MessagesInTheirOrder) {
  IgcParameters good;
  good.pilot = "Anna";
  good.flightNumber = "3";
  good.frSerial = "AB1";
  EXPECT_EQ(CheckIgcParameters(good), "");
  // Starts from parameters that pass, so the edited fields alone cause the message. Normalising
  // comes first because a field of blanks has to count as missing.
  const auto with = [&](auto edit) {
    IgcParameters p = good;
    edit(p);
    return CheckIgcParameters(NormalizeIgcParameters(p));
  };
  EXPECT_EQ(with([](IgcParameters& p) { p.pilot = "   "; p.flightNumber = ""; }), "Missing pilot name");
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = " "; p.frSerial = ""; }), "Missing flight number");
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = "1x"; }), "Bad flight number input");
  // The range is 1 to 35 inclusive: 0, 36 and -1 are refused and 35 passes.
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = "0"; }), "Flight number out of range");
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = "36"; }), "Flight number out of range");
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = "-1"; }), "Flight number out of range");
  EXPECT_EQ(with([](IgcParameters& p) { p.flightNumber = "35"; }), "");
  EXPECT_EQ(with([](IgcParameters& p) { p.frSerial = ""; }), "Missing FR serial number");
  EXPECT_EQ(with([](IgcParameters& p) { p.frSerial = "AB"; }), "FR serial number string too short");
  EXPECT_EQ(with([](IgcParameters& p) { p.frSerial = "A-1"; }), "FR serial number not alpha-numeric");
  // An inner blank survives normalisation, so "A 1" still has three characters, passes the length
  // check and fails on the blank.
  EXPECT_EQ(with([](IgcParameters& p) { p.frSerial = "A 1"; }), "FR serial number not alpha-numeric");
}

// In IgcSaveMask the bit of value 2 selects the long name and the bit of value 4 the short one.
// The default 5 is 1 + 4, hence short; 7 sets both bits, and the long name wins.
TEST(IgcParametersCheck, StartFromTheSettings) {
  Settings s = Settings::Defaults();
  const IgcParameters d = IgcParametersFromSettings(s);
  EXPECT_EQ(d.pilot, "None");
  EXPECT_EQ(d.flightNumber, "1");
  EXPECT_EQ(d.frSerial, "1");
  EXPECT_FALSE(d.longName);
  EXPECT_TRUE(d.shortName);  // mask 5
  EXPECT_FALSE(d.addEnl);
  s.IgcSaveMask = 7;
  EXPECT_TRUE(IgcParametersFromSettings(s).longName);
  EXPECT_FALSE(IgcParametersFromSettings(s).shortName);
}

class IgcSaveTest : public ::testing::Test {
 protected:
  IgcSaveTest() : state(ui, clock) {
    state.settings.IgcDir = dir.path();
    state.source.GRecordAllowed = 1;
    state.source.DeviceDescription = "Vario SN1";
    // This time comes back in the LXKT line of the written file as 18:00:00, while the track
    // itself starts at 10:00.
    state.source.DownloadTime = Cal(2009, 12, 31, 18);
    points = testing::GridTrack(20, CalendarToTrackTime(Cal(2009, 12, 31, 10)));
    state.track.points = points;
    // The extra blanks are deliberate: both the file and the remembered setting have to show "Anna
    // Berg".
    params.pilot = "  Anna   Berg ";
    params.flightNumber = "1";
    params.frSerial = "AB1";
    params.gliderType = "Wing";
    params.shortName = true;
  }
  // Queues the result of the next file dialog, so it goes before a save that should reach a file.
  // firstFilter tells whether the first file type was picked, which decides if a missing extension
  // is added.
  void Choose(const std::string& path, bool firstFilter = true) { ui.QueueFile(FileDialogResult{path, firstFilter}); }

  testing::ScratchDir dir;
  ScriptedUi ui;
  FixedClock clock{1262300000};
  // Built from ui and clock, so it has to be declared after them: members are constructed in the
  // order of declaration.
  AppState state;
  std::vector<TrackPoint> points;
  IgcParameters params;
};

TEST_F(IgcSaveTest, WritesASignedFileAndRemembersTheValues) {
  params.addEnl = true;
  Choose(dir.File("flight"));
  ASSERT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::Saved);

  const std::string text = testing::ReadText(dir.File("flight.igc"));
  EXPECT_EQ(VerifyIgcSecurity(text, BuiltInIgcSecurityKey()), IgcSecurityCheck::Passed);
  EXPECT_NE(text.find("AXKTAB1 Vario SN1\r\n"), std::string::npos);
  EXPECT_NE(text.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos);
  // Announces one extra field in the B records, ENL, in bytes 36 to 38.
  EXPECT_NE(text.find("I013638ENL\r\n"), std::string::npos);
  EXPECT_NE(text.find("LXKT Downloaded 2009-12-31  18:00:00\r\n"), std::string::npos);
  EXPECT_EQ(ParseIgcText(text).points.size(), points.size());

  const auto records = ui.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].kind, "file");
  // The name spells the date in single characters: 9 for 2009, C for month 12 and V for day 31.
  // Then come X, the serial number AB1 and flight number 1.
  EXPECT_EQ(records[0].text, "9CVXAB11.igc") << "the proposed name";
  EXPECT_EQ(records[0].caption, "Save track log");
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ui.Status(), "20 positions written");
  EXPECT_EQ(ui.Product(), dir.File("flight.igc"));
  EXPECT_EQ(state.source.TrackSaved, 1);
  EXPECT_EQ(state.settings.IgcPilotName, "Anna Berg");
  EXPECT_EQ(state.settings.IgcContestId, "AB1");
  EXPECT_EQ(state.settings.IgcGliderType, "Wing");
  EXPECT_EQ(state.settings.IgcSaveMask, 5);
  EXPECT_EQ(state.settings.IgcAddEnl, 1);
  EXPECT_EQ(state.settings.IgcDir, dir.path());
}

// The extension is added when the first filter is picked and the name has none: "a" becomes
// "a.igc", whereas "b.IGC" and "d.txt" stay as typed and "c" stays bare under another filter. With
// neither name form chosen the dialog opens with an empty name and the mask becomes 1.
TEST_F(IgcSaveTest, NameFormsAndTheExtensionRule) {
  struct Case {
    bool longName, shortName;
    const char* chosen;
    bool firstFilter;
    const char* proposed;
    const char* written;
    int mask;
  } cases[] = {
      {true, false, "a", true, "2009-12-31-XKT-AB1-01.igc", "a.igc", 3},
      {false, true, "b.IGC", true, "9CVXAB11.igc", "b.IGC", 5},
      {false, false, "c", false, "", "c", 1},
      {false, false, "d.txt", true, "", "d.txt", 1},
  };
  for (const auto& c : cases) {
    // Without this, Records()[0] would still be the file dialog of the first row.
    ui.ClearRecords();
    params.longName = c.longName;
    params.shortName = c.shortName;
    Choose(dir.File(c.chosen), c.firstFilter);
    ASSERT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::Saved) << c.chosen;
    EXPECT_EQ(ui.Records()[0].text, c.proposed);
    EXPECT_TRUE(FileExists(dir.File(c.written))) << c.written;
    EXPECT_EQ(state.settings.IgcSaveMask, c.mask);
  }
}

// Cancel at the overwrite question leaves the old text, the pilot name and TrackSaved untouched,
// so the same save can simply be tried again with OK.
TEST_F(IgcSaveTest, AnExistingFileIsReplacedOnlyAfterOk) {
  const std::string path = dir.File("x.igc");
  testing::WriteText(path, "old flight");
  Choose(path);
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::StayOpen);
  EXPECT_EQ(testing::ReadText(path), "old flight");
  EXPECT_TRUE(ui.Saw("File already exists, overwrite ?"));
  EXPECT_EQ(state.settings.IgcPilotName, "None") << "nothing remembered without a file";
  EXPECT_EQ(state.source.TrackSaved, 0);

  Choose(path);
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::Saved);
  EXPECT_EQ(ParseIgcText(testing::ReadText(path)).points.size(), points.size());
}

// The source decides about the signature: with GRecordAllowed at 0 the log is still saved, and one
// box tells the person that the security record was left out.
TEST_F(IgcSaveTest, UnsignedSourceSavesWithoutGRecordAndSaysSo) {
  state.source.GRecordAllowed = 0;
  Choose(dir.File("u.igc"));
  ASSERT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::Saved);
  EXPECT_EQ(VerifyIgcSecurity(testing::ReadText(dir.File("u.igc")), BuiltInIgcSecurityKey()),
            IgcSecurityCheck::NoRecord);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Track log source is not valid for G-record");
  EXPECT_EQ(ui.Boxes()[0].caption, "Security record NOT included");
}

TEST_F(IgcSaveTest, TheOrganisationsKeySigns) {
  std::string reversed;
  // Gives "63,62,...,1,0": each index from 0 to 63 once, with no comma after the last.
  for (int i = 63; i >= 0; --i) reversed += std::to_string(i) + (i ? "," : "");
  state.settings.groups["keys"]["IgcPadByte"] = "9";
  state.settings.groups["keys"]["IgcBitPermutation"] = reversed;
  Choose(dir.File("k.igc"));
  ASSERT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::Saved);
  const std::string text = testing::ReadText(dir.File("k.igc"));
  // Failed rather than NoRecord shows that the file does carry a record, made with a key other
  // than the built-in one. The key read from the settings then has to verify it.
  EXPECT_EQ(VerifyIgcSecurity(text, BuiltInIgcSecurityKey()), IgcSecurityCheck::Failed);
  // Takes whatever reading the key may report, apart from the records of the save.
  ScriptedUi quiet;
  EXPECT_EQ(VerifyIgcSecurity(text, IgcSecurityKeyFromSettings(state.settings, quiet)), IgcSecurityCheck::Passed);
}

// The refusals come from different stages: the parameter check, the file dialog, opening the file
// and the length of its name. None may leave a trace, so TrackSaved and the pilot name are checked
// once at the end, after all of them.
TEST_F(IgcSaveTest, RefusalsKeepTheDialogOpen) {
  // "A!" is both too short and not alpha-numeric. The length is checked first, so that is the
  // message.
  params.frSerial = "A!";
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::StayOpen);
  ASSERT_EQ(ui.Records().size(), 1u) << "no file dialog after a failed check";
  EXPECT_EQ(ui.Records()[0].text, "FR serial number string too short");
  EXPECT_EQ(ui.Records()[0].caption, "Checking IGC parameters");

  params.frSerial = "AB1";
  ui.ClearRecords();
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::StayOpen);  // dialog cancelled
  EXPECT_TRUE(ui.Boxes().empty());

  // The missing folders are not created on the way, so opening the file fails.
  Choose(dir.File("no/such/folder/f.igc"));
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::StayOpen);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error opening file");

  ui.ClearRecords();
  Choose(dir.path() + "/" + std::string(5000, 'n'));
  EXPECT_EQ(SaveIgcLogFile(state, points, params), IgcDialogOutcome::StayOpen);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Too long file name");
  EXPECT_EQ(state.source.TrackSaved, 0);
  EXPECT_EQ(state.settings.IgcPilotName, "None");
}

TEST_F(IgcSaveTest, GuardsBeforeTheDialog) {
  EXPECT_TRUE(CanSaveIgcLog(state));
  state.BusyFlag = 1;
  EXPECT_FALSE(CanSaveIgcLog(state));
  state.BusyFlag = 0;
  state.viewMode = kViewWaypoints;
  EXPECT_FALSE(CanSaveIgcLog(state));
  state.viewMode = kViewTracklog;
  state.track.points.clear();
  EXPECT_FALSE(CanSaveIgcLog(state));
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u) << "an empty track log refuses silently";
  EXPECT_EQ(boxes[0].text, "Busy GPS driver");
  EXPECT_EQ(boxes[1].text, "Incorrect view mode");
  EXPECT_EQ(boxes[1].caption, "Write IGC track log file");

  ui.ClearRecords();
  EXPECT_FALSE(ConfirmIgcPositions(ui, 0));
  EXPECT_TRUE(ui.Saw("No position(s) selected"));
  // No answer is queued, which counts as not agreeing; the same call passes once an OK is queued.
  // Two positions pass without a question.
  EXPECT_FALSE(ConfirmIgcPositions(ui, 1));
  ui.QueueAnswer(kIdOk);
  EXPECT_TRUE(ConfirmIgcPositions(ui, 1));
  EXPECT_TRUE(ui.Saw("Only one position selected, continue ?"));
  EXPECT_TRUE(ConfirmIgcPositions(ui, 2));
}

class RawIgcSaveTest : public IgcSaveTest {
 protected:
  // The buffer is filled by reading real IGC text, because the proposed names are made from its
  // records: FLY and A2c come from the A record and the day from HFDTE311209.
  RawIgcSaveTest() {
    raw = "AFLYA2c Instrument\r\nHFDTE311209\r\nB1000004530500N00630500EA0045000450\r\nGSIGNED\r\n";
    IgcTrackRead r = ReadIgcTrack(raw);
    state.source.rawIgc = std::move(r.raw);
    state.settings.IgcSaveMask = 1;
  }
  std::string raw;
};

// The text is written as it was stored, with its own G line, and not built again from the points.
// The flight number 7 appears as 07 in the long name and as a single 7 in the short one.
TEST_F(RawIgcSaveTest, WritesTheStoredTextUnchanged) {
  RawIgcSaveParameters p;
  p.flightNumber = " 7 ";
  p.longName = true;
  Choose(dir.File("raw"));
  ASSERT_EQ(SaveRawIgcLog(state, p), IgcDialogOutcome::Saved);
  EXPECT_EQ(testing::ReadText(dir.File("raw.igc")), raw);
  EXPECT_EQ(ui.Records()[0].text, "2009-12-31-FLY-A2c-07.igc");
  EXPECT_EQ(state.settings.IgcFlightNo, "7");
  // The long name adds 2 to the mask, so 1 becomes 3. In the second half the short name adds 4 to
  // a mask of 0, which gives 4.
  EXPECT_EQ(state.settings.IgcSaveMask, 3) << "bit 0 stays as it was";
  EXPECT_EQ(state.source.TrackSaved, 1);

  p.longName = false;
  p.shortName = true;
  state.settings.IgcSaveMask = 0;
  Choose(dir.File("raw2.igc"));
  ASSERT_EQ(SaveRawIgcLog(state, p), IgcDialogOutcome::Saved);
  EXPECT_EQ(ui.Records().back().text, "9CVXA2c7.igc");
  EXPECT_EQ(state.settings.IgcSaveMask, 4);
  EXPECT_EQ(RawIgcSaveParametersFromSettings(state.settings).shortName, true);
}

// The number is cut to seven characters before it is checked. "12345 x" is exactly seven long, so
// its x is still seen; "1234567 8" is read as 1234567, and "0000035x" as 35, which is in range.
TEST_F(RawIgcSaveTest, ChecksAndRefusals) {
  struct Case {
    const char* flight;
    const char* message;
  } cases[] = {{"", "Missing flight number"},
               {"x", "Bad flight number input"},
               {"36", "Flight number out of range"},
               {"12345 x", "Bad flight number input"},
               {"1234567 8", "Flight number out of range"},  // read as its first 7 characters
               {"0000035x", ""}};
  for (const auto& c : cases) {
    RawIgcSaveParameters p;
    p.flightNumber = c.flight;
    EXPECT_EQ(CheckRawIgcParameters(p), c.message) << c.flight;
  }

  RawIgcSaveParameters p;
  p.flightNumber = "0";
  EXPECT_EQ(SaveRawIgcLog(state, p), IgcDialogOutcome::StayOpen);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "IGC file parameter check");

  ui.ClearRecords();
  EXPECT_TRUE(CanSaveRawIgcLog(state));
  state.source.rawIgc.clear();
  EXPECT_FALSE(CanSaveRawIgcLog(state));
  // A valid number, so the refusal has to come from the empty buffer. CanSaveRawIgcLog and
  // SaveRawIgcLog add one box each, which makes two.
  p.flightNumber = "1";
  EXPECT_EQ(SaveRawIgcLog(state, p), IgcDialogOutcome::StayOpen);
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].text, "No raw IGC log stored");
  EXPECT_EQ(ui.Boxes()[0].caption, "Save IGC log");
  EXPECT_EQ(state.source.TrackSaved, 0);
}

TEST_F(IgcSaveTest, VerifyCommandReportsEachResult) {
  IgcWriteOptions o;
  o.gRecordAllowed = 1;
  o.wantG = true;
  const std::string good = WriteIgcText(points, o);
  std::string bad = good;
  // The B of the first fix sits two bytes after the start of the match, so this changes the ninth
  // byte of the record, a latitude digit. Flipping the lowest bit gives another digit, as 0 and 1
  // swap, so the record stays well formed but no longer fits the signature.
  bad[bad.find("\r\nB") + 10] ^= 1;
  // Cuts the text just before its last G, which keeps the fixes and leaves no security record to
  // find.
  const std::string none = good.substr(0, good.rfind("G"));
  testing::WriteText(dir.File("good.igc"), good);
  testing::WriteText(dir.File("bad.igc"), bad);
  testing::WriteText(dir.File("none.igc"), none);
  testing::WriteText(dir.File("empty.igc"), "");
  struct Case {
    const char* file;
    const char* kind;
    const char* text;
    const char* caption;
  } cases[] = {
      {"good.igc", "info", "Security check PASSED", "Security check"},
      {"bad.igc", "error", "Security check FAILED", "Security check"},
      {"none.igc", "info", "No security record", "Security check"},
      {"empty.igc", "error", "File is empty", "Reading track log file"},
      {"missing.igc", "error", nullptr, "Error opening track log file"},
  };
  const std::vector<TrackPoint> before = state.track.points;
  for (const auto& c : cases) {
    ui.ClearRecords();
    Choose(dir.File(c.file));
    VerifyIgcLogFile(state);
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.file;
    EXPECT_EQ(boxes[0].kind, c.kind) << c.file;
    // A null text skips this comparison, so for the missing file just the kind and the caption are
    // checked.
    if (c.text) {
      EXPECT_EQ(boxes[0].text, c.text);
    }
    EXPECT_EQ(boxes[0].caption, c.caption);
  }
  EXPECT_EQ(state.track.points.size(), before.size());
  ui.ClearRecords();
  // No file is queued: a cancelled dialog gives an empty result and shows no box.
  EXPECT_FALSE(VerifyIgcLogFile(state).has_value());
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
}  // namespace kx
