// The demo's road as processes: kestrix-sim plays Anna Berg's instrument
// with the demo flight, this test listens as the controlling program, and
// kestrix-cli downloads and saves under the demo pilot list. Then the
// logbook check of the command line on what was written.
#include <gtest/gtest.h>

#include <algorithm>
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

// The competition download of the demo, with the files going to out.
Outcome RunDemoDownload(const std::string& fileType, const std::string& out, const std::string& home) {
  // RunDemoJob puts /GPS, /PORT and /NOTIFY ahead of cliArgs and returns once kestrix-cli has
  // ended, so the files in out can be inspected straight away. The ids 12 and 1234 given to the
  // instrument come back in the saved names as ".1234.12.". No keep filter is set, so the outcome
  // holds every message in the order received.
  automation_test::DemoRun run;
  run.simArgs = {"flytec", "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234"};
  run.cliArgs = {"/COMP_LOG=" + fileType, "/COMP_DIR=" + out, "/COMP_FS=" + kDemo + "/pilots.fsdb", "/TRACK=0",
                 "/EXIT"};
  return automation_test::RunDemoJob(run, home);
}

// The exit code is the verdict, and it reads the other way round from a download run: 1 means the
// hash holds, 0 means it does not.
int CheckKml(const std::string& path, const std::string& home) {
  Child cli(kCli, {"/CHKKML=" + path}, {"XDG_CONFIG_HOME=" + home});
  return cli.Wait();
}

// A directory is iterated in no defined order, so the names are sorted. With the same stem ".igc"
// comes before ".kml", which lets callers take front() as the IGC file and back() as the KML file.
// The folder must exist, or the iterator throws.
Texts FilesIn(const std::string& folder) {
  Texts names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CompetitionProgram, TheDemoDownloadSavesAnnaBergsFlight) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  for (const std::string type : {"KML", "IGC"}) {
    SCOPED_TRACE(type);
    access_test::TempDir home;
    const std::string out = home / "competition";
    std::filesystem::create_directory(out);
    const Outcome o = RunDemoDownload(type, out, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;

    const Texts files = FilesIn(out);
    // An IGC run also leaves a KML file beside the IGC one, a KML run leaves just the KML. The
    // fatal check also protects front() and back() below from an empty list.
    ASSERT_EQ(files.size(), type == "IGC" ? 2u : 1u) << o.err;
    // "<Name>.<Time>.<CIVLID>.<COMPID>", the time the moment of saving.
    const std::regex name(R"(Anna Berg\.\d{8}-\d{6}\.1234\.12\.(igc|kml))");
    for (const auto& f : files) EXPECT_TRUE(std::regex_match(f, name)) << f;
    const std::string kml = out + "/" + files.back();

    // Started, progress, the pilot, each file, completed: in that order.
    ASSERT_GE(o.messages.size(), 4u) << o.err;
    EXPECT_EQ(o.messages.front(), "Transfer started");
    EXPECT_EQ(o.messages.back(), "Transfer completed");
    // Index 0 is "Transfer started", so counting begins at 1 and stops at the first message that
    // is not progress. An i still at 1 means no progress was reported.
    std::size_t i = 1;
    while (i < o.messages.size() && o.messages[i].rfind("Progress ", 0) == 0) ++i;
    EXPECT_GT(i, 1u) << "progress messages";
    // What lies between the last leading progress message and the final one must match exactly.
    // For IGC that is the pilot, the .igc file, then the .kml file; a progress message arriving
    // after the pilot would fail the comparison.
    Texts rest(o.messages.begin() + static_cast<std::ptrdiff_t>(i), o.messages.end() - 1);
    Texts expected = {"Pilot [12] Anna Berg"};
    for (const auto& f : files) expected.push_back("File \"" + out + "/" + f + "\" written");
    EXPECT_EQ(rest, expected);

    EXPECT_EQ(CheckKml(kml, home.path()), 1) << "a valid hash";
    if (type == "IGC") {
      EXPECT_EQ(VerifyIgcSecurity(ReadWholeFile(out + "/" + files.front()).value_or(""), BuiltInIgcSecurityKey()),
                IgcSecurityCheck::Passed);
    }
  }
}

