// The unattended run of the headless program, in-process: command line in,
// settings read, job run against the simulated instrument, notify messages
// and exit code out.
#include "automation/unattended.h"

#include <gtest/gtest.h>

#include <mutex>

#include "access/access_test_support.h"
#include "access/job_clock.h"
#include "automation/command_line.h"
#include "core/files.h"
#include "sim/flytec_sim.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

class RecordingChannel final : public IdentifiedNotifySink {
 public:
  void SetIdentifier(std::uint32_t identifier) override {
    std::lock_guard lock(mutex_);
    identifier_ = identifier;
  }
  void Send(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::uint32_t Identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t identifier_ = 0;
  std::vector<std::string> texts_;
};

sim::FlytecConfig TriInstrument() {
  sim::FlytecConfig c;
  auto text = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc");
  c.recordings = {{"tri.igc", text.value_or("")}};
  return c;
}

// One headless run, as kestrix-cli does it, with its settings in a folder
// of its own.
struct HeadlessRun {
  explicit HeadlessRun(sim::FlytecConfig config = TriInstrument()) : sim(std::move(config)) { sim.Start(); }
  ~HeadlessRun() { sim.Stop(); }

  std::string SettingsFile() const { return folder / "settings.ini"; }

  // Parses line ("DEV" stands for the simulator's device) and runs it.
  int Run(std::string line) {
    const std::size_t dev = line.find("DEV");
    if (dev != std::string::npos) line.replace(dev, 3, sim.DevicePath());
    CommandLineEnv env(ui, clock);
    env.connectNotify = [this](const std::string&, std::string*) { return channel; };
    CommandLineParse parse = ParseCommandLine(line, env);
    EXPECT_FALSE(parse.refused) << parse.error;
    state.commandLineJob = std::move(parse.job);
    // Job time five times faster: the silences that end a list stay far
    // longer than any pause of the simulator.
    state.jobs.SetClock(std::make_shared<ScaledJobClock>(5));
    HeadlessRunOptions options;
    options.settingsPaths = SettingsPaths{SettingsFile(), {}};
    return RunHeadlessJob(state, loop, options);
  }

  std::string Errors() const {
    std::string all;
    for (const auto& b : ui.Boxes()) all += (all.empty() ? "" : " | ") + b.caption + ": " + b.text;
    return all;
  }

  access_test::TempDir folder;
  sim::FlytecSimulator sim;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  ScriptedUi ui;
  FixedClock clock{1700000000};
  HeadlessLoop loop;
  AppState state{ui, clock, &loop};
};

using Texts = std::vector<std::string>;

TEST(HeadlessRun, FlightListReachesTheControllingProgram) {
  HeadlessRun run;
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /FLIGHTLIST /NOTIFY=ctl /SESSION=77 /EXIT"), 0);
  EXPECT_EQ(run.Errors(), "");
  EXPECT_EQ(run.channel->Texts(),
            (Texts{"Transfer started", "Flightlist:\n2019.06.15,11:57:27,1:15:16\n", "Transfer completed"}));
  EXPECT_EQ(run.channel->Identifier(), 77u);
  // Flight lists never touch the track log; an unattended run never stores
  // its settings.
  EXPECT_TRUE(run.state.track.empty());
  EXPECT_FALSE(FileExists(run.SettingsFile()));
  EXPECT_FALSE(run.state.jobs.HasCurrentJob());
  EXPECT_EQ(run.state.commandLineJob, nullptr);
}

TEST(HeadlessRun, SettingsAreReadAndLeftAsTheyWere) {
  // The port comes from the settings file's [ports] group.
  HeadlessRun run;
  const std::string text = "[settings]\r\nCompMode=0\r\n[ports]\r\nCOM7=" + run.sim.DevicePath() + "\r\n";
  ASSERT_EQ(WriteFileNew(run.SettingsFile(), text), 0);
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /COM=7 /FLIGHTLIST /NOTIFY=ctl /EXIT"), 0);
  EXPECT_EQ(run.state.settings.PortName, "COM7");
  EXPECT_EQ(ReadWholeFile(run.SettingsFile()).value_or(""), text);
  EXPECT_EQ(run.channel->Texts().size(), 3u);
}

TEST(HeadlessRun, AFailedJobEndsWithExitCodeOne) {
  const struct {
    const char* name;
    std::function<void(sim::FlytecConfig&)> instrument;
    Texts texts;
  } cases[] = {
      {"no track list",
       [](sim::FlytecConfig& c) {
         c.product = "COMPETINO";
         c.firmware = "1.13";
       },
       {"Transfer started", "Transfer completed (error)"}},
      {"no flight in the list", [](sim::FlytecConfig& c) { c.recordings.clear(); },
       {"Transfer started", "Transfer completed (error)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::FlytecConfig config = TriInstrument();
    c.instrument(config);
    HeadlessRun run(config);
    EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /FLIGHTLIST /NOTIFY=ctl /EXIT"), 1);
    EXPECT_EQ(run.channel->Texts(), c.texts);
  }
}

TEST(HeadlessRun, AnInstrumentThatNeverAnswersUsesTheCommandLineTimeout) {
  access_test::Pty silent;
  ASSERT_TRUE(silent.ok());
  HeadlessRun run;
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=" + silent.slavePath() + " /TIMEOUT=4 /FLIGHTLIST /NOTIFY=ctl /EXIT"), 1);
  EXPECT_EQ(run.Errors(), "Get GPS product data: No valid response from GPS");
  const auto history = run.ui.StatusHistory();
  EXPECT_NE(std::find(history.begin(), history.end(), "Requesting product info (2)"), history.end());
  EXPECT_NE(std::find(history.begin(), history.end(), "Requesting product info (1)"), history.end());
  EXPECT_EQ(std::find(history.begin(), history.end(), "Requesting product info (3)"), history.end());
  EXPECT_EQ(run.channel->Texts(), (Texts{"Transfer started", "Transfer completed (error)"}));
}

TEST(HeadlessRun, JobsThatCannotStartFailAtOnce) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"/GPS=IQCOMPEO /PORT=DEV /OZI_LOG=a.plt /NOTIFY=ctl /EXIT", "Unattended job: The OZI_LOG job is not available yet"},
      {"/GPS=IQCOMPEO /PORT=DEV /RD_WPT=a.wpt /NOTIFY=ctl", "Unattended job: The RD_WPT job is not available yet"},
      // Instruments whose downloads come later.
      {"/GPS=GARMIN /PORT=DEV /KML_LOG=a.kml /NOTIFY=ctl /EXIT",
       "Unattended job: Track log download from GARMIN instruments is not available yet"},
      {"/GPS=FLYMASTER /PORT=DEV /COMP_LOG=KML /NOTIFY=ctl /EXIT",
       "Unattended job: Track log download from FLYMASTER instruments is not available yet"},
      // The instrument family whose flight list is not part of the program yet.
      {"/GPS=FLYMASTER /PORT=DEV /FLIGHTLIST /NOTIFY=ctl /EXIT", "GPS access: Unsupported access function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HeadlessRun run;
    EXPECT_EQ(run.Run(c.line), 1);
    EXPECT_EQ(run.Errors(), c.error);
    EXPECT_TRUE(run.channel->Texts().empty());
    EXPECT_TRUE(run.sim.Requests().empty());
  }
  HeadlessRun nothing;
  EXPECT_EQ(nothing.Run("/EXIT"), 0);
  EXPECT_EQ(nothing.Errors(), "");
}

}  // namespace
}  // namespace kx
