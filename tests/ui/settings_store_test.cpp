/*
 * Runs SettingsStore on real files in a temporary folder and checks both the loaded values and the
 * exact bytes left on disk. A typical test writes an ini text, loads it, changes some members,
 * stores them, and reads the file back as text or through a second store. Load comes before Store
 * in each of them, because Store works from the difference to what was loaded or last stored. The
 * fixture holds the paths, and two tests change them before a store is made. The last test leaves
 * the store aside and checks how the paths follow from the environment.
 */
#include "ui/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <optional>

#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

using test::FolderEntries;
using test::ReadText;
using test::TempFolder;
using test::WriteText;

// A name that is not in the table is a mistake in the test itself, so it stops the whole run
// instead of returning something to compare.
const SettingRow& Row(std::string_view name) {
  for (const auto& row : SettingsTable())
    if (name == row.name) return row;
  std::abort();
}

// A row holds two pointers to members, and isText tells which of them applies. Numbers come back
// in decimal, so both kinds can be compared as text.
std::string ValueText(const Settings& s, const SettingRow& row) {
  return row.isText ? s.*row.text : std::to_string(s.*row.number);
}

// Compares the rows of the table only; the other groups in Settings::groups are left to the tests
// that use them.
void ExpectSameValues(const Settings& got, const Settings& want) {
  for (const auto& row : SettingsTable()) EXPECT_EQ(ValueText(got, row), ValueText(want, row)) << row.name;
}

// The entries of the [settings] group as written, in file order.
std::vector<std::string> SettingsEntryNames(const std::string& text) {
  std::vector<std::string> names;
  bool in = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Any line that starts with a bracket ends or begins the group. The header must be exactly
    // "[settings]" here, which is stricter than the store, since that also reads "[ settings ]".
    if (!line.empty() && line[0] == '[') {
      in = line == "[settings]";
    } else if (in && line.find('=') != std::string::npos) {
      // The name is everything before the first '=', with its spaces, so that the list shows the
      // file as written. A commented-out entry would be listed too.
      names.push_back(line.substr(0, line.find('=')));
    }
  }
  return names;
}

// A file replaced by a new one gets another inode, so an equal number before and after shows that
// no new file took its place. For a missing file the zeroed struct gives 0.
ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Built anew at each call, so a test that assigns userFile or profile1 first gets a store on the
  // new path.
  SettingsPaths Paths() const { return {userFile, {profile1, profile2}}; }

  // Loads the user's file with a store of its own, as the next run would.
  Settings Reload() {
    // Uses its own ScriptedUi, so the boxes a test has counted in ui stay as they are, and any
    // message while loading fails the test.
    SettingsStore store(Paths());
    Settings s;
    ScriptedUi quiet;
    EXPECT_EQ(store.Load(s, quiet), 0);
    EXPECT_TRUE(quiet.Boxes().empty());
    return s;
  }

  TempFolder tmp;
  // The paths are initialised from tmp and must therefore stay below it, as members are set up in
  // the order of their declaration.
  std::string userFile = tmp / "home/.config/kestrix/settings.ini";
  std::string profile1 = tmp / "etc1/kestrix/settings.ini";
  std::string profile2 = tmp / "etc2/kestrix/settings.ini";
  ScriptedUi ui;
};

TEST_F(SettingsStoreTest, FirstRunWithoutProfileUsesDefaultsAndWritesAll68) {
  SettingsStore store(Paths());
  Settings s;
  // A value from before the load shows that Load resets every member, not just those it finds in a
  // file.
  s.IgcPilotName = "left over";
  ASSERT_EQ(store.Load(s, ui), 0);
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_TRUE(store.Persistent());
  EXPECT_TRUE(store.CreatedThisRun());
  ExpectSameValues(s, store.BuiltInDefaults());

  // The folder exists (private) at once, so a failure would show at start;
  // the file itself only once something is stored.
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "home/.config/kestrix").c_str(), &st), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(userFile));

  ASSERT_EQ(store.Store(s), 0);
  const std::string first = ReadText(userFile);
  std::vector<std::string> all;
  for (const auto& row : SettingsTable()) all.push_back(row.name);
  // Compares names and order at once: a new file lists the rows in the order of the table.
  EXPECT_EQ(SettingsEntryNames(first), all);
  ASSERT_EQ(::stat(userFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectSameValues(Reload(), s);

  // Later stores of the same run write only what changed since.
  s.CtrSegError = 25;
  ASSERT_EQ(store.Store(s), 0);
  std::string expected = first;
  // The line break is part of the search, so that only a complete value of 10 is found and not the
  // start of a longer number.
  const auto at = expected.find("CtrSegError=10\n");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, std::strlen("CtrSegError=10"), "CtrSegError=25");
  EXPECT_EQ(ReadText(userFile), expected);
}