TEST(CompetitionProgram, AFaultOnTheLineLeavesTheFolderEmpty) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  // The simulator starts first because its first output line names the device for /PORT, and the
  // listener must exist before kestrix-cli is given its path.
  Child sim(KESTRIX_SIM_PROGRAM, {"flytec", "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234",
                                  "--hangup-after", "track:30000"});
  const std::string device = sim.ReadOutLine();
  std::string why;
  auto listener = NotifyListener::Listen(home / "scoring.sock", &why);
  ASSERT_NE(listener, nullptr) << why;
  Child cli(kCli,
            {"/GPS=IQCOMPEO", "/PORT=" + device, "/COMP_LOG=IGC", "/COMP_DIR=" + out,
             "/COMP_FS=" + kDemo + "/pilots.csv", "/NOTIFY=" + listener->Path(), "/TRACK=0", "/EXIT"},
            {"XDG_CONFIG_HOME=" + home.path()});
  ASSERT_TRUE(listener->Accept(10000));
  // Messages are drained until Receive returns none, and only then is the program waited for.
  Texts messages;
  while (auto m = listener->Receive(30000)) messages.push_back(m->text);
  // Here 1 is the failure code of a download, not the "valid" answer of /CHKKML.
  EXPECT_EQ(cli.Wait(), 1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Transfer started");
  EXPECT_EQ(messages.back(), "Transfer completed (error)");
  EXPECT_TRUE(FilesIn(out).empty());
}

// CHKKML as a controlling program uses it: 1 for a file as the writer made
// it, 0 once a value the hash covers is changed; what it does not cover
// (the pilot's ids, line breaks) can change.
TEST(CompetitionProgram, CheckKmlSeesEveryEditedValue) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  const Outcome o = RunDemoDownload("KML", out, home.path());
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const Texts files = FilesIn(out);
  ASSERT_EQ(files.size(), 1u);
  const std::string signedText = ReadWholeFile(out + "/" + files[0]).value_or("");

  // Changes the first digit after the marker (after from, when given).
  auto editDigit = [](std::string text, const std::string& from, const std::string& marker) {
    const std::size_t start = from.empty() ? 0 : text.find(from);
    std::size_t at = text.find(marker, start == std::string::npos ? 0 : start);
    // An empty result reports that the marker or a digit was not found. The loop over the cases
    // rejects it, so a changed KML layout fails the test instead of checking an unedited file.
    if (at == std::string::npos) return std::string();
    // Digits inside the marker itself are stepped over: after "0 1 2 3 " the edit lands on the
    // fifth time value.
    at += marker.size();
    while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) ++at;
    if (at == text.size()) return std::string();
    // One digit replaces another, 3 becoming 4 and 9 becoming 8, so the value always changes while
    // the text keeps its length.
    text[at] = text[at] == '9' ? '8' : static_cast<char>(text[at] + 1);
    return text;
  };
  std::string lineBreak = signedText;
  const auto seconds = lineBreak.find("<SecondsFromTimeOfFirstPoint>");
  ASSERT_NE(seconds, std::string::npos);
  // The inner search finds the break right after the tag; adding 2 passes its two characters, so
  // the outer search finds the break ending the first line of values.
  const auto firstBreak = lineBreak.find("\r\n", lineBreak.find("\r\n", seconds) + 2);
  lineBreak.replace(firstBreak, 2, "\n");

  // Each row's text is derived from the same signed file. The coordinate row starts its search at
  // the Tracklog name, so an earlier coordinates element is not the one edited.
  const struct {
    const char* name;
    std::string text;
    int exitCode;
  } cases[] = {
      {"as written", signedText, 1},
      {"a coordinate", editDigit(signedText, "<name>Tracklog</name>", "<coordinates>"), 0},
      {"a time", editDigit(signedText, "", "<SecondsFromTimeOfFirstPoint>\r\n0 1 2 3 "), 0},
      {"a pressure altitude", editDigit(signedText, "", "<PressureAltitude>"), 0},
      {"the time of the first point", editDigit(signedText, "", "time_of_first_point=\"2019-06-15T11:57:"), 0},
      {"the CIVL id", editDigit(signedText, "", "civl_pilot_id=\""), 1},
      {"the competition id", editDigit(signedText, "", "comp_pilot_id=\""), 1},
      {"a line break", lineBreak, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    // A row expecting 0 must really differ from the signed text; rows expecting 1 may equal it, as
    // the first does.
    ASSERT_TRUE(c.exitCode == 1 || c.text != signedText);
    // The row's index, taken from its address in the array, gives each case its own file:
    // check-0.kml, check-1.kml and so on. This needs c to be a reference, not a copy.
    const std::string path = home / (std::string("check-") + std::to_string(&c - cases) + ".kml");
    ASSERT_EQ(WriteFileNew(path, c.text), 0);
    EXPECT_EQ(CheckKml(path, home.path()), c.exitCode);
  }
}

}  // namespace
}  // namespace kx
