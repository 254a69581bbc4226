/*
 * Writes signed IGC tracks and KML logbooks with the program's own writers, alters them at a
 * chosen spot and checks what the verifier says about the result. The helpers build the text in
 * memory, and the fixtures put it into a temporary folder because verification works on paths. The
 * tests go from the inside out: first the verdict for one file, with its exact text, then the
 * command run in this process, then kestrix-cli as a child process. The --verify tests derive
 * their expected lines from the same verdict functions, under keys read from settings inside the
 * temporary folder.
 */
#include "automation/verify_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "automation/child_process.h"
#include "automation/cli.h"
#include "core/files.h"
#include "support/captured_streams.h"
#include "track_files/igc_writer.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_test_support.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

using automation_test::Child;

using automation_test::kCli;
constexpr char kInstrument[] = "COMPEO+ SN1234567 SW1.25";
// 2007-08-10 12:30:00 UTC, two and a half hours after the first fix.
constexpr TrackTime kDownloaded = kmltest::kAugust10 + 9000;

// A null key leaves the writer with the built-in key, so the default result verifies under
// BuiltInKeys(). With wantG false the same track is written without its security record. The
// instrument text, serial and download time set here come back in the expected verdict, so a
// change to one of them has to be made in validIgc as well.
std::string SignedIgc(const IgcSecurityKey* key = nullptr, bool wantG = true) {
  IgcWriteOptions o;
  o.gRecordAllowed = 1;
  o.wantG = wantG;
  o.pilot = "Anna Berg";
  o.instrumentText = kInstrument;
  o.frSerial = "AB1";
  o.downloaded = TrackTimeToCalendar(kDownloaded);
  o.key = key;
  return WriteIgcText(kmltest::LineFlight(40), o);
}

// Only the first match is replaced. A pattern that is not found is reported as a test failure,
// because the text would otherwise go back unaltered and the case would examine an undamaged file.
// EXPECT is used since the fatal ASSERT macros need a function that returns void.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One digit of the latitude of the third fix.
std::string WithFixEdited(std::string igc) {
  std::size_t at = 0;
  // Each search begins one character past the last hit, so three rounds stop at the third line
  // that starts with B.
  for (int i = 0; i < 3; ++i) at = igc.find("\r\nB", at + 1);
  // From the line break: 2 skips CR and LF, 1 the letter B, 6 the time HHMMSS, and 4 the degrees
  // and whole minutes of the latitude. That lands on the first decimal of the minutes.
  char& digit = igc[at + 2 + 1 + 6 + 4];
  // The new character is still a digit, 9 turning into 8 and 4 into 5, so the record stays well
  // formed and only the signature can give the edit away.
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
  return igc;
}

// A recorder's own file: another maker's code and its G records, which are
// not ours to check.
constexpr char kRecorderIgc[] =
    "AXSR0F1 SKYREC 2.0\r\n"
    "HFDTE150619\r\n"
    "HFPLTPILOTINCHARGE: Anna Berg\r\n"
    "B1000004654000N00824000EA0100001050\r\n"
    "B1000104654060N00824060EA0100201052\r\n"
    "G3F1A9C0D2E7B45816A0C3D9E2F1B7A64\r\n"
    "G0D2E7B45816A0C3D9E2F1B7A643F1A9C\r\n";

// The shift is in seconds: 86400 moves the whole flight one day on, from 2007-08-10 to 2007-08-11,
// while the spacing of the points stays the same.
std::vector<TrackPoint> Flight(int n, TrackTime shift) {
  std::vector<TrackPoint> points = kmltest::LineFlight(n);
  for (TrackPoint& p : points) p.time += shift;
  return points;
}

// A download stamp of -1 means none, and the verdict then leaves the download time out. Without an
// instrument the verdict names it "unknown". An unsigned folder still takes a salt argument, but
// it ends up without a hash.
std::string Folder(const std::vector<TrackPoint>& points, bool isSigned, std::int32_t downloaded,
                   std::optional<std::string_view> instrument, std::string_view salt) {
  FlightStats stats;
  kmltest::FillStats(stats, points);
  stats.isSigned = isSigned ? 1 : 0;
  stats.utcTimes = 1;
  stats.pressureAltitude = 1;
  stats.downloadStamp = downloaded;
  std::string folder;
  EXPECT_EQ(WriteKmlTrackFolder(folder, stats, "a flight", instrument, KmlFolderOptions{std::string(salt), 800}), 0);
  return folder;
}

