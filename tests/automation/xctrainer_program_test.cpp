// The XC Trainer and Top Navigator roads of the command line, as
// processes: kestrix-sim plays the instrument, which pushes the flight once
// the pilot starts it, and kestrix-cli listens with each /GPS value.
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

// Each case runs the simulator and the command line as a pair, and the switch given to the one
// must fit the /GPS value given to the other: --mxp for XCT_MXP, --topnav for TOPNAV and no model
// switch for XCTRAINER.
TEST(XcTrainerProgram, ACompetitionDownloadWithEachGpsValueIsSaved) {
  struct Case {
    const char* gps;
    std::vector<std::string> simArgs;
  } cases[] = {
      {"/GPS=XCT_MXP", {"xctrainer", "--mxp", "--push-after", "0.5", "--igc", kDemo + "/flight.igc"}},
      {"/GPS=XCTRAINER", {"xctrainer", "--push-after", "0.5", "--igc", kDemo + "/flight.igc"}},
      {"/GPS=TOPNAV", {"xctrainer", "--topnav", "--push-after", "0.5", "--igc", kDemo + "/flight.igc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gps);
    // A new folder for each case keeps a file saved by an earlier case from satisfying the search
    // further down.
    access_test::TempDir home;
    const std::string out = home / "competition";
    std::filesystem::create_directory(out);
    automation_test::DemoRun run;
    run.simArgs = c.simArgs;
    run.cliArgs = {c.gps, "/COMP_LOG=IGC", "/COMP_DIR=" + out, "/COMP_FS=" + kDemo + "/pilots.fsdb",
                   "/TIMEOUT=20", "/EXIT"};
    const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // This has to stop the test, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(o.messages.empty()) << o.err;
    EXPECT_EQ(o.messages.front(), "Transfer started");
    EXPECT_EQ(o.messages.back(), "Transfer completed");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
    // The name has to be longer than the extension, which also keeps substr from starting before
    // the text: "a.igc" has five characters and is compared from index 1, while a bare ".igc" is
    // passed over.
    const auto named = std::find_if(files.begin(), files.end(),
                                    [](const std::string& f) { return f.size() > 4 && f.substr(f.size() - 4) == ".igc"; });
    ASSERT_NE(named, files.end()) << o.err;
    const auto igc = ReadWholeFile(out + "/" + *named);
    ASSERT_TRUE(igc.has_value());
    // IGC position records start with B at the beginning of a line, so the search includes the
    // line break. A B inside a header does not count.
    EXPECT_NE(igc->find("\nB"), std::string::npos);
  }
}

}  // namespace
}  // namespace kx
