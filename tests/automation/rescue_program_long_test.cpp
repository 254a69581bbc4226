// A flight whose save fails after the download is not lost: kestrix-cli
// downloads the demo flight from kestrix-sim into a folder that fills up or
// goes away, and keeps it in the rescue folder, signed and whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "access/notify_channel.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"
#include "track_files/igc_security.h"

namespace kx {
namespace {

using automation_test::Child;
using automation_test::kCli;
using automation_test::kDemo;
using Texts = std::vector<std::string>;

using Outcome = automation_test::ProgramOutcome;

// Downloads the demo flight with the job given; onMessage sees each notify
// message as it arrives.
Outcome Download(const Texts& job, const access_test::TempDir& home,
                 const std::function<void(const std::string&)>& onMessage = {}) {
  automation_test::DemoRun run;
  run.simArgs = {"flytec", "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234"};
  run.cliArgs = {"/TRACK=0", "/EXIT"};
  run.cliArgs.insert(run.cliArgs.end(), job.begin(), job.end());
  run.env = {"XDG_DATA_HOME=" + (home / "data")};
  run.onMessage = onMessage;
  run.keep = [](const std::string& text) { return text.rfind("Progress ", 0) != 0; };
  return automation_test::RunDemoJob(run, home.path());
}

Texts BRecords(const std::string& text) {
  Texts records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Time, position, validity and both altitudes; the demo file's
    // extensions do not come over the line.
    if (text[at] == 'B') records.push_back(text.substr(at, std::min<std::size_t>(35, end - at)));
    at = end + 1;
  }
  return records;
}

// The rescued pair: every fix of the demo flight in a file whose security
// record holds, and the instrument's own text beside it.
void ExpectKeptWhole(const std::string& path) {
  const Texts fixes = BRecords(ReadWholeFile(kDemo + "/flight.igc").value_or(""));
  ASSERT_GT(fixes.size(), 1000u);
  const std::string kept = ReadWholeFile(path).value_or("");
  EXPECT_EQ(BRecords(kept), fixes);
  EXPECT_EQ(VerifyIgcSecurity(kept, BuiltInIgcSecurityKey()), IgcSecurityCheck::Passed);
  const std::string raw = path.substr(0, path.size() - 4) + ".raw.igc";
  EXPECT_EQ(BRecords(ReadWholeFile(raw).value_or("")), fixes);
}

Texts FilesIn(const std::string& folder) {
  Texts names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

// Room for the check before the download (an empty file), none for the flight.
TEST(RescueProgram, AFullDiskKeepsTheFlightInTheRescueFolder) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  access_test::TempDir home;
  const std::string full = home / "full";
  std::filesystem::create_directory(full);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=12k") != 0) {
    GTEST_SKIP() << "no small file system could be mounted: " << SystemErrorText(errno);
  }
  const Outcome o =
      Download({"/COMP_LOG=IGC", "/COMP_DIR=" + full, "/COMP_FS=" + kDemo + "/pilots.fsdb"}, home);
  const Texts left = FilesIn(full);
  ::umount2(full.c_str(), MNT_DETACH);

  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_TRUE(left.empty()) << "no half-written file stays behind";
  ASSERT_EQ(o.messages.size(), 5u) << o.err;
  EXPECT_EQ(o.messages[0], "Transfer started");
  EXPECT_EQ(o.messages[1], "Pilot [12] Anna Berg");
  const std::string base = R"(Anna Berg\.\d{8}-\d{6}\.1234\.12)";
  EXPECT_TRUE(std::regex_match(o.messages[2], std::regex("File write error: " + full + "/" + base +
                                                         R"(\.igc: No space left on device)")))
      << o.messages[2];
  const std::string rescue = home / "data/kestrix/rescue";
  std::smatch kept;
  ASSERT_TRUE(std::regex_match(o.messages[3], kept, std::regex("Flight kept in (" + rescue + "/" + base + R"(\.igc))")))
      << o.messages[3];
  EXPECT_EQ(o.messages[4], "Transfer completed (error)");
  // The same name the save chose for the competition folder.
  EXPECT_NE(o.messages[2].find(kept[1].str().substr(rescue.size())), std::string::npos);
  EXPECT_NE(o.err.find(o.messages[3]), std::string::npos) << o.err;
  ExpectKeptWhole(kept[1]);
}

TEST(RescueProgram, AFolderRemovedDuringTheDownloadKeepsTheFlight) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string logs = home / "logs";
  std::filesystem::create_directory(logs);
  bool removed = false;
  // The download has begun once the job is started: the folder passed the
  // check and goes away before the flight is in.
  const Outcome o = Download({"/KML_LOG=" + logs + "/flight-$date.kml"}, home, [&](const std::string& text) {
    if (!removed && text == "Transfer started") removed = std::filesystem::remove_all(logs) > 0;
  });
  ASSERT_TRUE(removed);
  EXPECT_EQ(o.exitCode, 1) << o.err;
  const std::string kept = home / "data/kestrix/rescue/flight-20190615.igc";
  EXPECT_EQ(o.messages, (Texts{"Transfer started",
                               "File write error: " + logs + "/flight-20190615.kml: No such file or directory",
                               "Flight kept in " + kept, "Transfer completed (error)"}))
      << o.err;
  EXPECT_NE(o.err.find("Flight kept in " + kept), std::string::npos) << o.err;
  ExpectKeptWhole(kept);
}

}  // namespace
}  // namespace kx