// Head and tail are needed around the folders for the document to parse. The broken.kml case cuts
// exactly the tail off again and gets a nesting error.
std::string Logbook(const std::vector<std::string>& folders) {
  std::string doc(kKmlDocumentHead);
  for (const std::string& f : folders) doc += f;
  return doc + std::string(kKmlDocumentTail);
}

// Two flights as a logbook holds them: one downloaded from the instrument
// on the day, one signed without download stamp or instrument text.
std::string TwoFlightLogbook(std::string_view salt) {
  return Logbook({Folder(Flight(40, 0), true, static_cast<std::int32_t>(kDownloaded), kInstrument, salt),
                  Folder(Flight(25, 86400), true, -1, std::nullopt, salt)});
}

// A digit of a coordinate of the track of flight `which` (from 0), or the
// track's coordinates list opened with `prefix`. The trip results before the
// track carry coordinates of their own, which no hash covers.
std::string WithTrackEdited(std::string kml, int which, const std::string& prefix = "") {
  // The name marks where a flight's track begins, once for each folder, so stepping through its
  // occurrences counts the flights. Here `which` starts at 0 while verdicts number folders from 1:
  // `which` 1 is reported as #2.
  std::size_t track = kml.find("<name>Tracklog</name>");
  for (int i = 0; i < which; ++i) track = kml.find("<name>Tracklog</name>", track + 1);
  // The position is just behind the tag and its line break, so a prefix joins the first
  // coordinate. With "x" the number can no longer be parsed, which gives a different verdict from
  // a hash that does not match.
  const auto list = kml.find("<coordinates>\r\n", track) + std::string("<coordinates>\r\n").size();
  if (!prefix.empty()) return kml.insert(list, prefix);
  const auto at = kml.find("8.40", list);
  EXPECT_NE(at, std::string::npos);
  // The match ends in 0, so 8.40 becomes 8.49. The coordinate remains a valid number and the file
  // still parses, which leaves the hash as the only thing that can fail.
  kml[at + 3] = kml[at + 3] == '9' ? '8' : '9';
  return kml;
}

VerifyKeys BuiltInKeys() { return VerifyKeys{BuiltInIgcSecurityKey(), DefaultKmlHashSalt()}; }

// A key of an organisation: another pad byte, the bits in reverse order.
IgcSecurityKey OrganisationKey() {
  IgcSecurityKey key;
  key.padByte = 0x5A;
  // Entry 0 gets 63 and entry 63 gets 0. Each value from 0 to 63 occurs once, so this is a true
  // permutation of the 64 bits.
  for (int i = 0; i < 64; ++i) key.permutation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(63 - i);
  return key;
}
// Gives the comma-separated form that the settings file takes, here "63,62," and so on down to
// "0". The entries are bytes, and std::to_string writes them as numbers where appending them
// directly would add characters.
std::string PermutationText(const IgcSecurityKey& key) {
  std::string s;
  for (const auto b : key.permutation) s += (s.empty() ? "" : ",") + std::to_string(b);
  return s;
}
constexpr char kOrganisationSalt[] = "our-logbook-salt!";

const std::string kNotCovered = "; the pilot, glider and site header lines are not covered";
const std::string kKmlNotCovered = "; pilot ids, names, descriptions and statistics are not covered";
// Shared by the --verify cases and the /CHKKML cases, so both ways of checking are held to the
// same wording.
const std::string kChanged =
    "the hash does not match: changed since it was written (or written with another salt)";

class VerifyFiles : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    EXPECT_EQ(WriteFileNew(path, text), 0);
    return path;
  }
  test::TempFolder dir;
};

