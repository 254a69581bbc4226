// Keeping a flight whose save failed: where the files go, what they hold,
// what happens when a place cannot take them, and what the person and the
// controlling program are told.
#include "commands/flight_rescue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>

#include "automation/save_test_support.h"
#include "core/files.h"
#include "track_files/igc_security.h"
#include "ui/file_failure.h"
#include "ui/ui.h"

namespace kx {
namespace {

using automation_test::SaveRun;
using Lines = std::vector<std::string>;

std::vector<std::string> BRecords(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == 'B') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RescueFolders, TheUsersDataFolderFirstThenTheTemporaryFolder) {
  const std::string uid = std::to_string(::geteuid());
  const struct {
    const char* name;
    const char* dataHome;
    const char* home;
    const char* tmpdir;
    Lines folders;
  } cases[] = {
      {"XDG_DATA_HOME", "/data/anna/", "/home/anna", nullptr,
       {"/data/anna/kestrix/rescue", "/tmp/kestrix-rescue-" + uid}},
      {"HOME without XDG_DATA_HOME", nullptr, "/home/anna", "/var/tmp",
       {"/home/anna/.local/share/kestrix/rescue", "/var/tmp/kestrix-rescue-" + uid}},
      // Relative values name no place anybody could find again.
      {"relative values are ignored", "data", "/home/anna", "tmp",
       {"/home/anna/.local/share/kestrix/rescue", "/tmp/kestrix-rescue-" + uid}},
      {"no home at all", nullptr, nullptr, nullptr, {"/tmp/kestrix-rescue-" + uid}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    ScopedEnv tmp("TMPDIR", c.tmpdir);
    EXPECT_EQ(DefaultRescueFolders(), c.folders);
  }
}

TEST(KeepFlightFiles, BothFilesUnderTheNameInAFolderMadeForThem) {
  kmltest::TempDir dir;
  const std::string rescue = dir.File("share/kestrix/rescue");
  const RescueResult r = KeepFlightFiles({rescue}, "Anna Berg.20070810-123456.1234.12", "signed", "raw");
  ASSERT_TRUE(r.kept) << r.failure;
  EXPECT_EQ(r.path, rescue + "/Anna Berg.20070810-123456.1234.12.igc");
  EXPECT_EQ(r.rawPath, rescue + "/Anna Berg.20070810-123456.1234.12.raw.igc");
  EXPECT_EQ(ReadWholeFile(r.path).value_or(""), "signed");
  EXPECT_EQ(ReadWholeFile(r.rawPath).value_or(""), "raw");
  struct stat st {};
  ASSERT_EQ(::stat(rescue.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second flight of the same name keeps the first one as it was.
  const RescueResult again = KeepFlightFiles({rescue}, "Anna Berg.20070810-123456.1234.12", "second", "");
  ASSERT_TRUE(again.kept);
  EXPECT_EQ(again.path, rescue + "/Anna Berg.20070810-123456.1234.12-2.igc");
  EXPECT_EQ(again.rawPath, "");
  EXPECT_EQ(ReadWholeFile(r.path).value_or(""), "signed");
  // Nothing else in the folder: no temporary file left.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(rescue)) names.push_back(e.path().filename());
  EXPECT_EQ(names.size(), 3u);
}

TEST(KeepFlightFiles, NamesCannotLeaveTheFolderOrHideTheFile) {
  kmltest::TempDir dir;
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"../../etc/flight", "_._.._etc_flight.igc"},
      {".hidden", "_hidden.igc"},
      {"", "flight.igc"},
      {"line\nbreak", "line_break.igc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RescueResult r = KeepFlightFiles({dir.Path()}, c.name, "signed", "");
    ASSERT_TRUE(r.kept) << r.failure;
    EXPECT_EQ(r.path, dir.File(c.file));
  }
}

// When the first place cannot take the flight the next one is tried; when
// none can, each place is named with its reason.
TEST(KeepFlightFiles, APlaceThatFailsGivesWayToTheNext) {
  kmltest::TempDir dir;
  ASSERT_EQ(WriteFileNew(dir.File("plain"), "a file, not a folder"), 0);
  const std::string blocked = dir.File("plain/rescue");
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const std::string second = dir.File("second");

  const RescueResult next = KeepFlightFiles({blocked, second}, "flight", "signed", "raw");
  ASSERT_TRUE(next.kept) << next.failure;
  EXPECT_EQ(next.path, second + "/flight.igc");

  const RescueResult none = KeepFlightFiles({blocked, shared, "relative/rescue"}, "flight", "signed", "raw");
  EXPECT_FALSE(none.kept);
  EXPECT_EQ(none.path, "");
  // A folder others may write to could be laid out to catch the flight.
  EXPECT_EQ(none.failure, blocked + ": Not a directory; " + shared +
                              ": Operation not permitted; relative/rescue: No such file or directory");
}

TEST(KeepWaypointFile, TheGpxTextUnderTheName) {
  kmltest::TempDir dir;
  const RescueResult r = KeepWaypointFile({dir.Path()}, "waypoints-20070810", "<gpx/>");
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.path, dir.File("waypoints-20070810.gpx"));
  EXPECT_EQ(ReadWholeFile(r.path).value_or(""), "<gpx/>");
}

// The downloaded flight whole: every fix, the pilot, the security record,
// and the instrument's own text beside it; the path is told everywhere.
TEST(RescueDownloadedFlight, EveryFixSignedAndTheInstrumentsTextBeside) {
  SaveRun run;
  // The time window and filters of a competition save do not apply.
  run.state.competition.timeStart = run.state.track.points[100].time;
  run.state.source.rawIgc.text = "AFLY567\r\nB1000004654000N00824000EA0120001200\r\n";
  automation_test::RecordingSink notify;
  kmltest::TempDir rescue;
  const RescueResult r =
      RescueDownloadedFlight(run.state, &notify, {rescue.Path()}, "Anna Berg.20070810-123456.1234.12", "Anna Berg",
                             "12", "File write error: /comp/x.kml: No space left on device");
  ASSERT_TRUE(r.kept) << r.failure;
  const std::string igc = ReadWholeFile(r.path).value_or("");
  EXPECT_EQ(BRecords(igc).size(), 300u);
  EXPECT_EQ(VerifyIgcSecurity(igc, IgcSecurityKeyFromSettings(run.state.settings, run.ui)), IgcSecurityCheck::Passed);
  EXPECT_NE(igc.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos);
  EXPECT_NE(igc.find("HOCIDCOMPETITIONID: 12\r\n"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(r.rawPath).value_or(""), run.state.source.rawIgc.text);

  const std::string told = "Flight kept in " + r.path;
  EXPECT_EQ(notify.Lines(), Lines{told});
  EXPECT_EQ(run.ui.Status(), told);
  ASSERT_EQ(run.ui.Records().size(), 1u);
  EXPECT_EQ(run.ui.Records()[0].caption, "Flight rescue");
  EXPECT_EQ(run.ui.Records()[0].text, told);
}

TEST(RescueDownloadedFlight, ARescueThatFailsTooSaysBothReasons) {
  SaveRun run;
  kmltest::TempDir dir;
  ASSERT_EQ(WriteFileNew(dir.File("plain"), "x"), 0);
  automation_test::RecordingSink notify;
  const std::string save = "File write error: /comp/x.kml: No space left on device";
  const RescueResult r = RescueDownloadedFlight(run.state, &notify, {dir.File("plain/a"), dir.File("plain/b")},
                                                "flight", "", "", save);
  EXPECT_FALSE(r.kept);
  const std::string told = "Flight NOT kept: " + save + "; the rescue failed too: " + dir.File("plain/a") +
                           ": Not a directory; " + dir.File("plain/b") + ": Not a directory";
  EXPECT_EQ(notify.Lines(), Lines{told});
  EXPECT_EQ(run.ui.Status(), told);
  EXPECT_EQ(run.Errors().rfind("Flight rescue: Flight NOT kept: ", 0), 0u) << run.Errors();
}

TEST(RescueDownloadedFlight, NothingDownloadedNothingToKeep) {
  SaveRun run;
  run.state.track.points.clear();
  kmltest::TempDir rescue;
  automation_test::RecordingSink notify;
  EXPECT_FALSE(RescueDownloadedFlight(run.state, &notify, {rescue.Path()}, "flight", "", "", "").kept);
  EXPECT_TRUE(notify.Lines().empty());
  EXPECT_TRUE(run.ui.Records().empty());
  EXPECT_TRUE(rescue.Names().empty());
}

// A box holds 99 bytes; what does not fit of a path is its middle.
TEST(FitPath, KeepsTheFileNameAndWhatFollows) {
  const std::string folder = "/srv/competitions/2024-worlds/task-03/downloads/station-2";
  const std::string path = folder + "/Anna Berg.20240615-123456.1234.12.kml";
  const std::string after = ": No such file or directory";
  const std::string fitted = FitPath("Error opening file: ", path, after, kBoxTextMax);
  EXPECT_LE(fitted.size(), kBoxTextMax);
  EXPECT_EQ(fitted.rfind("Error opening file: /srv/", 0), 0u) << fitted;
  EXPECT_NE(fitted.find(".../Anna Berg.20240615-123456.1234.12.kml: No such file or directory"), std::string::npos)
      << fitted;
  EXPECT_EQ(FitPath("Cannot save into \"", "/tmp/nodir", "\": No such file or directory", kBoxTextMax),
            "Cannot save into \"/tmp/nodir\": No such file or directory");
  // Multi-byte names are not cut inside a character: here the kept end
  // would start in the middle of the "é".
  const std::string wide = "/" + std::string(60, 'a') + "/" + std::string(40, 'x') + "\xC3\xA9" + std::string(46, 'y');
  const std::string cut = FitPath("", wide, "", 50);
  EXPECT_LE(cut.size(), 50u);
  EXPECT_EQ(cut, "..." + std::string(46, 'y'));
  // And the kept start would end in the middle of it.
  const std::string name = "/" + std::string(40, 'b');
  const std::string headCut =
      FitPath("", "/" + std::string(14, 'a') + "\xC3\xA9" + std::string(10, 'c') + name, "", 60);
  EXPECT_EQ(headCut, "/" + std::string(14, 'a') + "..." + name);
}

}  // namespace
}  // namespace kx