TEST_F(SettingsStoreTest, FirstRunTakesDefaultProfileValueByValue) {
  WriteText(profile1,
            "[settings]\n"
            "IgcPilotName=Anna\n"
            "TrackGapTime=900\n"
            "LogFilter=on\n");  // unreadable: the next profile folder decides
  // Each value is looked up on its own: Anna from the first file wins over Bob, LogFilter falls
  // through to the 0 here, and CompDir is found only in this file. The [ports] group is not taken
  // over.
  WriteText(profile2,
            "[settings]\n"
            "IgcPilotName=Bob\n"
            "LogFilter=0\n"
            "CompDir=/srv/competition\n"
            "[ports]\n"
            "COM9=/dev/ttyS9\n");
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  EXPECT_TRUE(store.CreatedThisRun());
  Settings want = store.BuiltInDefaults();
  want.IgcPilotName = "Anna";
  want.TrackGapTime = 900;
  want.LogFilter = 0;
  want.CompDir = "/srv/competition";
  ExpectSameValues(s, want);
  EXPECT_TRUE(s.groups.empty());  // only the 68 values come from the profile

  // Nothing changed in this run, yet the new file gets every value.
  ASSERT_EQ(store.Store(s), 0);
  // Values taken from a profile must be written as well, or a later change of the profile would be
  // lost on this user, whose file by then exists and keeps profiles from being read.
  EXPECT_EQ(SettingsEntryNames(ReadText(userFile)).size(), 68u);
  ExpectSameValues(Reload(), want);
}

TEST_F(SettingsStoreTest, ProfileIsNotReadForAnExistingUserFile) {
  WriteText(profile1, "[settings]\nIgcPilotName=Anna\nPort=9\n");
  WriteText(userFile, "[settings]\nPort=3\n");
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  EXPECT_FALSE(store.CreatedThisRun());
  EXPECT_EQ(s.Port, 3);
  // The user's file has no pilot name, and the gap is filled from the built-in defaults, not with
  // Anna from the profile.
  EXPECT_EQ(s.IgcPilotName, store.BuiltInDefaults().IgcPilotName);
}