// Every kind of file a scorer may be handed, and the one line it gets.
TEST_F(VerifyFiles, OneLinePerFileSaysWhatIsProvenOrWhyNot) {
  const std::string igc = SignedIgc();
  const std::string kml = TwoFlightLogbook(DefaultKmlHashSalt());
  const std::string salt = DefaultKmlHashSalt();
  const std::string validIgc = "unchanged since Kestrix " + std::string(KESTRIX_VERSION) +
                               " wrote it: 40 fixes of 2007-08-10, instrument text \"" + kInstrument +
                               "\", FR serial AB1, downloaded 2007-08-10 12:30:00 UTC" + kNotCovered;
  // Each row writes its file while the table is being built and pairs it with the full verdict
  // text. In the zero.kml row the length 17 is given explicitly, since a string made from the bare
  // literal would end at the zero byte: 6 for the opening tag, 4 for the altered name, 7 for the
  // closing tag.
  const struct {
    std::string path;
    VerifyStatus status;
    std::string detail;
  } cases[] = {
      {Put("signed.igc", igc), VerifyStatus::Valid, validIgc},
      // The record leaves the HO lines out on purpose.
      {Put("pilot-corrected.igc", Replaced(igc, "HOPLTPILOT: Anna Berg", "HOPLTPILOT: Anna Berg-Holm")),
       VerifyStatus::Valid, validIgc},
      {Put("fix-edited.igc", WithFixEdited(igc)), VerifyStatus::NotValid,
       "changed since it was signed (or signed with another key)"},
      {Put("trailer-edited.igc", Replaced(igc, "LXKT Downloaded 2007-08-10", "LXKT Downloaded 2007-08-11")),
       VerifyStatus::NotValid, "changed since it was signed (or signed with another key)"},
      {Put("lf-only.igc", [&] {
         // Dropping the carriage returns changes no visible text, yet the signature no longer
         // matches: line ends count as signed content.
         std::string t;
         for (const char c : igc) if (c != '\r') t += c;
         return t;
       }()),
       VerifyStatus::NotValid, "changed since it was signed (or signed with another key)"},
      {Put("other-key.igc", [] {
         const IgcSecurityKey key = OrganisationKey();
         return SignedIgc(&key);
       }()),
       VerifyStatus::NotValid, "changed since it was signed (or signed with another key)"},
      {Put("no-g.igc", SignedIgc(nullptr, false)), VerifyStatus::NotValid,
       "no security record (Kestrix signs only tracks saved straight from an instrument download)"},
      {Put("recorder.igc", kRecorderIgc), VerifyStatus::NotValid,
       "no security record of this program (the A record names the recorder maker \"XSR\"; that maker's verify "
       "program checks its own)"},
      {Put("empty.igc", ""), VerifyStatus::NotValid, "the file is empty"},
      {Put("text.igc", "shopping list\n"), VerifyStatus::NotValid, "not a readable IGC file: No A-record found"},
      {Put("logbook.kml", kml), VerifyStatus::Valid,
       "unchanged since Kestrix wrote it: 2 flight folders: #1 40 positions from 2007-08-10T10:00:00Z, "
       "instrument text \"" + std::string(kInstrument) + "\", downloaded 2007-08-10T12:30:00Z; "
       "#2 25 positions from 2007-08-11T10:00:00Z, instrument text \"unknown\"" + kKmlNotCovered},
      {Put("one-flight.kml", Logbook({Folder(Flight(40, 0), true, -1, kInstrument, salt)})), VerifyStatus::Valid,
       "unchanged since Kestrix wrote it: 1 flight folder, 40 positions from 2007-08-10T10:00:00Z, "
       "instrument text \"" + std::string(kInstrument) + "\"" + kKmlNotCovered},
      // The second flight is checked as well, not only the first one.
      {Put("edited.kml", WithTrackEdited(kml, 1)), VerifyStatus::NotValid, "flight folder #2: " + kChanged},
      {Put("appended-unsigned.kml",
           Logbook({Folder(Flight(40, 0), true, -1, kInstrument, salt), Folder(Flight(30, 86400), false, -1,
                                                                               std::nullopt, salt)})),
       VerifyStatus::NotValid, "flight folder #2: not signed (no hash)"},
      // More flights than a track choice lists: the last one is checked too.
      {Put("long-logbook.kml", [&] {
         std::vector<std::string> folders;
         // The flights lie one day apart, 51 in all. Index 50 below is the last of them, hence #51
         // in the verdict.
         for (int i = 0; i < 51; ++i) folders.push_back(Folder(Flight(5, 86400 * i), true, -1, kInstrument, salt));
         return WithTrackEdited(Logbook(folders), 50);
       }()),
       VerifyStatus::NotValid, "flight folder #51: " + kChanged},
      {Put("other-salt.kml", Logbook({Folder(Flight(40, 0), true, -1, kInstrument, kOrganisationSalt)})),
       VerifyStatus::NotValid, "flight folder #1: " + kChanged},
      {Put("broken.kml", kml.substr(0, kml.size() - std::string(kKmlDocumentTail).size())), VerifyStatus::NotValid,
       "not a readable logbook KML file: Nesting level not zero at end-of-file"},
      {Put("bad-coordinates.kml", WithTrackEdited(kml, 0, "x")), VerifyStatus::NotValid,
       "flight folder #1: Bad <coordinates> data"},
      {std::string(KESTRIX_SOURCE_DIR) + "/tests/data/kml/waypoints.kml", VerifyStatus::NotValid,
       "not a logbook KML file: No track log found"},
      {Put("zero.kml", Replaced(kml, "<name>Trip</name>", std::string("<name>Tr\0p</name>", 17))),
       VerifyStatus::NotValid, "not a readable logbook KML file: the file holds a zero byte"},
      // Another name: what the file holds decides.
      {Put("flight.txt", igc), VerifyStatus::Valid, validIgc},
      {Put("FLIGHT.IGC", igc), VerifyStatus::Valid, validIgc},
      {Put("notes.txt", "shopping list\n"), VerifyStatus::NotValid, "not a track file (neither IGC nor logbook KML)"},
      {dir / "missing.igc", VerifyStatus::Unreadable, "No such file or directory"},
      {dir.Path(), VerifyStatus::Unreadable, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const VerifyVerdict v = VerifyTrackFile(c.path, BuiltInKeys());
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.detail, c.detail);
  }
  // The verdict is never a half line: each one names its file.
  EXPECT_EQ(VerifyLine("a.igc", {VerifyStatus::Valid, "x"}), "a.igc: valid (x)");
  EXPECT_EQ(VerifyLine("a.igc", {VerifyStatus::NotValid, "x"}), "a.igc: NOT valid: x");
  EXPECT_EQ(VerifyLine("a.igc", {VerifyStatus::Unreadable, "x"}), "a.igc: cannot be read: x");
}

