// The unattended run of the headless program, in-process: command line in,
// settings read, job run against the simulated instrument, notify messages
// and exit code out.
#include "automation/unattended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "access/access_test_support.h"
#include "access/job_clock.h"
#include "access/job_table.h"
#include "automation/command_line.h"
#include "automation/rescue_home.h"
#include "commands/pilot_list_choice.h"
#include "core/files.h"
#include "sim/flytec_sim.h"
#include "track_files/igc_security.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Records what a run sends to its controlling program. Messages can arrive on another thread than
// the test's, so one mutex guards both the identifier and the texts, and the readers return copies
// that stay usable while more messages come in.
class RecordingChannel final : public IdentifiedNotifySink {
 public:
  void SetIdentifier(std::uint32_t identifier) override {
    std::lock_guard lock(mutex_);
    identifier_ = identifier;
  }
  void Send(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      texts_.emplace_back(text);
    }
    // The callback runs after the lock is released and after the text is stored. A callback may
    // therefore call Texts() and find its own message there; under the lock that call would block
    // on the same non-recursive mutex.
    if (onSend) onSend(text);
  }
  // Called with each message as it is sent (on the sender's thread).
  std::function<void(std::string_view)> onSend;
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
  // If the test file cannot be read, the recording is an empty text rather than an error here, so
  // the tests that compare the flight fail later.
  auto text = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc");
  c.recordings = {{"tri.igc", text.value_or("")}};
  return c;
}

// One headless run, as kestrix-cli does it, with its settings in a folder
// of its own.
struct HeadlessRun {
  // The simulator starts in the constructor body, when all members exist, and the destructor stops
  // it. Its device path is thus valid for every Run() of this object.
  explicit HeadlessRun(sim::FlytecConfig config = TriInstrument()) : sim(std::move(config)) { sim.Start(); }
  ~HeadlessRun() { sim.Stop(); }

  std::string SettingsFile() const { return folder / "settings.ini"; }

  // Parses line ("DEV" stands for the simulator's device) and runs it.
  int Run(std::string line) {
    // Only the first "DEV" is replaced, and the search is case-sensitive. In a line with folder
    // paths, /PORT=DEV has to come before them, because a path that happens to contain these
    // letters would otherwise be changed instead.
    const std::size_t dev = line.find("DEV");
    if (dev != std::string::npos) line.replace(dev, 3, sim.DevicePath());
    CommandLineEnv env(ui, clock);
    // Each connection gets the same channel, whatever name /NOTIFY gives. The channel belongs to
    // the fixture, so its messages can still be read when the run is over.
    env.connectNotify = [this](const std::string&, std::string*) { return channel; };
    CommandLineParse parse = ParseCommandLine(line, env);
    // A refused line is recorded as a failure but does not stop the function: an ASSERT would need
    // a void return type.
    EXPECT_FALSE(parse.refused) << parse.error;
    state.commandLineJob = std::move(parse.job);
    // Job time five times faster: the silences that end a list stay far
    // longer than any pause of the simulator.
    state.jobs.SetClock(std::make_shared<ScaledJobClock>(5));
    HeadlessRunOptions options;
    // Settings and rescued flights both go below the run's own temporary folder, so tests do not
    // see each other's files or those of the user who runs them.
    options.settingsPaths = SettingsPaths{SettingsFile(), {}};
    options.rescueFolders = std::vector<std::string>{RescueFolder()};
    return RunHeadlessJob(state, loop, options);
  }

  std::string RescueFolder() const { return folder / "rescue"; }
  std::string Rescued(const std::string& name) const { return RescueFolder() + "/" + name; }

  // Joins the recorded boxes as "caption: text", with " | " between them. An empty result means
  // that no box was recorded, which is why tests compare it with "" and print it when an exit code
  // is wrong.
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
  // Declared last because it holds references to ui and clock and a pointer to loop. Members are
  // built in order of declaration and destroyed in reverse, so these three outlive the state.
  AppState state{ui, clock, &loop};
};

using Texts = std::vector<std::string>;

