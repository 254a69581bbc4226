// The temporary files of the writers: how they are named, which ones a later
// run removes (only those whose owner is known to be gone, or that have not
// changed for a day) and which it must leave, such as another live
// station's in a shared competition folder.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>

#include "track_files/kml_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/settings_store.h"

namespace kx {
namespace {

using kmltest::TempDir;

// This process's kernel boot and pid namespace as the names carry them.
std::string Space() {
  // The boot id is hexadecimal text split by dashes; the filter drops the dashes and keeps the
  // first eight digits.
  std::string boot;
  for (char c : kmltest::Slurp("/proc/sys/kernel/random/boot_id"))
    if (std::isxdigit(static_cast<unsigned char>(c)) && boot.size() < 8) boot += c;
  char link[64] = {};
  // readlink adds no terminator, so the loop below goes by n; on failure n is -1, the loop does
  // not run and ns stays empty. A link such as pid:[4026531836] leaves 4026531836.
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  std::string ns;
  for (ssize_t i = 0; i < n; ++i)
    if (link[i] >= '0' && link[i] <= '9') ns += link[i];
  return boot + "-" + ns;
}

// The last field is fixed, so equal space and pid give an equal name; files in one folder must
// differ in one of them. Space 0123abcd-4026531836 with pid 42 gives
// .kestrix-0123abcd-4026531836-42-aB3xYz.kestrix-tmp.
std::string TempName(const std::string& space, long pid) {
  return ".kestrix-" + space + "-" + std::to_string(pid) + "-aB3xYz.kestrix-tmp";
}

// A pid that no process has: a child that has ended and been reaped.
pid_t GonePid() {
  const pid_t pid = ::fork();
  // _exit ends the child without running the exit handlers or flushing the output buffers it
  // copied from the test program.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

void Touch(const std::string& path, std::time_t age = 0) {
  ASSERT_EQ(WriteFileReplacing(path, "partial"), 0) << path;
  if (age > 0) {
    // Set after the write, which would otherwise leave the current time on the file. The first
    // entry is the access time, the second the modification time.
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

TEST(TemporaryFiles, OnlyTheWritersOwnNamesCountAsTemporaries) {
  EXPECT_TRUE(IsTemporaryFileName(TempName(Space(), 123)));
  EXPECT_TRUE(IsTemporaryFileName(".kestrix-0-0-7-000000.kestrix-tmp"));
  // The near misses each break one part: x is no pid, aB3x has four characters instead of six, and
  // the last two lack fields.
  for (const char* name : {"Anna Berg.20070810-123456.1234.12.igc", "flight.kml", ".kestrix-abc123",
                           "x.kestrix-tmp", ".kestrix-1-2-x-aB3xYz.kestrix-tmp", ".kestrix-1-2-3-aB3x.kestrix-tmp",
                           ".kestrix-1-2-aB3xYz.kestrix-tmp", ".kestrix-.kestrix-tmp"}) {
    EXPECT_FALSE(IsTemporaryFileName(name)) << name;
  }
}

TEST(TemporaryFiles, AWriteLeavesNoneAndTheCheckOfAFolderNeither) {
  TempDir dir;
  ASSERT_EQ(WriteFileNew(dir.File("a.igc"), "new"), 0);
  ASSERT_EQ(WriteFileReplacing(dir.File("a.igc"), "replaced"), 0);
  ASSERT_EQ(WriteFileReplacing(dir.File("settings.ini"), "private", 0600), 0);
  ASSERT_EQ(CheckFolderTakesNewFile(dir.Path()), 0);
  auto names = dir.Names();
  // A folder listing has no defined order, so it is sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.igc", "settings.ini"}));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("settings.ini").c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.File("a.igc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(TemporaryFiles, TheNextWriteIntoTheFolderRemovesOnlyThoseNoLiveProcessOwns) {
  TempDir dir;
  const std::string space = Space();
  // This child sleeps until it is killed at the end of the test, so its pid belongs to a running
  // process during the first round of checks.
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  struct Case {
    const char* what;
    std::string name;
    // Seconds since the last change: 3 * 86400 is three days, beyond the one-day limit, while 60
    // is well within it.
    std::time_t age;
    bool removed;
  } cases[] = {
      {"its owner has ended", TempName(space, GonePid()), 0, true},
      {"its owner has ended long ago", TempName(space, GonePid()), 3 * 86400, true},
      {"its owner is running", TempName(space, live), 0, false},
      {"this process owns it (another thread writing)", TempName(space, ::getpid()), 0, false},
      {"another machine's station, writing now", TempName("0123abcd-4026531836", GonePid()), 60, false},
      {"another pid namespace on this machine", TempName(space.substr(0, 8) + "-1", GonePid()), 0, false},
      {"another machine's, untouched for two days", TempName("0123abcd-4026531836", 42), 2 * 86400, true},
      {"a result file, however old", "Anna Berg.20070810-123456.1234.12.igc", 5 * 86400, false},
      {"an older program's hidden temporary", ".kestrix-Ab12Cd", 5 * 86400, false},
  };
  for (const auto& c : cases) Touch(dir.File(c.name), c.age);
  // A folder named like a temporary is no file to remove.
  std::filesystem::create_directory(dir.File(TempName(space, GonePid())));

  ASSERT_EQ(WriteFileNew(dir.File("new.kml"), "flight"), 0);
  // The write above does the cleaning; no cleaning call is made before these checks.
  for (const auto& c : cases) EXPECT_EQ(!FileExists(dir.File(c.name)), c.removed) << c.what;
  EXPECT_EQ(kmltest::Slurp(dir.File("new.kml")), "flight");
  EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 0) << "the write left nothing stale";
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  // The child had to be reaped first, since a killed but unreaped process still holds its pid.
  // Only its file changes from kept to stale, hence 1; the folder named like a temporary is not
  // counted.
  EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1) << "its owner is gone now";
}

TEST(TemporaryFiles, TheSettingsFolderIsCleanedWhenTheProgramStarts) {
  TempDir dir;
  const std::string stale = dir.File(TempName(Space(), GonePid()));
  Touch(stale);
  SettingsPaths paths;
  paths.userFile = dir.File("settings.ini");
  SettingsStore store(paths);
  Settings s;
  ScriptedUi ui;
  // No settings.ini exists here, so Load must succeed without one and the leftover must be gone
  // once it returns.
  ASSERT_EQ(store.Load(s, ui), 0);
  EXPECT_FALSE(FileExists(stale));
}

}  // namespace
}  // namespace kx
