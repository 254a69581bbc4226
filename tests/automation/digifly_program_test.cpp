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