// Only the changed value lines change; a hand-edited file keeps its
// comments, spacing, blank lines, line ends and other groups.
TEST_F(SettingsStoreTest, OnlyChangedValuesAreWritten) {
  struct Case {
    const char* eol;
    bool finalEol;
  } cases[] = {{"\n", true}, {"\r\n", true}, {"\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.eol == std::string("\n") ? "LF" : "CRLF") + (c.finalEol ? "" : " no final"));
    // Puts the line end after each line but, with finalEol false, not after the last, so the same
    // lines can be used for the input and the expected file.
    auto join = [&](std::vector<std::string> lines) {
      std::string t;
      for (std::size_t i = 0; i < lines.size(); ++i)
        t += lines[i] + (i + 1 < lines.size() || c.finalEol ? c.eol : "");
      return t;
    };
    WriteText(userFile, join({"; Kestrix settings, edited by hand", "[settings]", "  IgcSite =  Bassano  ",
                              "TrackGapTime=1200", "# pilot", "IgcPilotName = Anna Muster", "IgcClass=Sport", "",
                              "[ports]", "; the serial ports", "COM3 = /dev/ttyUSB0"}));
    SettingsStore store(Paths());
    Settings s;
    ASSERT_EQ(store.Load(s, ui), 0);
    // Spaces around the name and the value are dropped when reading, although the line itself
    // keeps them in the file.
    EXPECT_EQ(s.IgcSite, "Bassano");
    EXPECT_EQ(s.IgcPilotName, "Anna Muster");

    const ino_t before = Inode(userFile);
    ASSERT_EQ(store.Store(s), 0);
    EXPECT_EQ(Inode(userFile), before) << "an unchanged file is not rewritten";

    // Store compares values and does not care about assignments. Of these four members only
    // TrackGapTime and LogFilter differ in the end from what was loaded, so IgcClass and IgcSite
    // keep their lines untouched.
    s.TrackGapTime = 900;
    s.IgcClass = "Open";
    s.IgcClass = "Sport";  // changed and changed back
    s.IgcSite = "Bassano";
    s.LogFilter = 0;  // not in the file yet: joins the end of its group
    ASSERT_EQ(store.Store(s), 0);
    // The new LogFilter line goes behind the last entry of its group and ahead of the blank line,
    // and it takes the line end the file uses, so the CRLF case must match byte for byte too.
    EXPECT_EQ(ReadText(userFile),
              join({"; Kestrix settings, edited by hand", "[settings]", "  IgcSite =  Bassano  ", "TrackGapTime=900",
                    "# pilot", "IgcPilotName = Anna Muster", "IgcClass=Sport", "LogFilter=0", "", "[ports]",
                    "; the serial ports", "COM3 = /dev/ttyUSB0"}));
  }
}

// A file whose last line ends in a lone CR: what is added after that line
// must not leave the CR inside it, or the group header it is read no more
// and the stored value is lost (the fuzzer's find). Unchanged, the file
// keeps its bytes.
TEST_F(SettingsStoreTest, ALastLineEndingInALoneCrStaysReadable) {
  // The lone CR follows a group header in the first text and a value in the second, since the
  // added line lands directly behind either.
  for (const char* text : {"[ports]\r\nCOM3=/dev/ttyUSB0\r\n[settings]\r", "[settings]\nIgcSite=Bassano\r"}) {
    SCOPED_TRACE(text);
    WriteText(userFile, text);
    SettingsStore store(Paths());
    Settings s;
    ASSERT_EQ(store.Load(s, ui), 0);
    ASSERT_EQ(store.Store(s), 0);
    EXPECT_EQ(ReadText(userFile), text);
    s.PortName = "/dev/ttyUSB7";
    ASSERT_EQ(store.Store(s), 0);
    // Two CRs in a row would mean that a full CRLF was put behind the old CR, which then would
    // count as part of the line.
    EXPECT_EQ(ReadText(userFile).find("\r\r"), std::string::npos) << ReadText(userFile);
    SettingsStore again(Paths());
    Settings reloaded;
    ASSERT_EQ(again.Load(reloaded, ui), 0);
    EXPECT_EQ(reloaded.PortName, "/dev/ttyUSB7");
    EXPECT_EQ(reloaded.IgcSite, s.IgcSite);
  }
}

TEST_F(SettingsStoreTest, UnreadableOrMissingValueTakesItsDefault) {
  struct Case {
    const char* line;
    const char* row;
    std::optional<std::string> read;  // nothing: the default
  } cases[] = {
      {"Port=-2147483648", "Port", "-2147483648"},
      {"Port = 2147483647 ", "Port", "2147483647"},
      {"Port=2147483648", "Port", std::nullopt},
      {"Port=-2147483649", "Port", std::nullopt},
      {"Port=12x", "Port", std::nullopt},
      {"Port=0x10", "Port", std::nullopt},
      {"Port=+5", "Port", std::nullopt},
      {"Port=", "Port", std::nullopt},
      {"Port=1.5", "Port", std::nullopt},
      {"IgcContestId=ABC", "IgcContestId", "ABC"},
      {"IgcContestId=ABCD", "IgcContestId", std::nullopt},      // size 4: three bytes fit
      {"OlcRegion=\xC3\xA4\xC3\xB6\xC3\xBCx", "OlcRegion", "\xC3\xA4\xC3\xB6\xC3\xBCx"},  // 7 bytes
      {"OlcRegion=\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4", "OlcRegion", std::nullopt},         // 8 bytes
      {"IgcSite=caf\xC3(", "IgcSite", std::nullopt},           // not UTF-8
      {"IgcSite=\xC0\xAF", "IgcSite", std::nullopt},           // overlong
      {"IgcSite=", "IgcSite", ""},
      {"igcsite=lower case", "IgcSite", std::nullopt},         // names are case-sensitive
  };
  // Numbers must fit a signed 32-bit integer and be plain decimal: 2147483647 is read, while
  // 2147483648 gives the default instead of wrapping to a negative value. A sign is accepted only
  // as a minus.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("[settings]\nIgcPilotName=Anna\n") + c.line + "\nCtrSegError=20\n";
    WriteText(userFile, text);
    SettingsStore store(Paths());
    Settings s;
    // One ui serves all the cases, so its records are emptied to let the check below speak for
    // this line alone.
    ui.ClearRecords();
    ASSERT_EQ(store.Load(s, ui), 0);
    EXPECT_TRUE(ui.Records().empty());
    const SettingRow& row = Row(c.row);
    EXPECT_EQ(ValueText(s, row), c.read.value_or(ValueText(store.BuiltInDefaults(), row)));
    // The rows around it keep their stored values.
    EXPECT_EQ(s.IgcPilotName, "Anna");
    EXPECT_EQ(s.CtrSegError, 20);
    // An unreadable value that stayed at its default is not written over.
    ASSERT_EQ(store.Store(s), 0);
    // The whole text is compared, so the unreadable line has to be still there exactly as typed.
    EXPECT_EQ(ReadText(userFile), text);
  }
}