TEST(HeadlessRun, FlightListReachesTheControllingProgram) {
  HeadlessRun run;
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /FLIGHTLIST /NOTIFY=ctl /SESSION=77 /EXIT"), 0);
  EXPECT_EQ(run.Errors(), "");
  // The whole sequence is compared, so an additional message, a missing one or a changed order
  // fails the test. The list arrives as one message with its line breaks inside.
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
  // The command line names only number 7. The run has to turn it into COM7 and look up the device
  // under that key, so the job can reach the simulator only if the file was read.
  const std::string text = "[settings]\r\nCompMode=0\r\n[ports]\r\nCOM7=" + run.sim.DevicePath() + "\r\n";
  ASSERT_EQ(WriteFileNew(run.SettingsFile(), text), 0);
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /COM=7 /FLIGHTLIST /NOTIFY=ctl /EXIT"), 0);
  EXPECT_EQ(run.state.settings.PortName, "COM7");
  // The comparison is byte for byte: even a rewrite with the same values but other line ends or
  // another order would fail.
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
    // Each case changes a fresh configuration, and does so before the simulator is built from it.
    sim::FlytecConfig config = TriInstrument();
    c.instrument(config);
    HeadlessRun run(config);
    EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /FLIGHTLIST /NOTIFY=ctl /EXIT"), 1);
    EXPECT_EQ(run.channel->Texts(), c.texts);
  }
}

TEST(HeadlessRun, AnInstrumentThatNeverAnswersUsesTheCommandLineTimeout) {
  // A terminal on which nobody answers. The fixture's own simulator runs too but is not used,
  // since the line names this device instead of DEV.
  access_test::Pty silent;
  ASSERT_TRUE(silent.ok());
  HeadlessRun run;
  EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=" + silent.slavePath() + " /TIMEOUT=4 /FLIGHTLIST /NOTIFY=ctl /EXIT"), 1);
  EXPECT_EQ(run.Errors(), "Get GPS product data: No valid response from GPS");
  // The history is searched because a later status replaces the one before. The count must have
  // shown 2 and 1 but not 3, which ties the wait to the 4 given on the command line.
  const auto history = run.ui.StatusHistory();
  EXPECT_NE(std::find(history.begin(), history.end(), "Requesting product info (2)"), history.end());
  EXPECT_NE(std::find(history.begin(), history.end(), "Requesting product info (1)"), history.end());
  EXPECT_EQ(std::find(history.begin(), history.end(), "Requesting product info (3)"), history.end());
  EXPECT_EQ(run.channel->Texts(), (Texts{"Transfer started", "Transfer completed (error)"}));
}