struct Outcome {
  // No case expects -1, so an outcome that was never filled in cannot pass for a real exit code.
  int code = -1;
  std::string out, err;
};

class VerifyCommand : public VerifyFiles {
 protected:
  // The settings path lies in the temporary folder and nothing is written there yet, so runs use
  // the built-in keys whatever the user's own settings hold. A test changes the keys by writing
  // that file.
  void SetUp() override {
    env.settings = SettingsPaths{dir / "config/kestrix/settings.ini", {}};
    signedIgc = Put("signed.igc", SignedIgc());
    editedIgc = Put("edited.igc", WithFixEdited(SignedIgc()));
    logbook = Put("logbook.kml", TwoFlightLogbook(DefaultKmlHashSalt()));
  }
  // Settings are looked up anew on every run, which lets one test write the settings file between
  // two calls and see the new keys take effect.
  Outcome Run(const std::vector<std::string>& paths) {
    test::CapturedStreams s;
    Outcome r;
    r.code = RunVerifyCommand(paths, s.out(), s.err(), env);
    r.out = s.Out();
    r.err = s.Err();
    return r;
  }
  // Builds the expected output line from the verdict functions themselves. Files signed with other
  // keys need those keys passed in, as the default is the built-in pair.
  static std::string Line(const std::string& path, const VerifyKeys& keys = BuiltInKeys()) {
    return VerifyLine(path, VerifyTrackFile(path, keys)) + "\n";
  }

