/*
 * Checks how the base name of a pilot's competition files is built, cleaned, reported and limited
 * in length, and how the competition values move between settings and working state. A base name
 * is made from a folder, a pilot and a moment, and holds two texts: path goes to the disk,
 * reported is shown to the user. File paths and report lines are then derived from that pair. A
 * fixed clock keeps the time part constant, so whole strings can be compared.
 */
#include "competition/competition_names.h"

#include <gtest/gtest.h>

#include "commands/competition_save.h"
#include "core/files.h"
#include "state/command_line_job.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

// 2007-08-10 12:34:56 UTC.
constexpr std::int64_t kSaveMoment = 1186749296;

TEST(CompetitionBaseNames, NameTimeAndNumbersOrTheirPlaceholders) {
  const FixedClock clock(kSaveMoment);
  struct Case {
    const char* folder;
    // The first number is the competition id and the second the CIVL id, but the file name carries
    // them the other way round: {"Cleo", 7, 99} ends in ".99.7". An id of -1 means unknown and
    // leaves its placeholder, while 0 is a real number and is written.
    SelectedPilot pilot;
    const char* expected;
  } cases[] = {
      {"/srv/comp", {"Anna Berg", -1, 1234}, "/srv/comp/Anna Berg.20070810-123456.1234.[COMPID]"},
      {"/srv/comp/", {"", -1, -1}, "/srv/comp/[pilot name].20070810-123456.[CIVLID].[COMPID]"},
      {"/srv/comp", {"Ben", 0, 0}, "/srv/comp/Ben.20070810-123456.0.0"},
      {"/srv/comp", {"", 12, -1}, "/srv/comp/[pilot name].20070810-123456.[CIVLID].12"},
      {"", {"Cleo", 7, 99}, "Cleo.20070810-123456.99.7"},
  };
  // The folder and the name are joined by exactly one slash, so "/srv/comp/" gets no second one.
  // An empty folder gets none at all, which keeps the result a relative name.
  for (const auto& c : cases) {
    const CompetitionBaseName n = MakeCompetitionBaseName(c.folder, c.pilot, clock);
    EXPECT_EQ(n.path, c.expected);
    EXPECT_EQ(n.reported, c.expected) << "a harmless name is reported as written";
  }
  // The time is the moment of saving, in UTC, with leading zeros.
  CalendarTime early;
  early.year = 2010;
  early.month = 1;
  early.day = 2;
  early.hour = 3;
  early.minute = 4;
  early.second = 5;
  EXPECT_EQ(MakeCompetitionBaseName("/c", {"A", 1, 2}, early).path, "/c/A.20100102-030405.2.1");
}

