// The competition road with a Digifly Air, as processes: kestrix-sim plays
// the instrument holding the pilot's identity and the demo flight, this
// test listens as the controlling program, and kestrix-cli /GPS=DIGIFLYAIR
// saves the flight under the demo pilot list's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"

namespace kx {
namespace {

using automation_test::kDemo;

TEST(DigiflyProgram, ACompetitionDownloadIsSavedUnderThePilotsName) {
  access_test::TempDir home;
  const std::string out = home / "competition";
  std::filesystem::create_directory(out);
  automation_test::DemoRun run;
  run.simArgs = {"digifly", "--igc", kDemo + "/flight.igc", "--compid", "12", "--civlid", "1234"};
  // A later /GPS replaces the Flytec type the demo run names first; the
  // flight list needs a choice, which /TRACK gives.
  run.cliArgs = {"/GPS=DIGIFLYAIR", "/COMP_LOG=IGC", "/TRACK=0", "/COMP_DIR=" + out,
                 "/COMP_FS=" + kDemo + "/pilots.fsdb", "/EXIT"};
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_FALSE(o.messages.empty());
  EXPECT_EQ(o.messages.front(), "Transfer started");
  EXPECT_EQ(o.messages.back(), "Transfer completed");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u) << o.err;
  EXPECT_EQ(files[0].rfind("Anna", 0), 0u) << files[0];
  EXPECT_NE(files[0].find(".1234.12.igc"), std::string::npos) << files[0];
  EXPECT_NE(files[1].find(".1234.12.kml"), std::string::npos) << files[1];
  // Every fix of the flight is in the saved file.
  const auto demo = ReadWholeFile(kDemo + "/flight.igc");
  const auto saved = ReadWholeFile(out + "/" + files[0]);
  ASSERT_TRUE(demo && saved);
  const auto bRecords = [](const std::string& text) {
    long n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (text[pos] == 'B') ++n;
      pos = text.find('\n', pos);
      if (pos == std::string::npos) break;
      ++pos;
    }
    return n;
  };
  EXPECT_EQ(bRecords(*saved), bRecords(*demo));
}

TEST(DigiflyProgram, AnUploadTheInstrumentDidNotWhollyTakeEndsTheRunWithItsReport) {
  const char* const file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<wpt lat=\"46.5\" lon=\"-7.9\"><ele>2340</ele><name>TOP</name></wpt>\n"
      "<wpt lat=\"-33.5\" lon=\"70.25\"><ele>570</ele><name>LAKE</name></wpt>\n"
      "</gpx>\n";
  // /WR_WPT writes the competition area: two records, one write.
  const struct {
    std::vector<std::string> simArgs;
    int exitCode;
    std::vector<std::string> ids;  // the competition area afterwards
    const char* error;
  } cases[] = {
      {{}, 0, {"TOP", "LAKE"}, nullptr},
      {{"--refuse-write", "1"}, 1, {}, "0 wpts sent (0 new, 1 errors)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    access_test::TempDir home;
    const std::string in = home / "up.gpx";
    ASSERT_EQ(WriteFileReplacing(in, file), 0);
    automation_test::DemoRun run;
    run.simArgs = {"digifly", "--received", home / "received.gpx"};
    run.simArgs.insert(run.simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    run.cliArgs = {"/GPS=DIGIFLYAIR", "/WR_WPT=" + in, "/EXIT"};
    run.keep = [](const std::string& m) { return m.rfind("Transfer", 0) == 0; };
    const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    ASSERT_FALSE(o.messages.empty());
    EXPECT_EQ(o.messages.back(), c.exitCode == 0 ? "Transfer completed" : "Transfer completed (error)") << o.err;
    if (c.error) {
      EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
    const auto received = ReadWholeFile(home / "received.gpx");
    if (c.ids.empty()) {
      EXPECT_FALSE(received.has_value());
      continue;
    }
    ASSERT_TRUE(received.has_value()) << o.err;
    for (const std::string& id : c.ids) EXPECT_NE(received->find("<name>" + id + "</name>"), std::string::npos) << *received;
  }
}

}  // namespace
}  // namespace kx