  VerifyCommandEnv env;
  std::string signedIgc, editedIgc, logbook;
};

// The exit code is the worst of the files; every file still gets its line,
// in the order given.
TEST_F(VerifyCommand, ExitCodeIsTheWorstOfTheFiles) {
  const std::string missing = dir / "missing.kml";
  // Valid counts 0, not valid 1 and unreadable 2. The unreadable file stands first in one row and
  // last in another, so a command that returned the code of its last file would fail here.
  const struct {
    std::vector<std::string> paths;
    int code;
  } cases[] = {
      {{signedIgc}, 0},
      {{signedIgc, logbook}, 0},
      {{signedIgc, editedIgc, logbook}, 1},
      {{missing, signedIgc}, 2},
      {{editedIgc, missing}, 2},
  };
  for (const auto& c : cases) {
    std::string expected;
    for (const std::string& p : c.paths) expected += Line(p);
    SCOPED_TRACE(expected);
    const Outcome r = Run(c.paths);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
  // The expected lines above come from the code under test, so this one is compared with a
  // literal.
  EXPECT_EQ(Line(missing), missing + ": cannot be read: No such file or directory\n");

  // No file, an unknown option and an empty name are all refused as a whole. Even the good file
  // after --json gets no line, and standard output stays empty for a program that reads it.
  for (const std::vector<std::string>& refused : {std::vector<std::string>{}, {"--json", signedIgc}, {""}}) {
    const Outcome r = Run(refused);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrix-cli: usage: kestrix-cli --verify FILE...\n");
  }
}

// The keys are the ones the rest of the program signs with: an
// organisation's [keys] make its own files valid and the built-in ones not.
TEST_F(VerifyCommand, KeysComeFromTheSettings) {
  const IgcSecurityKey key = OrganisationKey();
  const std::string ownIgc = Put("own.igc", SignedIgc(&key));
  const std::string ownKml = Put("own.kml", TwoFlightLogbook(kOrganisationSalt));

  // Without a settings file the organisation's files fail and the built-in ones pass. The same
  // files are judged the other way round once the settings are written.
  EXPECT_EQ(Run({ownIgc}).code, 1);
  EXPECT_EQ(Run({ownKml}).code, 1);
  EXPECT_EQ(Run({signedIgc, logbook}).code, 0);

  test::WriteText(dir / "config/kestrix/settings.ini",
                  "[keys]\nIgcPadByte=" + std::to_string(key.padByte) + "\nIgcBitPermutation=" + PermutationText(key) +
                      "\nKmlHashSalt=" + kOrganisationSalt + "\n");
  // Signed with the organisation's salt and then altered, so its failure comes from the edit and
  // not from a wrong key.
  const std::string ownEdited = Put("own-edited.kml", WithTrackEdited(TwoFlightLogbook(kOrganisationSalt), 0));
  const VerifyKeys organisation{key, kOrganisationSalt};
  const Outcome own = Run({ownIgc, ownKml, ownEdited});
  EXPECT_EQ(own.code, 1);
  EXPECT_EQ(own.out, Line(ownIgc, organisation) + Line(ownKml, organisation) + Line(ownEdited, organisation));
  EXPECT_NE(own.out.find(ownIgc + ": valid ("), std::string::npos) << own.out;
  EXPECT_NE(own.out.find(ownKml + ": valid ("), std::string::npos) << own.out;
  EXPECT_NE(own.out.find(ownEdited + ": NOT valid: flight folder #1: "), std::string::npos) << own.out;
  EXPECT_EQ(own.err, "");
  // The keys in use are never printed.
  EXPECT_EQ(own.out.find(kOrganisationSalt), std::string::npos);
  EXPECT_EQ(own.out.find(PermutationText(key)), std::string::npos);
  // Configured keys replace the built-in ones and are not tried beside them.
  EXPECT_EQ(Run({signedIgc}).code, 1);
  EXPECT_EQ(Run({logbook}).code, 1);

  // A broken value is refused aloud and the built-in one is used instead.
  test::WriteText(dir / "config/kestrix/settings.ini", "[keys]\nIgcPadByte=300\n");
  // 300 does not fit into a byte. The file signed with the built-in key passes again, which shows
  // the fallback, and the message names the setting without its value.
  const Outcome broken = Run({signedIgc});
  EXPECT_EQ(broken.code, 0);
  EXPECT_NE(broken.err.find("Invalid IgcPadByte"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.err.find("300"), std::string::npos) << "the value is never repeated";
}

// The program itself, as a scorer runs it over submitted files.
TEST_F(VerifyCommand, KestrixCliRunsItAndDocumentsIt) {
  // Checked ahead of the skip below, so the help text is covered even where the binary has not
  // been built.
  EXPECT_NE(CliHelpText().find("--verify FILE..."), std::string::npos);
  if (access(kCli.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrix-cli not built";
  // The child looks for its settings under this folder instead of the user's own configuration.
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir / "config"};
  const std::string missing = dir / "missing.igc";
  const struct {
    std::vector<std::string> paths;
    int code;
  } cases[] = {
      {{signedIgc, logbook}, 0},
      {{signedIgc, editedIgc}, 1},
      {{editedIgc, missing, logbook}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--verify"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    Child cli(kCli, args, env);
    ASSERT_TRUE(cli.Started());
    for (const std::string& p : c.paths) {
      std::string expected = Line(p);
      // Line() ends in a newline, which ReadOutLine() does not return.
      expected.pop_back();
      EXPECT_EQ(cli.ReadOutLine(), expected);
    }
    EXPECT_EQ(cli.Wait(), c.code);
    EXPECT_EQ(cli.ReadErr(), "");
  }
  Child usage(kCli, {"--verify"}, env);
  EXPECT_EQ(usage.Wait(), 2);
  EXPECT_EQ(usage.ReadErr(), "kestrix-cli: usage: kestrix-cli --verify FILE...\n");
}

// /CHKKML keeps its exit codes for controlling programs and tells a person
// what they mean on standard error.
TEST_F(VerifyCommand, CheckKmlPrintsItsVerdictBesideItsExitCode) {
  if (access(kCli.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrix-cli not built";
  const std::string salt = DefaultKmlHashSalt();
  const std::string edited = Put("edited.kml", WithTrackEdited(TwoFlightLogbook(salt), 1));
  const std::string firstEdited = Put("first-edited.kml", WithTrackEdited(TwoFlightLogbook(salt), 0));
  const std::string unsigned_ = Put("unsigned.kml", Logbook({Folder(Flight(30, 0), false, -1, std::nullopt, salt)}));
  const std::string empty = Put("empty.kml", "");
  const std::string missing = dir / "missing.kml";
  // The codes run opposite to those of --verify: 1 means the hash is valid, and 0 covers
  // everything else, including a file that cannot be read.
  const struct {
    std::string path;
    int code;
    std::string verdict;
  } cases[] = {
      {logbook, 1, "hash valid"},
      // The check reads the first flight only, as it always has.
      {edited, 1, "hash valid"},
      {firstEdited, 0, "hash NOT valid: " + kChanged},
      {unsigned_, 0, "hash NOT valid: not signed (no hash)"},
      {empty, 0, "hash NOT valid: File is empty"},
      {missing, 0, "cannot be read: No such file or directory"},
  };
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir / "config"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Child cli(kCli, {"/CHKKML=" + c.path}, env);
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.Wait(), c.code);
    const std::string err = cli.ReadErr();
    // The verdict has to be a line of its own, which is why both line breaks are part of the
    // search. Other output may surround it.
    EXPECT_NE(err.find("\nCHKKML " + c.path + ": " + c.verdict + "\n"), std::string::npos) << err;
  }
  // A hidden run stays silent, as WIN=0 promises.
  Child hidden(kCli, {"/WIN=0", "/CHKKML=" + logbook}, env);
  // Only the text is suppressed. The exit code still reports the valid hash as 1.
  EXPECT_EQ(hidden.Wait(), 1);
  EXPECT_EQ(hidden.ReadErr(), "");
}

}  // namespace
}  // namespace kx