TEST_F(SettingsStoreTest, ShorterTextIsStoredWithItsNewLength) {
  WriteText(userFile, "[settings]\nIgcPilotName=Maximilian Mustermann\n");
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  s.IgcPilotName = "Max";
  ASSERT_EQ(store.Store(s), 0);
  // The value goes from 21 characters to 3; nothing of the longer name may be left behind it.
  EXPECT_EQ(ReadText(userFile), "[settings]\nIgcPilotName=Max\n");
  EXPECT_EQ(Reload().IgcPilotName, "Max");
}

TEST_F(SettingsStoreTest, TextsAreCutToTheirSizeWithoutSplittingUtf8) {
  struct Case {
    const char* row;
    std::string value;
    std::string stored;
  } cases[] = {
      {"IgcContestId", "ABCDE", "ABC"},
      {"OlcRegion", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4"},  // 8 bytes -> 6
      {"OlcRegion", "abcdefg\xE2\x82\xAC", "abcdefg"},
      {"Baudrate", "123456789", "123456789"},  // exactly size - 1
  };
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  // A text may use size - 1 bytes, which is 7 for OlcRegion. Four two-byte letters take 8, and
  // cutting at 7 would split the last, so 6 remain. In "abcdefg" plus a three-byte euro sign the
  // cut falls between characters and all 7 letters stay.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    s.*Row(c.row).text = c.value;
    ASSERT_EQ(store.Store(s), 0);
    EXPECT_EQ(Reload().*Row(c.row).text, c.stored);
  }
}