TEST(HeadlessRun, JobsThatCannotStartFailAtOnce) {
  // A table without the cells the instrument's row names.
  static const JobTable kEmptyTable{};
  const struct {
    const char* line;
    const char* error;
    bool emptyTable = false;
  } cases[] = {
      {"/GPS=MLR /PORT=DEV /RD_WPT=a.wpt /NOTIFY=ctl", "GPS access: Unsupported access function", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HeadlessRun run;
    // The table is handed over as a pointer before the run starts. It is static, so it stays valid
    // for as long as the run may use it.
    if (c.emptyTable) run.state.jobs.SetJobTable(&kEmptyTable);
    EXPECT_EQ(run.Run(c.line), 1);
    EXPECT_EQ(run.Errors(), c.error);
    // The job is refused before the transfer begins: the controlling program gets no "Transfer
    // started", and the instrument no request.
    EXPECT_TRUE(run.channel->Texts().empty());
    EXPECT_TRUE(run.sim.Requests().empty());
  }
  // A line with no job in it is not a failure: the run ends with exit code 0 and shows no error.
  HeadlessRun nothing;
  EXPECT_EQ(nothing.Run("/EXIT"), 0);
  EXPECT_EQ(nothing.Errors(), "");
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// The competition download: Anna Berg's instrument carries her identity
// waypoints, the pilot list knows her.
sim::FlytecConfig AnnasInstrument() {
  sim::FlytecConfig c = TriInstrument();
  // Both numbers must agree with the row "Anna Berg,12,1234" in CompetitionFolder and with the end
  // of kAnnaBase, where they stand the other way round: 1234, then 12.
  c.compId = 12;
  c.civlId = 1234;
  return c;
}

// 2023-11-14 22:13:20 UTC is the clock of every HeadlessRun.
constexpr const char* kAnnaBase = "Anna Berg.20231114-221320.1234.12";

// The pilot list and the saved flights have separate folders. Files() can then be compared with
// the expected names directly, and a temporary file left behind would show up as an extra name.
struct CompetitionFolder {
  CompetitionFolder() {
    EXPECT_EQ(WriteFileNew(lists / "pilots.csv", "Name,CompId,CivlId\r\nBen Ode,7,5678\r\nAnna Berg,12,1234\r\n"),
              0);
  }
  // The command line of the controlling program.
  std::string Line(const char* fileType) const {
    return std::string("/GPS=IQCOMPEO /PORT=DEV /COMP_LOG=") + fileType + " /COMP_DIR=" + out.path() +
           " /COMP_FS=" + (lists / "pilots.csv") + " /NOTIFY=ctl /TRACK=0 /EXIT";
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) names.push_back(e.path().filename());
    // A directory iterator gives no particular order, so the names are sorted to make the
    // comparison repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }
  access_test::TempDir lists;
  access_test::TempDir out;
};

// The messages without the progress lines, and whether the progress lines
// came between the start and the first other message.
Texts WithoutProgress(const Texts& texts, bool* progressInPlace) {
  Texts kept;
  bool sawProgress = false;
  *progressInPlace = true;
  for (const auto& t : texts) {
    if (t.rfind("Progress ", 0) == 0) {
      sawProgress = true;
      // Exactly one kept message means that only the start has been sent. Start, progress, pilot
      // is in place; start, pilot, progress is not, as two messages are already kept when the
      // progress line comes.
      if (kept.size() != 1) *progressInPlace = false;
      continue;
    }
    kept.push_back(t);
  }
  // A run without a single progress line also counts as wrong; otherwise a download that reported
  // none would pass unnoticed.
  if (!sawProgress) *progressInPlace = false;
  return kept;
}

TEST(CompetitionDownload, SavesUnderThePilotsNameAndReportsEachFile) {
  for (const char* type : {"KML", "IGC"}) {
    SCOPED_TRACE(type);
    CompetitionFolder comp;
    HeadlessRun run(AnnasInstrument());
    EXPECT_EQ(run.Run(comp.Line(type)), 0) << run.Errors();
    EXPECT_EQ(run.Errors(), "");
    const bool igc = std::string(type) == "IGC";
    const std::string kml = comp.out / (std::string(kAnnaBase) + ".kml");
    const std::string igcFile = comp.out / (std::string(kAnnaBase) + ".igc");
    bool progressInPlace = false;
    Texts expected = {"Transfer started", "Pilot [12] Anna Berg"};
    // An IGC job saves a KML file as well and reports the IGC file first; a KML job saves and
    // reports just the one.
    if (igc) expected.push_back("File \"" + igcFile + "\" written");
    expected.push_back("File \"" + kml + "\" written");
    expected.push_back("Transfer completed");
    EXPECT_EQ(WithoutProgress(run.channel->Texts(), &progressInPlace), expected);
    EXPECT_TRUE(progressInPlace);
    // The instrument's identities chose the pilot: nobody was asked.
    for (const auto& r : run.ui.Records()) EXPECT_NE(r.kind, "choice") << r.caption;

    const Texts files = igc ? Texts{std::string(kAnnaBase) + ".igc", std::string(kAnnaBase) + ".kml"}
                            : Texts{std::string(kAnnaBase) + ".kml"};
    EXPECT_EQ(comp.Files(), files);
    const KmlHashCheck check = CheckKmlFileHash(kml, KmlHashSalt(run.state.settings));
    EXPECT_EQ(check.status, KmlHashStatus::Valid) << check.message;
    if (igc) {
      EXPECT_EQ(VerifyIgcSecurity(ReadWholeFile(igcFile).value_or(""),
                                  IgcSecurityKeyFromSettings(run.state.settings, run.ui)),
                IgcSecurityCheck::Passed);
    }
  }
}

TEST(CompetitionDownload, AFailedDownloadSavesNothing) {
  const struct {
    const char* name;
    std::function<void(sim::FlytecConfig&)> fault;
  } cases[] = {
      {"line hung up in the track", [](sim::FlytecConfig& c) { c.hangUpAfter = sim::OutputPosition{sim::OutputPosition::kTrack, 20000}; }},
      {"a byte lost in the track", [](sim::FlytecConfig& c) { c.byteFaults = {{{sim::OutputPosition::kTrack, 5000}, -1}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompetitionFolder comp;
    sim::FlytecConfig config = AnnasInstrument();
    c.fault(config);
    HeadlessRun run(config);
    EXPECT_EQ(run.Run(comp.Line("IGC")), 1);
    const Texts texts = run.channel->Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Transfer started");
    EXPECT_EQ(texts.back(), "Transfer completed (error)");
    // The number of progress lines before the fault is not fixed, so only the first and last
    // messages are compared, and none in between may report a file.
    for (const auto& t : texts) EXPECT_EQ(t.find("File \""), std::string::npos) << t;
    EXPECT_TRUE(comp.Files().empty());
  }
}

TEST(CompetitionDownload, TheSameFlightInTheSameSecondIsAlreadyProcessed) {
  CompetitionFolder comp;
  const std::string igc = comp.out / (std::string(kAnnaBase) + ".igc");
  const std::string kml = comp.out / (std::string(kAnnaBase) + ".kml");
  std::string firstIgc, firstKml;
  {
    // The inner block ends the first run and its simulator before the second starts. Its files are
    // read back here so that the second run can be shown to have left them unchanged.
    HeadlessRun first(AnnasInstrument());
    ASSERT_EQ(first.Run(comp.Line("IGC")), 0) << first.Errors();
    firstIgc = ReadWholeFile(igc).value_or("");
    firstKml = ReadWholeFile(kml).value_or("");
    ASSERT_FALSE(firstKml.empty());
  }
  // A second station downloads the flight again; the clock has not moved.
  HeadlessRun second(AnnasInstrument());
  second.clock.SetUnixTime(1700000000);
  EXPECT_EQ(second.Run(comp.Line("IGC")), 0) << second.Errors();
  bool progressInPlace = false;
  // Only the IGC file is named as already processed; there is no message for the KML file. The job
  // still counts as a success.
  EXPECT_EQ(WithoutProgress(second.channel->Texts(), &progressInPlace),
            (Texts{"Transfer started", "Pilot [12] Anna Berg", "File \"" + igc + "\" already processed",
                   "Transfer completed"}));
  EXPECT_EQ(ReadWholeFile(igc).value_or(""), firstIgc);
  EXPECT_EQ(ReadWholeFile(kml).value_or(""), firstKml);
  EXPECT_EQ(comp.Files().size(), 2u);
}

TEST(CompetitionDownload, APilotTheListDoesNotKnowIsSavedWithTheNumbers) {
  CompetitionFolder comp;
  sim::FlytecConfig config = TriInstrument();
  config.compId = 99;
  HeadlessRun run(config);
  EXPECT_EQ(run.Run(comp.Line("KML")), 0) << run.Errors();
  // Where the list gives no name or CIVL number, a bracketed placeholder takes its place in the
  // file name. The 99 comes from the instrument.
  const std::string base = "[pilot name].20231114-221320.[CIVLID].99";
  EXPECT_EQ(comp.Files(), Texts{base + ".kml"});
  bool progressInPlace = false;
  EXPECT_EQ(WithoutProgress(run.channel->Texts(), &progressInPlace),
            (Texts{"Transfer started", "Pilot [99] ", kNoPilotNote,
                   "File \"" + (comp.out / (base + ".kml")) + "\" written", "Transfer completed"}));
}

TEST(CompetitionDownload, WithoutAPilotListTheCommandLineNamesThePilot) {
  CompetitionFolder comp;
  HeadlessRun run(TriInstrument());
  // The line has no /COMP_FS, so the list that CompetitionFolder wrote is not used. The quotes
  // keep the space inside the pilot's name.
  const std::string line = "/GPS=IQCOMPEO /PORT=DEV /COMP_LOG=KML /COMP_DIR=" + comp.out.path() +
                           " /PILOT=\"Cleo Dune\" /COMPID=31 /NOTIFY=ctl /EXIT";
  EXPECT_EQ(run.Run(line), 0) << run.Errors();
  EXPECT_EQ(comp.Files(), Texts{"Cleo Dune.20231114-221320.[CIVLID].31.kml"});
}

TEST(TrackLogJobs, KmlAndIgcFilesNamedByTheCommandLine) {
  access_test::TempDir out;
  {
    HeadlessRun run;
    EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /KML_LOG=" + (out / "flight-$date.kml") + " /NOTIFY=ctl /EXIT"), 0)
        << run.Errors();
    EXPECT_EQ(run.channel->Texts().back(), "Transfer completed");
    // $date becomes the day of the flight, 2019-06-15, and not that of the run's clock, which
    // stands at 2023-11-14.
    EXPECT_EQ(CheckKmlFileHash(out / "flight-20190615.kml", KmlHashSalt(run.state.settings)).status,
              KmlHashStatus::Valid);
  }
  // The order matters: the second run finds number 01 taken by the first and has to choose 02. The
  // slash at the end of /IGC_LOG makes the value a folder.
  for (const char* number : {"01", "02"}) {
    HeadlessRun run;
    EXPECT_EQ(run.Run("/GPS=IQCOMPEO /PORT=DEV /IGC_LOG=" + out.path() + "/ /NOTIFY=ctl /EXIT"), 0) << run.Errors();
    const std::string igc = ReadWholeFile(out / ("2019-06-15-xxx-567-" + std::string(number) + ".igc")).value_or("");
    // The instrument's own text, its own security lines and all.
    EXPECT_EQ(igc.rfind("AFLY567", 0), 0u) << igc.substr(0, 20);
    EXPECT_EQ(run.channel->Texts().back(), "Transfer completed");
  }
  // Without OVERWRITE the file from before stays and the flight counts as
  // not saved; it is kept under the file's name.
  HeadlessRun again;
  EXPECT_EQ(again.Run("/GPS=IQCOMPEO /PORT=DEV /WIN=0 /KML_LOG=" + (out / "flight-$date.kml") + " /NOTIFY=ctl /EXIT"),
            1);
  const Texts texts = again.channel->Texts();
  // Without this check, end() - 3 would point before the start of a shorter list.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(Texts(texts.end() - 3, texts.end()),
            (Texts{"File already exists: " + (out / "flight-20190615.kml"),
                   "Flight kept in " + again.Rescued("flight-20190615.igc"), "Transfer completed (error)"}));
  EXPECT_TRUE(FileExists(again.Rescued("flight-20190615.raw.igc")));
}

// Collects the lines that start with B, cut to width characters. For an IGC fix, 35 covers 1 for
// the letter, 6 for the time, 8 for latitude, 9 for longitude, 1 for validity and 5 for each
// altitude. Anything after that, such as extensions or a carriage return, is left out of the
// comparison.
std::vector<std::string> BRecords(const std::string& text, std::size_t width) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line break ends at the end of the text; at then moves past it and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    if (text[at] == 'B') records.push_back(text.substr(at, std::min(width, end - at)));
    at = end + 1;
  }
  return records;
}

// The competition folder goes away while the flight comes in: the save
// fails, naming the file and the reason, and the flight is kept whole in
// the rescue folder under the name the save chose, signed.
TEST(CompetitionDownload, AFolderRemovedDuringTheDownloadKeepsTheFlight) {
  CompetitionFolder comp;
  HeadlessRun run(AnnasInstrument());
  bool removed = false;
  run.channel->onSend = [&](std::string_view text) {
    // Waiting for the first progress line lets the folder check before the download succeed, so it
    // is the save that fails. The flag limits the removal to one time.
    if (!removed && text.rfind("Progress ", 0) == 0) {
      removed = true;
      std::filesystem::remove_all(comp.out.path());
    }
  };
  EXPECT_EQ(run.Run(comp.Line("IGC")), 1);
  // Without this, the run could have failed for another reason and the folder would never have
  // been removed.
  ASSERT_TRUE(removed);
  const std::string igcFile = comp.out / (std::string(kAnnaBase) + ".igc");
  bool progressInPlace = false;
  EXPECT_EQ(WithoutProgress(run.channel->Texts(), &progressInPlace),
            (Texts{"Transfer started", "Pilot [12] Anna Berg",
                   "Error opening file: " + igcFile + ": No such file or directory",
                   "Flight kept in " + run.Rescued(std::string(kAnnaBase) + ".igc"), "Transfer completed (error)"}));
  EXPECT_EQ(run.ui.Status(), "Flight kept in " + run.Rescued(std::string(kAnnaBase) + ".igc"));

  const std::string kept = ReadWholeFile(run.Rescued(std::string(kAnnaBase) + ".igc")).value_or("");
  EXPECT_EQ(VerifyIgcSecurity(kept, IgcSecurityKeyFromSettings(run.state.settings, run.ui)),
            IgcSecurityCheck::Passed);
  EXPECT_NE(kept.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos);
  // Every fix of the recording, in order: time, position, validity and both altitudes.
  const std::string recording = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc").value_or("");
  const auto fixes = BRecords(recording, 35);
  // Stops the test if the recording is missing or incomplete; two empty lists would compare as
  // equal below.
  ASSERT_EQ(fixes.size(), 4514u);
  EXPECT_EQ(BRecords(kept, 35), fixes);
  // A second copy is kept beside the signed one. Only its fixes are compared, not its other lines.
  const std::string raw = ReadWholeFile(run.Rescued(std::string(kAnnaBase) + ".raw.igc")).value_or("");
  EXPECT_EQ(BRecords(raw, 35), fixes);
}

}  // namespace
}  // namespace kx
