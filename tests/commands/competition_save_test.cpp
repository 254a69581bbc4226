// The competition save in-process: which files it writes under which name,
// what it reports, how it treats a name that is taken, and why it fails.
#include "commands/competition_save.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "automation/save_test_support.h"
#include "core/files.h"
#include "track_files/igc_security.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"

namespace kx {
namespace {

using automation_test::kSaveMoment;
using automation_test::SaveRun;
using Lines = std::vector<std::string>;

// Name, start of flight, CIVL id and competition id, joined by dots. The save builds this from the
// pilot and the track that SaveRun sets up, so a change there has to be made here too.
constexpr const char* kBase = "Anna Berg.20070810-123456.1234.12";

std::string Igc() { return std::string(kBase) + ".igc"; }
std::string Kml() { return std::string(kBase) + ".kml"; }

// With true the whole track is saved and the list of rows stays empty; SelectedRowsOnly shows the
// other form.
CompetitionSaveOutcome SaveAll(SaveRun& run) {
  return SaveCompetitionLog(run.state, true, {}, &run.report);
}

TEST(CompetitionSave, WritesTheSignedLogbookFileUnderThePilotsNameAndReportsIt) {
  SaveRun run;
  run.Unattended();
  const CompetitionSaveOutcome o = SaveAll(run);
  EXPECT_EQ(o.result, 0) << run.Errors();
  EXPECT_FALSE(o.alreadyProcessed);
  // Full paths here, but bare names from run.Names(), which lists the folder itself. The two
  // checks together show that the outcome tells the truth about the disk.
  EXPECT_EQ(o.written, Lines{run.File(Kml())});
  // Nothing else in the folder: no IGC file unless asked for, no temporary file left.
  EXPECT_EQ(run.Names(), Lines{Kml()});
  EXPECT_EQ(run.report.Lines(), Lines{"File \"" + run.File(Kml()) + "\" written"});
  EXPECT_EQ(run.ui.Product(), run.File(Kml()));
  EXPECT_EQ(run.ui.Status(), "File saved, signature OK");
  EXPECT_EQ(run.state.source.TrackSaved, 1);

  // An unreadable file turns into empty text, so the searches below fail normally instead of
  // reading an empty optional.
  const std::string text = ReadWholeFile(run.File(Kml())).value_or("");
  EXPECT_NE(text.find("Tracklog from Kestrix competition mode"), std::string::npos);
  EXPECT_NE(text.find(automation_test::kDescription), std::string::npos);
  // The salt comes from the same settings the save used; with another one the hash would not
  // match. The point count shows that none of the 300 positions was lost on the way.
  const KmlHashCheck check = CheckKmlFileHash(run.File(Kml()), KmlHashSalt(run.state.settings));
  EXPECT_EQ(check.status, KmlHashStatus::Valid) << check.message;
  EXPECT_EQ(check.points, 300u);
  EXPECT_EQ(run.Errors(), "");
}

TEST(CompetitionSave, TheIgcFileComesWhenAskedFor) {
  // The table amounts to this rule: addIgc always brings the IGC file, compSpecial does so just in
  // an interactive run, and COMP_LOG=IGC does so in an unattended one. The KML file is written in
  // each case.
  const struct {
    const char* name;
    bool unattended;
    int fileType;  // COMP_LOG: 0 KML, 1 IGC
    bool addIgc;
    bool compSpecial;
    bool igc;
  } cases[] = {
      {"interactive, nothing on", false, 0, false, false, false},
      {"Add IGC file to comp. output", false, 0, true, false, true},
      {"interactive CompSpecial", false, 0, false, true, true},
      {"unattended COMP_LOG=KML", true, 0, false, false, false},
      {"unattended: CompSpecial alone asks for nothing", true, 0, false, true, false},
      {"unattended COMP_LOG=IGC", true, 1, false, false, true},
      {"unattended with AddIgcToCompOut", true, 0, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRun run;
    // The file type is set for unattended cases alone, since it belongs to the options that
    // Unattended() returns.
    if (c.unattended) run.Unattended().competitionFileType = c.fileType;
    run.state.competition.addIgcToOutput = c.addIgc;
    run.state.competition.compSpecial = c.compSpecial;
    const CompetitionSaveOutcome o = SaveAll(run);
    ASSERT_EQ(o.result, 0) << run.Errors();
    if (!c.igc) {
      EXPECT_EQ(run.Names(), Lines{Kml()});
      continue;
    }
    EXPECT_EQ(run.Names(), (Lines{Igc(), Kml()}));
    // The order counts here: the IGC file is written and reported before the KML file, and the
    // handling of a taken name depends on it.
    EXPECT_EQ(o.written, (Lines{run.File(Igc()), run.File(Kml())}));
    EXPECT_EQ(run.report.Lines(), (Lines{"File \"" + run.File(Igc()) + "\" written",
                                         "File \"" + run.File(Kml()) + "\" written"}));
    const std::string igc = ReadWholeFile(run.File(Igc())).value_or("");
    // Checks the signature over the text as it lies on disk, with the key taken from the settings
    // of this run.
    EXPECT_EQ(VerifyIgcSecurity(igc, IgcSecurityKeyFromSettings(run.state.settings, run.ui)),
              IgcSecurityCheck::Passed);
    EXPECT_NE(igc.find("HOPLTPILOT: Anna Berg\r\n"), std::string::npos);
    EXPECT_NE(igc.find("HOCIDCOMPETITIONID: 12\r\n"), std::string::npos);
    EXPECT_EQ(igc.rfind("AXKT000", 0), 0u) << igc.substr(0, 40);
  }
}

// Two stations share the folder, or the same flight is downloaded twice in
// one second: the file that is there stays, and the save still succeeds.
TEST(CompetitionSave, ATakenNameIsTheSameFlightUnattendedAndReplacedInteractively) {
  {
    SaveRun run;
    run.Unattended();
    // Puts the other station's file in place first. Its text is no KML, so any overwriting would
    // be plain to see.
    ASSERT_EQ(WriteFileNew(run.File(Kml()), "first station"), 0);
    const CompetitionSaveOutcome o = SaveAll(run);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.alreadyProcessed);
    EXPECT_TRUE(o.written.empty());
    EXPECT_EQ(ReadWholeFile(run.File(Kml())).value_or(""), "first station");
    EXPECT_EQ(run.report.Lines(), Lines{"File \"" + run.File(Kml()) + "\" already processed"});
    EXPECT_EQ(run.Names(), Lines{Kml()});
    EXPECT_EQ(run.Errors(), "");
  }
  {
    // The IGC file comes first; once it is taken nothing more is written.
    SaveRun run;
    // Both files are asked for, but only the IGC name is taken. The KML name is free and still has
    // to stay unused, because a taken name ends the save.
    run.Unattended().competitionFileType = 1;
    ASSERT_EQ(WriteFileNew(run.File(Igc()), "first station"), 0);
    const CompetitionSaveOutcome o = SaveAll(run);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.alreadyProcessed);
    EXPECT_EQ(run.report.Lines(), Lines{"File \"" + run.File(Igc()) + "\" already processed"});
    EXPECT_EQ(run.Names(), Lines{Igc()});
    EXPECT_EQ(ReadWholeFile(run.File(Igc())).value_or(""), "first station");
  }
  {
    SaveRun run;
    ASSERT_EQ(WriteFileNew(run.File(Kml()), "old"), 0);
    const CompetitionSaveOutcome o = SaveAll(run);
    EXPECT_EQ(o.result, 0);
    EXPECT_FALSE(o.alreadyProcessed);
    // The fallback is "old" on purpose: a file that has gone missing fails this check just as one
    // that was not replaced does.
    EXPECT_NE(ReadWholeFile(run.File(Kml())).value_or("old"), "old");
    EXPECT_EQ(run.report.Lines(), Lines{"File \"" + run.File(Kml()) + "\" written"});
  }
}

TEST(CompetitionSave, AFlightReadFromAFileIsSavedWithoutSignature) {
  SaveRun run;
  // The state a flight from a file has: another kind of source, no permission for a G record and
  // no device description.
  run.state.source.SourceKind = kSourceFile;
  run.state.source.GRecordAllowed = 0;
  run.state.source.DeviceDescription.clear();
  run.state.competition.addIgcToOutput = true;
  // An empty pilot shows the placeholders: the save puts a bracketed word where the name or an id
  // is absent and does not fail or leave the part out.
  run.state.competition.pilot = SelectedPilot{};
  ASSERT_EQ(SaveAll(run).result, 0) << run.Errors();
  const std::string base = "[pilot name].20070810-123456.[CIVLID].[COMPID]";
  EXPECT_EQ(run.Names(), (Lines{base + ".igc", base + ".kml"}));
  EXPECT_EQ(run.ui.Status(), "File saved, NO signature");
  const std::string igc = ReadWholeFile(run.File(base + ".igc")).value_or("");
  // The G record holds the signature of an IGC file and starts a line, so the line break keeps a G
  // elsewhere from matching.
  EXPECT_EQ(igc.find("\nG"), std::string::npos);
  // The KML file also has to fail its check, so that it cannot pass for a signed download.
  EXPECT_EQ(CheckKmlFileHash(run.File(base + ".kml"), KmlHashSalt(run.state.settings)).status,
            KmlHashStatus::Invalid);
  const std::string kml = ReadWholeFile(run.File(base + ".kml")).value_or("");
  EXPECT_EQ(kml.find("downloaded="), std::string::npos);
}

TEST(CompetitionSave, FailuresNameTheirCauseAndLeaveNoFile) {
  // Each arrangement spoils one thing in a run that would otherwise succeed. The texts are
  // beginnings of the message, which leaves out the path that changes from run to run.
  const struct {
    const char* name;
    std::function<void(SaveRun&)> arrange;
    const char* error;  // "" for none at all
  } cases[] = {
      {"empty track log", [](SaveRun& r) { r.state.track.points.clear(); }, ""},
      {"outside the time window",
       [](SaveRun& r) { r.state.competition.timeStart = r.state.track.points.back().time + 1; },
       "Save log for competition: No positions found\r\nSome removed due to time filtering"},
      {"no valid time",
       [](SaveRun& r) {
         // A time of 0 counts as no timestamp, and the message names that cause apart from the
         // time window.
         for (auto& p : r.state.track.points) p.time = 0;
       },
       "Save log for competition: No positions found\r\nSome removed due to bad timestamp"},
      {"nine positions", [](SaveRun& r) { r.state.track.points.resize(9); },
       "Save log for competition: Too few positions for statistics analysis"},
      {"a name too long for the folder",
       [](SaveRun& r) { r.state.competition.pilot.name = std::string(250, 'a'); },
       "Save log for competition: Too long filename"},
      {"no such folder", [](SaveRun& r) { r.state.competition.folder = r.File("missing"); },
       "Save log for competition: Error opening file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRun run;
    // Asks for both files, so the empty folder at the end shows that neither was left behind.
    run.Unattended().competitionFileType = 1;
    // Runs after the normal setup, so the damage is not overwritten by it.
    c.arrange(run);
    const CompetitionSaveOutcome o = SaveAll(run);
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(o.written.empty());
    EXPECT_EQ(run.Errors().substr(0, std::string(c.error).size()), c.error);
    // Comparing with an empty text takes zero characters and so passes whatever was reported. This
    // check is what proves that an empty track log fails silently.
    if (*c.error == 0) {
      EXPECT_TRUE(run.ui.Records().empty());
    }
    EXPECT_TRUE(run.Names().empty());
    EXPECT_TRUE(run.report.Lines().empty());
    EXPECT_EQ(run.state.source.TrackSaved, 0);
  }
}

// A file the save cannot make or write names itself and the system's
// reason, in the box, on the status line and in the outcome, and the
// outcome keeps the base name so a rescue can use the same name.
TEST(CompetitionSave, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  const struct {
    const char* name;
    const char* folder;  // in the run's folder
    bool igc;
    const char* message;
    const char* reason;
  } cases[] = {
      {"the folder is missing", "missing", false, "Error opening file", "No such file or directory"},
      {"the folder is a file", "plain", true, "Error opening file", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRun run;
    // Made for both cases, though just the second uses it: a path that goes through an ordinary
    // file gives the system's other reason, "Not a directory".
    ASSERT_EQ(WriteFileNew(run.File("plain"), "not a folder"), 0);
    run.Unattended().competitionFileType = c.igc ? 1 : 0;
    run.state.competition.folder = run.File(c.folder);
    const CompetitionSaveOutcome o = SaveAll(run);
    EXPECT_EQ(o.result, -1);
    // In the second case the IGC file is tried first, so the messages name .igc; in the first the
    // KML file is the one tried.
    const std::string base = run.File(c.folder) + "/" + kBase;
    EXPECT_EQ(o.baseName, base);
    const std::string message =
        std::string(c.message) + ": " + base + (c.igc ? ".igc" : ".kml") + ": " + c.reason;
    EXPECT_EQ(o.failure, message);
    EXPECT_EQ(run.ui.Status(), message);
    // The box holds less than the whole path: it keeps the file's name and
    // the reason and loses the middle of the folders.
    ASSERT_EQ(run.ui.Boxes().size(), 1u);
    // The outcome and the status line were compared whole, but the box is checked in pieces: its
    // length, the start of the path, and the end with file name and reason. What falls out between
    // depends on how long the temporary folder is.
    const std::string box = run.ui.Boxes()[0].text;
    EXPECT_EQ(run.ui.Boxes()[0].caption, "Save log for competition");
    EXPECT_LE(box.size(), kBoxTextMax);
    EXPECT_EQ(box.rfind(std::string(c.message) + ": /", 0), 0u) << box;
    EXPECT_NE(box.find(std::string(kBase) + (c.igc ? ".igc: " : ".kml: ") + c.reason), std::string::npos) << box;
  }
}

// A user interface that notes which thread sets each status text.
class ThreadNotingUi final : public Ui {
 public:
  // Status texts can come from the search thread as well as the caller's, so the list is guarded
  // while it grows. The thread id has to be taken here, inside the call, to be that of the sender.
  void SetStatusLine(std::string_view text) override {
    std::lock_guard lock(mutex_);
    statuses.emplace_back(std::string(text), std::this_thread::get_id());
  }
  void SetProductLine(std::string_view) override {}
  // The test reads this without the lock, which is sound only after the save has returned.
  std::vector<std::pair<std::string, std::thread::id>> statuses;

 protected:
  void PresentBox(BoxKind, const std::string& text, const std::string&) override { boxes.push_back(text); }
  int PresentQuestion(QuestionKind, const std::string&, const std::string&, int keep) override { return keep; }
  OverwriteAppend PresentOverwriteAppend(const std::string&, const std::string&) override {
    return OverwriteAppend::Cancel;
  }
  std::vector<int> PresentChoice(const ChoiceRequest& r) override { return r.preselected; }
  std::optional<std::string> PresentText(const TextRequest&) override { return std::nullopt; }
  std::optional<FileDialogResult> PresentFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  std::mutex mutex_;
  std::vector<std::string> boxes;
};

TEST(CompetitionSave, TheTripSearchRunsOffTheCallersThread) {
  kmltest::TempDir folder;
  ThreadNotingUi ui;
  FixedClock clock(kSaveMoment);
  AppState state(ui, clock);
  state.track.points = kmltest::LineFlight(300);
  state.source.GRecordAllowed = 1;
  state.competition.folder = folder.Path();
  // Opens the time window at 0, so its start does not cut off the flight.
  state.competition.timeStart = 0;
  ASSERT_EQ(SaveCompetitionLog(state, true, {}, nullptr).result, 0);
  // Counts the texts that were checked; without it the loop would also pass if the search reported
  // nothing.
  int searchTexts = 0;
  for (const auto& [text, thread] : ui.statuses) {
    // Other status texts may well come from the caller's thread, so just those of the search are
    // held to the rule.
    if (text.rfind("Computing", 0) != 0) continue;
    ++searchTexts;
    EXPECT_NE(thread, std::this_thread::get_id()) << text;
  }
  EXPECT_GT(searchTexts, 0);
  // The results the search found are in the file.
  const std::string kml = ReadWholeFile(folder.Names().empty() ? "" : folder.File(folder.Names()[0])).value_or("");
  EXPECT_NE(kml.find("<name>Open distance</name>"), std::string::npos);
}

TEST(CompetitionSave, SelectedRowsOnly) {
  SaveRun run;
  std::vector<int> rows;
  // Rows 100 to 149, fifty positions from the middle of the flight and well above the nine that
  // are too few for the statistics.
  for (int i = 100; i < 150; ++i) rows.push_back(i);
  ASSERT_EQ(SaveCompetitionLog(run.state, false, rows, &run.report).result, 0) << run.Errors();
  const KmlHashCheck check = CheckKmlFileHash(run.File(Kml()), KmlHashSalt(run.state.settings));
  // The count is read back from the file, so it shows what was written and not merely what was
  // asked for: 50, where the whole track would give 300.
  EXPECT_EQ(check.points, 50u);
}

}  // namespace
}  // namespace kx