// Texts reach the file and come back exactly, however odd, and the file
// stays one value per line.
TEST_F(SettingsStoreTest, TextsSurviveTheFileExactly) {
  // The path has folders with letters outside ASCII, so the file name is put to the same test as
  // the values.
  userFile = tmp / "\xC3\x9Cn\xC3\xAF/\xD0\xBA\xD0\xBE\xD0\xBD\xD1\x84\xD0\xB8\xD0\xB3/kestrix/settings.ini";
  // Each text has something an ini line could lose or misread: line breaks, backslashes that look
  // like escapes, blanks at the ends that are trimmed, quotes that look like a wrapping, and
  // comment, '=' and bracket characters.
  const std::string texts[] = {
      "/home/j\xC3\xB6rg/Fl\xC3\xBCge 2024/\xE6\x97\xA5\xE6\x9C\xAC",
      "line one\nline two",
      "C:\\Users\\me\\new",
      "ends with a backslash\\",
      "  leading and trailing  ",
      "\ttab first",
      "\"quoted\"",
      "\"",
      "\"half",
      "a;b#c=d [x]",
      "\r\n",
      "",
  };
  const char* rows[] = {"TrackLogDir", "IgcPilotName", "FtpRemoteName"};
  for (const auto& text : texts) {
    for (const char* name : rows) {
      SCOPED_TRACE(std::string(name) + ": " + text);
      SettingsStore store(Paths());
      Settings s;
      ASSERT_EQ(store.Load(s, ui), 0);
      s.*Row(name).text = text;
      ASSERT_EQ(store.Store(s), 0);
      EXPECT_EQ(Reload().*Row(name).text, text);
      // There must still be one entry for each row of the table, whatever the text contains.
      EXPECT_EQ(SettingsEntryNames(ReadText(userFile)).size(), 68u);
    }
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SettingsStoreTest, HandWrittenValuesAreDecoded) {
  WriteText(userFile,
            "[ settings ]  ; our group\n"
            "TrackLogDir = \"  spaced  \"\n"
            "IgcPilotName=Tab\\tand \\\\ and \\n\n"
            "IgcSite=\"\n"
            "CompDir=c:\\My Documents\n");
  const Settings s = Reload();
  EXPECT_EQ(s.TrackLogDir, "  spaced  ");
  EXPECT_EQ(s.IgcPilotName, "Tab\\tand \\ and \n");
  EXPECT_EQ(s.IgcSite, "\"");
  EXPECT_EQ(s.CompDir, "c:\\My Documents");  // an unknown escape stays as typed
}

TEST_F(SettingsStoreTest, UnknownGroupsAndKeysAreKept) {
  const std::string original =
      "[settings]\n"
      "FutureOption = on\n"
      "Port=2\n"
      "Port=5\n"
      "[ports]\n"
      "# comment in ports\n"
      "COM3=/dev/ttyUSB0\n"
      "COM4 = /dev/ttyS1\n"
      "COM3=/dev/older\n"
      "[keys]\n"
      "F5=Download\n"
      "[empty]\n";
  WriteText(userFile, original);
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  EXPECT_EQ(s.Port, 2);  // the first of a repeated name counts
  using Group = std::map<std::string, std::string, std::less<>>;
  // Only names the table does not know end up here; Port is a member of Settings and is left out
  // of the map.
  EXPECT_EQ(s.groups["settings"], (Group{{"FutureOption", "on"}}));
  EXPECT_EQ(s.groups["ports"], (Group{{"COM3", "/dev/ttyUSB0"}, {"COM4", "/dev/ttyS1"}}));
  EXPECT_EQ(s.groups["keys"], (Group{{"F5", "Download"}}));
  // A header without entries still makes a group, so "empty but present" can be told from
  // "absent".
  EXPECT_EQ(s.groups.count("empty"), 1u);
  ASSERT_NE(s.Extra("ports", "COM4"), nullptr);
  EXPECT_EQ(*s.Extra("ports", "COM4"), "/dev/ttyS1");

  s.CompMode = 1;
  ASSERT_EQ(store.Store(s), 0);
  std::string expected = original;
  // A new value joins the end of [settings], which here is the place just before the next header.
  expected.insert(expected.find("[ports]"), "CompMode=1\n");
  EXPECT_EQ(ReadText(userFile), expected);

  s.Port = 7;
  s.groups["ports"]["COM4"] = "/dev/ttyACM0";
  // Both COM3 lines have to go. If only the first were removed, the next load would find the
  // second and bring back /dev/older.
  s.groups["ports"].erase("COM3");
  s.groups["keys"]["F6"] = "Upload";
  s.groups["extra"]["a"] = "1";
  // Names that would break the file are not written.
  s.groups["keys"]["bad=name"] = "x";
  // Read back, such a name would turn into something else: '=' ends the name early, a leading '['
  // starts a group, leading blanks are trimmed, and ']' closes a group header too soon.
  s.groups["keys"]["[evil"] = "x";
  s.groups["keys"][" padded"] = "x";
  s.groups["bad]group"]["k"] = "v";
  s.groups["settings"]["IgcSite"] = "shadowed";  // the 68 come from their members
  ASSERT_EQ(store.Store(s), 0);
  // Only the first Port line changes, as it is the one that counts. A changed line is written
  // without the spaces around '=', while FutureOption keeps its own, and the new group is added at
  // the end after a blank line.
  EXPECT_EQ(ReadText(userFile),
            "[settings]\n"
            "FutureOption = on\n"
            "Port=7\n"
            "Port=5\n"
            "CompMode=1\n"
            "[ports]\n"
            "# comment in ports\n"
            "COM4=/dev/ttyACM0\n"
            "[keys]\n"
            "F5=Download\n"
            "F6=Upload\n"
            "[empty]\n"
            "\n"
            "[extra]\n"
            "a=1\n");
  const Settings again = Reload();
  EXPECT_EQ(again.groups.at("ports"), (Group{{"COM4", "/dev/ttyACM0"}}));
  EXPECT_EQ(again.groups.at("keys"), (Group{{"F5", "Download"}, {"F6", "Upload"}}));
  EXPECT_EQ(again.IgcSite, store.BuiltInDefaults().IgcSite);
}

TEST_F(SettingsStoreTest, NewFileCarriesTheOtherGroups) {
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  s.groups["ports"]["COM1"] = "/dev/ttyS0";
  ASSERT_EQ(store.Store(s), 0);
  const std::string text = ReadText(userFile);
  // Compares the tail of the file: the last value's line end, one blank line, then the group.
  EXPECT_EQ(text.substr(text.size() - std::strlen("\n\n[ports]\nCOM1=/dev/ttyS0\n")), "\n\n[ports]\nCOM1=/dev/ttyS0\n");
  EXPECT_EQ(*Reload().Extra("ports", "COM1"), "/dev/ttyS0");
}

// A write that fails half way (here: the file size limit) leaves the
// previous file whole and no temporary file behind.
TEST_F(SettingsStoreTest, FailedWriteLeavesThePreviousFileWhole) {
  const std::string original = "[settings]\nIgcPilotName=Anna\n[ports]\nCOM3=/dev/ttyUSB0\n";
  WriteText(userFile, original);
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  // The two texts alone take 338 bytes, while the limit set below allows 75, the 55 of the
  // original plus 20, so the write is sure to break off part way.
  s.IgcPilotName = std::string(79, 'x');
  s.TrackLogDir = std::string(259, 'y');

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when the limit is passed. With it ignored, the write
  // fails with EFBIG and the store can report it.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be restored without special rights.
  small.rlim_cur = original.size() + 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted, so that the test's own output is not
  // held to it.
  const int err = store.Store(s);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(ReadText(userFile), original);
  // The folder holds nothing but the settings file, so a partly written temporary file would show
  // up here.
  EXPECT_EQ(FolderEntries(tmp / "home/.config/kestrix"), std::vector<std::string>{"settings.ini"});
  // What was not stored is still pending.
  ASSERT_EQ(store.Store(s), 0);
  // Nothing was changed between the two calls, so the second Store writes the values only because
  // the failed one did not count them as stored.
  const Settings again = Reload();
  EXPECT_EQ(again.IgcPilotName, s.IgcPilotName);
  EXPECT_EQ(*again.Extra("ports", "COM3"), "/dev/ttyUSB0");
}

TEST_F(SettingsStoreTest, ReadOnlyFolderLeavesThePreviousFileWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string original = "[settings]\nIgcPilotName=Anna\n";
  WriteText(userFile, original);
  SettingsStore store(Paths());
  Settings s;
  ASSERT_EQ(store.Load(s, ui), 0);
  s.IgcPilotName = "Bob";
  const std::string folder = tmp / "home/.config/kestrix";
  // Without write permission no new file can be made in the folder, although the old one could
  // still be opened. The permission is given back right after the call, so the folder can be
  // cleaned up later.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  EXPECT_EQ(store.Store(s), EACCES);
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(ReadText(userFile), original);
}

TEST_F(SettingsStoreTest, AccessFailureShowsOneErrorAndStoresNothing) {
  struct Case {
    const char* name;
    // Runs before the store is made and either puts an obstacle on the disk or alters the paths
    // themselves.
    std::function<void(SettingsPaths&)> setUp;
    int err;
  } cases[] = {
      {"user file is a folder",
       [](SettingsPaths& p) { std::filesystem::create_directories(p.userFile); }, EISDIR},
      {"folder blocked by a file",
       [](SettingsPaths& p) { WriteText(std::filesystem::path(p.userFile).parent_path().string(), "x"); },
       ENOTDIR},
      {"no home", [](SettingsPaths& p) { p.userFile.clear(); }, ENOENT},
  };
  // Each case gets a folder of its own, as the obstacle one case leaves behind would change the
  // error of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder fresh;
    userFile = fresh / "home/.config/kestrix/settings.ini";
    profile1 = fresh / "etc1/kestrix/settings.ini";
    // The profile is readable and names Anna, yet after a failed access the built-in defaults are
    // expected, so this shows that it is not used then.
    WriteText(profile1, "[settings]\nIgcPilotName=Anna\n");
    SettingsPaths paths = Paths();
    c.setUp(paths);
    SettingsStore store(paths);
    Settings s;
    s.IgcPilotName = "left over";
    ScriptedUi boxes;
    EXPECT_EQ(store.Load(s, boxes), -1);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].kind, "error");
    EXPECT_EQ(boxes.Records()[0].caption, "Registry access error");
    EXPECT_EQ(boxes.Records()[0].text, std::strerror(c.err));
    EXPECT_FALSE(store.Persistent());
    ExpectSameValues(s, store.BuiltInDefaults());

    s.IgcPilotName = "Bob";
    // Without a usable file Store does nothing and reports success, so the error shown by Load is
    // not repeated each time something is stored.
    EXPECT_EQ(store.Store(s), 0);
    // Asks for a regular file because in the first case the path does exist, as a folder.
    EXPECT_FALSE(std::filesystem::is_regular_file(paths.userFile));
  }
}