// Each unfit character is replaced one for one by '_': slashes, control characters, DEL and a dot
// at the very start. Later dots stay, so "../x" becomes "_._x".
TEST(CompetitionBaseNames, HostileNamesStayInsideTheFolder) {
  const FixedClock clock(kSaveMoment);
  struct Case {
    // A std::string and not a C string, because one case holds a zero byte in the middle and would
    // otherwise end after "a".
    std::string name;
    const char* safe;
  } cases[] = {
      {"../x", "_._x"},
      {"a/b", "a_b"},
      {"/etc/passwd", "_etc_passwd"},
      {".hidden", "_hidden"},
      {".", "_"},
      {"..", "_."},
      {"tab\there\nnl\x7F", "tab_here_nl_"},
      {std::string("a\0b", 3), "a_b"},
      {"M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},  // letters beyond ASCII are fine
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the single entry counted below can only be the file this case
    // wrote.
    test::TempFolder folder;
    const SelectedPilot pilot{c.name, 12, 1234};
    const CompetitionBaseName n = MakeCompetitionBaseName(folder.Path(), pilot, clock);
    EXPECT_EQ(n.path, folder.Path() + "/" + c.safe + ".20070810-123456.1234.12") << c.safe;
    EXPECT_EQ(n.reported, folder.Path() + "/" + c.name + ".20070810-123456.1234.12") << c.safe;
    const std::string kml = CompetitionFilePath(n, CompetitionFile::Kml);
    // Writing for real shows that the path needs no subfolder and that the file lands in the
    // folder itself; the listing then confirms its exact name.
    ASSERT_EQ(WriteFileNew(kml, "flight"), 0) << c.safe;
    const auto entries = test::FolderEntries(folder.Path());
    ASSERT_EQ(entries.size(), 1u) << c.safe;
    EXPECT_EQ(entries[0], std::string(c.safe) + ".20070810-123456.1234.12.kml");
    EXPECT_EQ(CompetitionReportLine(n, CompetitionFile::Kml, CompetitionOutcome::Written),
              "File \"" + n.reported + ".kml\" written")
        << "the report carries the pilot's own name";
  }
}

TEST(CompetitionBaseNames, ReportLines) {
  const CompetitionBaseName n =
      MakeCompetitionBaseName("/srv/comp", {"Anna Berg", -1, 1234}, FixedClock(kSaveMoment));
  EXPECT_EQ(CompetitionReportLine(n, CompetitionFile::Igc, CompetitionOutcome::Written),
            "File \"/srv/comp/Anna Berg.20070810-123456.1234.[COMPID].igc\" written");
  EXPECT_EQ(CompetitionReportLine(n, CompetitionFile::Igc, CompetitionOutcome::AlreadyProcessed),
            "File \"/srv/comp/Anna Berg.20070810-123456.1234.[COMPID].igc\" already processed");
  EXPECT_EQ(CompetitionReportLine(n, CompetitionFile::Kml, CompetitionOutcome::AlreadyProcessed),
            "File \"/srv/comp/Anna Berg.20070810-123456.1234.[COMPID].kml\" already processed");
  EXPECT_EQ(CompetitionFilePath(n, CompetitionFile::Igc), "/srv/comp/Anna Berg.20070810-123456.1234.[COMPID].igc");
}

TEST(CompetitionBaseNames, TooLongNamesAreRefused) {
  const FixedClock clock(kSaveMoment);
  // "[pilot name].20070810-123456.[CIVLID].[COMPID]" is 46 characters; with a
  // 207-character folder and "/" the base name has 254, "File \"" makes 260.
  const std::string folder207 = "/" + std::string(206, 'd');
  EXPECT_FALSE(CompetitionBaseNameTooLong(MakeCompetitionBaseName(folder207, {}, clock)));
  // One more character brings the sum to 261, the first length that is refused.
  EXPECT_TRUE(CompetitionBaseNameTooLong(MakeCompetitionBaseName(folder207 + "d", {}, clock)));
  // Characters count, not bytes: a folder of 207 characters, 103 of them
  // two bytes long, still passes.
  std::string wide = "/";
  for (int i = 0; i < 103; ++i) wide += "\xC3\xA9";
  wide += std::string(103, 'd');
  EXPECT_FALSE(CompetitionBaseNameTooLong(MakeCompetitionBaseName(wide, {}, clock)));
  // The 103 two-byte letters, 103 plain ones and the slash make 207 characters in 310 bytes; one
  // more letter crosses the same limit as above.
  EXPECT_TRUE(CompetitionBaseNameTooLong(MakeCompetitionBaseName(wide + "\xC3\xA9", {}, clock)));
  // A file's own name longer than a Linux folder takes is refused before
  // the write would fail: 79 three-byte characters are 237 bytes.
  std::string euros;
  for (int i = 0; i < 79; ++i) euros += "\xE2\x82\xAC";
  const CompetitionBaseName longName = MakeCompetitionBaseName("/c", {euros, 1, 2}, clock);
  // Here the characters are few, about a hundred, but the 237 bytes plus the 20 of
  // ".20070810-123456.2.1" make 257, more than the 255 that Linux allows for one name.
  EXPECT_TRUE(CompetitionBaseNameTooLong(longName));

  ScriptedUi ui;
  EXPECT_EQ(CheckCompetitionBaseName(ui, longName), -1);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Too long filename");
  EXPECT_EQ(ui.Boxes()[0].caption, "Save log for competition");
  // Drops the box of the refused name, so the check for no records covers only the accepted one.
  ui.ClearRecords();
  EXPECT_EQ(CheckCompetitionBaseName(ui, MakeCompetitionBaseName("/c", {"Anna", 1, 2}, clock)), 0);
  EXPECT_TRUE(ui.Records().empty());
}

TEST(CompetitionState, WorkingValuesComeFromAndGoBackToTheSettings) {
  Settings s = Settings::Defaults();
  CompetitionState c = LoadCompetitionState(s);
  EXPECT_FALSE(c.mode);
  EXPECT_EQ(c.timeStart, 555674400u);
  EXPECT_EQ(c.timeStop, 0u);
  EXPECT_EQ(c.folder, s.CompDir);

  // The job sets only a start time and a folder; the values it does not set must leave the state
  // usable, as the stop time shows.
  CommandLineJob job;
  job.filterStart = 555680000;
  job.competitionDir = "/srv/comp";
  ApplyCompetitionCommandLine(c, job);
  EXPECT_EQ(c.timeStart, 555680000u);
  EXPECT_EQ(c.timeStop, 0u) << "a stop time of 0 leaves the window open";
  EXPECT_EQ(c.folder, "/srv/comp");

  c.mode = true;
  c.compSpecial = true;
  c.addIgcToOutput = true;
  c.withNnn = true;
  c.timeStop = 555690000;
  StoreCompetitionState(c, s);
  EXPECT_EQ(s.CompMode, 1);
  EXPECT_EQ(s.CompSpecial, 1);
  EXPECT_EQ(s.AddIgcToCompOut, 1);
  EXPECT_EQ(s.CompWptNNN, 1);
  EXPECT_EQ(s.CompDir, "/srv/comp");
  EXPECT_EQ(s.CompTimeStart, 555680000);
  EXPECT_EQ(s.CompTimeStop, 555690000);
  // Loading once more from the stored settings closes the circle: the flags were written as 1 and
  // must come back as true.
  const CompetitionState again = LoadCompetitionState(s);
  EXPECT_TRUE(again.mode && again.compSpecial && again.addIgcToOutput && again.withNnn);
}

}  // namespace
}  // namespace kx
