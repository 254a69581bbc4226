// A saving job whose folder cannot take its file is refused before the
// instrument is asked: kestrix-cli against kestrix-sim, each a process of
// its own, this test listening as the controlling program.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "access/notify_channel.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"

namespace kx {
namespace {

using automation_test::Child;
using automation_test::kCli;
using automation_test::kDemo;
using Texts = std::vector<std::string>;

using Outcome = automation_test::ProgramOutcome;

// Runs the job line (after the instrument and notify options) to its end.
Outcome RunJob(const Texts& job, const access_test::TempDir& home) {
  automation_test::DemoRun run;
  run.simArgs = {"flytec", "--igc", kDemo + "/flight.igc", "--verbose"};
  run.cliArgs = {"/EXIT"};
  run.cliArgs.insert(run.cliArgs.end(), job.begin(), job.end());
  run.env = {"XDG_DATA_HOME=" + (home / "data")};
  run.receiveMs = 10000;
  run.keepSimLog = true;
  return automation_test::RunDemoJob(run, home.path());
}

// What a refused line must show: exit code 2, the folder and the reason on
// standard error and to the controlling program, and an instrument that
// was never spoken to.
void ExpectRefused(const Outcome& o, const std::string& folder, const std::string& reason) {
  const std::string message = "Cannot save into \"" + folder + "\": " + reason;
  EXPECT_EQ(o.exitCode, 2) << o.err;
  EXPECT_NE(o.err.find("Unattended job: " + message), std::string::npos) << o.err;
  EXPECT_EQ(o.messages, Texts{message});
  EXPECT_EQ(o.simLog.find("received"), std::string::npos) << o.simLog;
}

TEST(SaveRefusalProgram, AFolderThatIsNotThereOrNotAFolder) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string plain = home / "plain";
  ASSERT_EQ(WriteFileNew(plain, "a file, not a folder"), 0);
  const std::string missing = home / "nodir";
  const struct {
    const char* name;
    Texts job;
    std::string folder;
    const char* reason;
  } cases[] = {
      {"COMP_DIR missing",
       {"/COMP_LOG=KML", "/COMP_DIR=" + missing, "/COMP_FS=" + kDemo + "/pilots.fsdb", "/TRACK=0"},
       missing,
       "No such file or directory"},
      {"KML_LOG in a file", {"/KML_LOG=" + plain + "/flight-$date.kml"}, plain, "Not a directory"},
      {"IGC_LOG folder missing", {"/IGC_LOG=" + missing + "/"}, missing, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(RunJob(c.job, home), c.folder, c.reason);
  }
  // Nothing was kept either: there was no flight.
  EXPECT_FALSE(std::filesystem::exists(home / "data"));
}

// A folder the program may not write into. Root may write anywhere a mode
// forbids, so there it is a read-only file system.
TEST(SaveRefusalProgram, AFolderThatTakesNoFile) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string folder = home / "locked";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const char* reason = "Permission denied";
  bool mounted = false;
  if (::geteuid() == 0) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
      GTEST_SKIP() << "running as root, and no read-only file system could be mounted: " << SystemErrorText(errno);
    }
    mounted = true;
    reason = "Read-only file system";
  } else {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  const Outcome o = RunJob({"/IGC_LOG=" + folder + "/"}, home);
  if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  ::chmod(folder.c_str(), 0755);
  ExpectRefused(o, folder, reason);
}

}  // namespace
}  // namespace kx