// Sets or, with a null value, removes an environment variable for the life of the object, then
// puts back the former state. The environment belongs to the whole process, so a value left behind
// would reach later tests.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, since the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the string literals used
  // below do.
  const char* name_;
  // Empty when the variable was not set at all, which is different from one set to "" and is
  // restored by removing it.
  std::optional<std::string> old_;
};

TEST(SettingsPaths, FollowTheXdgVariables) {
  struct Case {
    const char* configHome;
    const char* configDirs;
    const char* home;
    std::string userFile;
    std::vector<std::string> profiles;
  } cases[] = {
      {"/cfg", "/a:relative::/b/", "/h", "/cfg/kestrix/settings.ini",
       {"/a/kestrix/settings.ini", "/b/kestrix/settings.ini"}},
      {nullptr, nullptr, "/h", "/h/.config/kestrix/settings.ini", {"/etc/xdg/kestrix/settings.ini"}},
      {"", "", "/h", "/h/.config/kestrix/settings.ini", {"/etc/xdg/kestrix/settings.ini"}},
      {"relative/cfg", "relative", "/h", "/h/.config/kestrix/settings.ini", {}},
  };
  // Relative and empty entries are skipped, so "/a:relative::/b/" leaves /a and /b, and the slash
  // at the end is not doubled. An unset or empty variable gives the standard folder, but a list
  // with only relative entries gives no profile at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userFile);
    // All three variables are set in each case, so the result does not depend on the environment
    // the tests are started from.
    ScopedEnv a("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv b("XDG_CONFIG_DIRS", c.configDirs);
    ScopedEnv h("HOME", c.home);
    const SettingsPaths p = SettingsPaths::FromEnvironment();
    EXPECT_EQ(p.userFile, c.userFile);
    EXPECT_EQ(p.profileFiles, c.profiles);
  }
}

}  // namespace
}  // namespace kx
