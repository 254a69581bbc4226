/*
 * Checks how a pilot is settled for a competition save or an upload, and how pilot lists are read
 * and written. The ids at hand mark an entry of the list, which a person, a queued answer or
 * nobody at all then confirms or changes. A save goes ahead with bare numbers when no pilot is
 * found, while an upload that gets no answer is dropped. PilotRun holds the state for the choice
 * tests, around a ScriptedUi or, through HeadlessRun, a HeadlessUi over memory streams. The file
 * tests use their own fixture with a temporary folder.
 */
#include "commands/pilot_list_choice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "automation/command_line.h"
#include "state/app_state.h"
#include "support/recording_sink.h"
#include "ui/headless_ui.h"
#include "ui/scripted_ui.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

using test_support::RecordingSink;

// An id of -1 means that the pilot has none.
PilotEntry P(std::string name, std::int32_t comp, std::int32_t civl) {
  PilotEntry e;
  e.name = std::move(name);
  e.competitionId = comp;
  e.civlId = civl;
  return e;
}

// One pilot has both ids, one just a competition id and one just a CIVL id, so a match can be
// tried through either. The numbers-only entry follows the three pilots in the choice, at index 3.
PilotList ThreePilots() {
  PilotList list;
  list.entries = {P("Anna Berg", 12, 1234), P("Ben Ode", 7, -1), P("Cleo", -1, 99)};
  return list;
}

// An AppState around any user interface, unattended or not.
struct PilotRun {
  // The command line job is what makes the run unattended. Its pilot and ids appear nowhere in the
  // list, so a test can tell where a result came from.
  explicit PilotRun(Ui& ui, bool unattended = true) : state(ui, clock) {
    state.settings.PortName = "/dev/ttyUSB0";
    state.source.DeviceModel = "Compeo";
    state.pilots = ThreePilots();
    if (unattended) {
      state.commandLineJob = std::make_unique<CommandLineJob>();
      state.commandLineJob->pilotName = "Pilot from the line";
      state.commandLineJob->compId = 5;
      state.commandLineJob->civlId = 55;
    }
  }
  // Declared ahead of state, which is constructed from it.
  FixedClock clock{1186749296};
  AppState state;
  RecordingSink report;
  // Recognisable start values: if they are still there after a call, the call left the pilot
  // alone.
  SelectedPilot pilot{"before", 1, 2};
};

// A match through one id brings the entry's own pair: {-1, 1234} gives 12 and 1234 for Anna Berg.
// {12, 99} fits Anna Berg and Cleo at once, and Cleo is taken. Without a match the ids pass
// through unchanged with an empty name, and the fourth entry is the marked one.
TEST(CompetitionPilotChoice, IdsPreselectAndNoMatchMeansNumbersOnly) {
  struct Case {
    PilotIds ids;
    PilotChoice outcome;
    const char* name;
    std::int32_t comp, civl;
    int preselected;
    const char* pilotLine;
    bool note;  // the numbers-only note follows
  } cases[] = {
      {{-1, 1234}, PilotChoice::Chosen, "Anna Berg", 12, 1234, 0, "Pilot [12] Anna Berg", false},
      {{7, -1}, PilotChoice::Chosen, "Ben Ode", 7, -1, 1, "Pilot [7] Ben Ode", false},
      {{12, 99}, PilotChoice::Chosen, "Cleo", -1, 99, 2, "Pilot [-1] Cleo", false},  // the CIVL id decides first
      {{42, 4242}, PilotChoice::NumbersOnly, "", 42, 4242, 3, "Pilot [42] ", true},
      {{-1, -1}, PilotChoice::NumbersOnly, "", -1, -1, 3, "Pilot [-1] ", true},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;  // nobody answers: the marked entry is taken
    PilotRun run(ui);
    EXPECT_EQ(SelectCompetitionPilot(run.state, c.ids, run.pilot, &run.report), c.outcome) << c.name;
    EXPECT_EQ(run.pilot, (SelectedPilot{c.name, c.comp, c.civl}));
    std::vector<std::string> report = {c.pilotLine};
    if (c.note) report.emplace_back(kNoPilotNote);
    EXPECT_EQ(run.report.Lines(), report);
    const ChoiceRequest asked = ui.LastChoice();
    EXPECT_EQ(asked.caption, "Save competition log (/dev/ttyUSB0, Compeo)");
    ASSERT_EQ(asked.items.size(), 4u);
    EXPECT_EQ(asked.items[0], "Anna Berg (comp. 12, CIVL 1234)");
    EXPECT_FALSE(asked.multiple);
    EXPECT_EQ(asked.preselected, std::vector<int>{c.preselected});
  }
}

TEST(CompetitionPilotChoice, APersonsPickAndCancel) {
  {
    ScriptedUi ui;
    PilotRun run(ui);
    // The pick overrides the mark: the ids match Anna Berg at index 0, but index 2 is Cleo.
    ui.QueueChoice({2});
    EXPECT_EQ(SelectCompetitionPilot(run.state, {-1, 1234}, run.pilot, &run.report), PilotChoice::Chosen);
    EXPECT_EQ(run.pilot, (SelectedPilot{"Cleo", -1, 99}));
  }
  {
    ScriptedUi ui;
    PilotRun run(ui);
    ui.QueueChoice({3});  // the numbers-only entry on purpose
    EXPECT_EQ(SelectCompetitionPilot(run.state, {-1, 1234}, run.pilot, &run.report), PilotChoice::NumbersOnly);
    // The ids come back as they were given; the 12 of the matching entry is not filled in.
    EXPECT_EQ(run.pilot, (SelectedPilot{"", -1, 1234}));
  }
  {
    // Interactive: Cancel saves nothing and changes nothing.
    ScriptedUi ui;
    PilotRun run(ui, false);
    // Without a model the caption names the port alone, with no comma left behind.
    run.state.source.DeviceModel.clear();
    // An empty selection stands for Cancel, which differs from queueing nothing, where the marked
    // entry is taken.
    ui.QueueChoice({});
    EXPECT_EQ(SelectCompetitionPilot(run.state, {-1, 1234}, run.pilot, nullptr), PilotChoice::Cancelled);
    EXPECT_EQ(run.pilot, (SelectedPilot{"before", 1, 2}));
    EXPECT_EQ(ui.LastChoice().caption, "Save competition log (/dev/ttyUSB0)");
  }
  {
    // Unattended, the run ends afterwards: a cancelled choice still saves.
    ScriptedUi ui;
    PilotRun run(ui);
    ui.QueueChoice({});
    EXPECT_EQ(SelectCompetitionPilot(run.state, {-1, 1234}, run.pilot, &run.report), PilotChoice::NumbersOnly);
    EXPECT_EQ(run.pilot, (SelectedPilot{"", -1, 1234}));
    EXPECT_EQ(run.report.Lines().back(), kNoPilotNote);
  }
}

// With an empty list the ids passed in play no part: the name, 5 and 55 all come from the command
// line job. No pilot line is reported either.
TEST(CompetitionPilotChoice, UnattendedWithoutAListTakesTheJobsPilot) {
  ScriptedUi ui;
  PilotRun run(ui);
  run.state.pilots = PilotList{};
  EXPECT_EQ(SelectCompetitionPilot(run.state, {-1, 1234}, run.pilot, &run.report), PilotChoice::Chosen);
  EXPECT_EQ(run.pilot, (SelectedPilot{"Pilot from the line", 5, 55}));
  EXPECT_TRUE(ui.Records().empty()) << "nothing is asked";
  EXPECT_TRUE(run.report.Lines().empty());
}

// HeadlessUi over given streams: the answers to read (nullptr: no
// terminal) and what the person would see.
struct HeadlessRun {
  // A memory stream is no terminal, so inIsTerminal is set by hand to make HeadlessUi ask. Null
  // answers leave the input unset. The cast is there for the signature of fmemopen; the mode "r"
  // means the literal is read and not written.
  explicit HeadlessRun(const char* answers) {
    err = open_memstream(&errText, &errSize);
    HeadlessStreams s;
    s.err = err;
    s.columns = 80;
    if (answers) {
      in = fmemopen(const_cast<char*>(answers), std::char_traits<char>::length(answers), "r");
      s.in = in;
      s.inIsTerminal = true;
    }
    ui = std::make_unique<HeadlessUi>(s);
    run = std::make_unique<PilotRun>(*ui);
  }
  // The order matters. The run refers to the user interface, and the user interface to the
  // streams, so they go in that order before the streams are closed; left to the members' own
  // destructors, both would outlive the streams. errText is freed last because closing the stream
  // may still write to it and update the pointer.
  ~HeadlessRun() {
    run.reset();
    ui.reset();
    if (in) std::fclose(in);
    std::fclose(err);
    std::free(errText);
  }
  // open_memstream brings errText and errSize up to date on a flush or close, so reading them
  // without the flush could miss output or use an old pointer.
  std::string Seen() {
    std::fflush(err);
    return std::string(errText, errSize);
  }
  std::FILE* in = nullptr;
  std::FILE* err = nullptr;
  char* errText = nullptr;
  std::size_t errSize = 0;
  std::unique_ptr<HeadlessUi> ui;
  std::unique_ptr<PilotRun> run;
};

// With no terminal the marked entry is taken: the matching pilot if there is one, otherwise the
// bare numbers. The output still says that nobody could be asked.
TEST(CompetitionPilotChoice, HeadlessWithoutATerminalConfirmsTheMatchOrSavesTheNumbers) {
  {
    HeadlessRun h(nullptr);
    EXPECT_EQ(SelectCompetitionPilot(h.run->state, {-1, 1234}, h.run->pilot, &h.run->report), PilotChoice::Chosen);
    EXPECT_EQ(h.run->pilot.name, "Anna Berg");
    EXPECT_NE(h.Seen().find("Anna Berg (comp. 12, CIVL 1234)) (no terminal to ask)"), std::string::npos) << h.Seen();
  }
  {
    HeadlessRun h(nullptr);
    EXPECT_EQ(SelectCompetitionPilot(h.run->state, {42, -1}, h.run->pilot, &h.run->report),
              PilotChoice::NumbersOnly);
    EXPECT_EQ(h.run->pilot, (SelectedPilot{"", 42, -1}));
    EXPECT_EQ(h.run->report.Lines(), (std::vector<std::string>{"Pilot [42] ", kNoPilotNote}));
  }
}

// The numbers typed here count from 1, unlike the indexes of the scripted tests: 3 is Cleo and 4
// the entry without a pilot. In the fourth row 9 is beyond the four entries and x is no number, so
// the question goes on until 2 gives Ben Ode.
TEST(CompetitionPilotChoice, HeadlessWithATerminalAsksThePerson) {
  struct Case {
    const char* answers;
    PilotIds ids;
    PilotChoice outcome;
    const char* name;
  } cases[] = {
      {"3\n", {42, -1}, PilotChoice::Chosen, "Cleo"},           // no match: the person picks
      {"\n", {42, -1}, PilotChoice::NumbersOnly, ""},           // Enter takes the marked entry
      {"\n", {-1, 1234}, PilotChoice::Chosen, "Anna Berg"},     // the match is marked
      {"9\nx\n2\n", {42, -1}, PilotChoice::Chosen, "Ben Ode"},  // until the answer makes sense
      {"", {42, -1}, PilotChoice::NumbersOnly, ""},             // input ends: the flight is still saved
  };
  for (const auto& c : cases) {
    HeadlessRun h(c.answers);
    EXPECT_EQ(SelectCompetitionPilot(h.run->state, c.ids, h.run->pilot, &h.run->report), c.outcome) << c.answers;
    EXPECT_EQ(h.run->pilot.name, c.name) << c.answers;
    const std::string seen = h.Seen();
    EXPECT_NE(seen.find("  4  No pilot: save as [pilot name]"), std::string::npos) << seen;
  }
}

// The headless program: a pilot the identities select is taken without a
// question even at a terminal; only an unknown pilot is asked about.
TEST(CompetitionPilotChoice, HeadlessConfirmsAMatchWithoutAsking) {
  {
    // Had the question been asked, this 3 would have picked Cleo. Anna Berg in the result shows
    // that the answer was not used.
    HeadlessRun h("3\n");
    // The last argument makes a match count as confirmed without a question; the calls above leave
    // it out and do ask.
    EXPECT_EQ(SelectCompetitionPilot(h.run->state, {-1, 1234}, h.run->pilot, &h.run->report, true),
              PilotChoice::Chosen);
    EXPECT_EQ(h.run->pilot, (SelectedPilot{"Anna Berg", 12, 1234}));
    EXPECT_EQ(h.Seen().find("No pilot: save as"), std::string::npos) << h.Seen();
    EXPECT_EQ(h.run->report.Lines(), (std::vector<std::string>{"Pilot [12] Anna Berg"}));
  }
  {
    // The same flag with ids that match nobody: now the list is shown and the 3 is read.
    HeadlessRun h("3\n");
    EXPECT_EQ(SelectCompetitionPilot(h.run->state, {42, -1}, h.run->pilot, &h.run->report, true),
              PilotChoice::Chosen);
    EXPECT_EQ(h.run->pilot.name, "Cleo");
    EXPECT_NE(h.Seen().find("No pilot: save as"), std::string::npos);
  }
}

// The sources are tried in turn: the instrument, the command line job, the previous choice. Ids of
// two sources are not mixed, so with the instrument's CIVL id 1234 the competition id stays -1
// although the job has 5.
TEST(CompetitionPilotChoice, CurrentIdsAndTheReportLine) {
  ScriptedUi ui;
  PilotRun run(ui);
  const SelectedPilot previous{"x", 8, 88};
  run.state.source.civlId = 1234;
  EXPECT_EQ(CurrentPilotIds(run.state, previous).civlId, 1234) << "the instrument's identity first";
  EXPECT_EQ(CurrentPilotIds(run.state, previous).competitionId, -1);
  run.state.source.civlId = -1;
  EXPECT_EQ(CurrentPilotIds(run.state, previous).competitionId, 5) << "then COMPID and CIVLID";
  run.state.commandLineJob.reset();
  EXPECT_EQ(CurrentPilotIds(run.state, previous).competitionId, 8);

  EXPECT_EQ(PilotReportLine({"Anna Berg", -1, 1234}), "Pilot [-1] Anna Berg");
  // "Pilot [123] " takes 12 bytes, which leaves room for 67 of the 70 letters within 79.
  const std::string line = PilotReportLine({std::string(70, 'e') + "\xE2\x82\xAC\xE2\x82\xAC", 123, -1});
  EXPECT_EQ(line, "Pilot [123] " + std::string(67, 'e')) << "cut to 79 bytes, never inside a character";
}

struct PilotFilesTest : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1186749296};
  AppState state{ui, clock};
  test::TempFolder folder;

  void SetUp() override {
    state.settings.PilotListDir = folder.Path();
    // A marker that shows whether a call has remembered a file choice.
    state.settings.PilotListName = "unchanged";
    state.pilots.entries = {P("Old Pilot", 1, -1)};
  }
  // Gives the number of boxes instead of their text unless there is exactly one, so a comparison
  // also fails, and says why, when none or several were shown.
  std::string OnlyError() {
    const auto b = ui.Boxes();
    return b.size() == 1 ? b[0].caption + ": " + b[0].text : std::to_string(b.size()) + " boxes";
  }
};

// Giving a path skips the file dialog and also the question about the list already held, and
// leaves the remembered file name alone.
TEST_F(PilotFilesTest, ANamedFileReplacesTheListWithoutAsking) {
  test::WriteText(folder / "comp.csv", "Name,CompId\r\nAnna Berg,12\r\n");
  ASSERT_EQ(ReadPilotList(state, folder / "comp.csv"), 0);
  ASSERT_EQ(state.pilots.size(), 1u);
  EXPECT_EQ(state.pilots.entries[0].name, "Anna Berg");
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_EQ(state.settings.PilotListName, "unchanged");
}

// The failures come from opening the file, from finding it empty and from decoding it as CSV or as
// FSDB. In each case the old list has to stay whole, so entries may be replaced only after
// decoding has succeeded.
TEST_F(PilotFilesTest, ReadFailuresKeepTheOldList) {
  test::WriteText(folder / "empty.csv", "");
  test::WriteText(folder / "bad.csv", "Anna,12a\n");
  test::WriteText(folder / "bad.fsdb", "<?xml version=\"1.0\"?><Fs><FsParticipants><FsParticipant/>"
                                       "</FsParticipants></Fs>");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      // The file that could not be opened is named before the system's reason.
      {folder / "missing.csv", "Error opening database file: " + (folder / "missing.csv") + ": No such file or directory"},
      {folder / "empty.csv", "Read pilot list file: Database file is empty"},
      {folder / "bad.csv", "Decoding pilot list file: Bad CompId number"},
      {folder / "bad.fsdb", "Decoding pilot list file: Missing data for pilot 1 in list"},
  };
  for (const auto& c : cases) {
    ui.ClearRecords();
    EXPECT_EQ(ReadPilotList(state, c.file), -1) << c.file;
    EXPECT_EQ(OnlyError(), c.error);
    ASSERT_EQ(state.pilots.size(), 1u);
    EXPECT_EQ(state.pilots.entries[0].name, "Old Pilot");
  }
}

// An empty path asks for the file, and the first filter turns "comp" into "comp.fsdb". The choice
// is remembered even when the overwrite question is cancelled, so Cancel keeps the old list but
// not the old file name.
TEST_F(PilotFilesTest, TheDialogAppendsFsdbAndAsksBeforeReplacing) {
  test::WriteText(folder / "comp.fsdb",
                  "<?xml version=\"1.0\"?><Fs><FsParticipants><FsParticipant id=\"3\" name=\"Anna\"/>"
                  "</FsParticipants></Fs>");
  ui.QueueFile(FileDialogResult{"comp", true});
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(ReadPilotList(state, ""), -1);
  EXPECT_TRUE(ui.Saw("Current list will be overwritten, continue ?"));
  EXPECT_EQ(state.pilots.entries[0].name, "Old Pilot");
  EXPECT_EQ(state.settings.PilotListName, folder / "comp.fsdb") << "the choice is remembered";
  EXPECT_EQ(ui.LastFileRequest().title, "Read pilot list file");
  EXPECT_EQ(ui.LastFileRequest().folder, folder.Path());
  EXPECT_EQ(FirstFilterLabel(ui.LastFileRequest()), "FS Database files (*.fsdb)");

  ui.QueueFile(FileDialogResult{"comp", true});
  ui.QueueAnswer(kIdOk);
  ASSERT_EQ(ReadPilotList(state, ""), 0);
  EXPECT_EQ(state.pilots.entries[0].name, "Anna");

  // An unattended job never asks.
  state.commandLineJob = std::make_unique<CommandLineJob>();
  // Puts an entry back so that there is a list to lose; otherwise the absence of a question would
  // prove little.
  state.pilots.entries = {P("Old Pilot", 1, -1)};
  // Needed because Saw would still find the question asked in the first part.
  ui.ClearRecords();
  ui.QueueFile(FileDialogResult{"comp", true});
  ASSERT_EQ(ReadPilotList(state, ""), 0);
  EXPECT_FALSE(ui.Saw("Current list will be overwritten, continue ?"));
  EXPECT_EQ(state.pilots.entries[0].name, "Anna");
}

TEST_F(PilotFilesTest, SaveWritesTheCsvAndKeepsAnExistingFileUnlessAllowed) {
  state.pilots = ThreePilots();
  ui.QueueFile(FileDialogResult{"out", true});
  ASSERT_EQ(SavePilotListCsv(state), 0);
  EXPECT_EQ(test::ReadText(folder / "out.csv"), FormatPilotListCsv(state.pilots));
  EXPECT_EQ(state.settings.PilotListName, "unchanged") << "the list read stays the one read at start";
  EXPECT_EQ(FirstFilterLabel(ui.LastFileRequest()), "Pilot list files (*.csv)");

  // Copied before the last entry is dropped, so the file and the list in memory differ and a
  // refused save can be told from one that went through.
  const PilotList saved = state.pilots;
  state.pilots.entries.pop_back();
  ui.QueueFile(FileDialogResult{"out.csv", true});  // the overwrite question is not answered
  EXPECT_EQ(SavePilotListCsv(state), -1);
  EXPECT_TRUE(ui.Saw("File already exists, overwrite ?"));
  EXPECT_EQ(test::ReadText(folder / "out.csv"), FormatPilotListCsv(saved));

  ui.QueueFile(FileDialogResult{"out.csv", true});
  ui.QueueAnswer(kIdOk);
  ASSERT_EQ(SavePilotListCsv(state), 0);
  // Reads the file back to show that the two remaining entries survive the round trip, including
  // the missing CIVL id of Ben Ode.
  EXPECT_EQ(DecodePilotList(test::ReadText(folder / "out.csv")).list.entries, state.pilots.entries);

  state.pilots = PilotList{};
  ui.ClearRecords();
  EXPECT_EQ(SavePilotListCsv(state), -1);
  EXPECT_EQ(OnlyError(), "Save pilot list: No pilot list stored");
}

// Blanks around a number are ignored and an empty field gives -1, but a typed negative number is
// refused. A refusal leaves the pilot as it was, even if the other number was good. The name limit
// counts characters, not bytes: 59 letters and two euro signs make 61, so one sign is dropped and
// the other kept whole.
TEST(CompetitionPilotChoice, DialogOkChecksTheTypedNumbers) {
  struct Case {
    CompetitionPilotFields fields;
    int result;
    const char* error;
    SelectedPilot pilot;
  } cases[] = {
      {{" 12 ", "1234", "Anna Berg", 0}, 0, "", {"Anna Berg", 12, 1234}},
      {{"", " ", "", -1}, 0, "", {"", -1, -1}},
      {{"1 2", "", "x", 0}, -1, "Bad comp. pilot ID", {"before", 1, 2}},
      {{"12", "-5", "x", 0}, -1, "Bad CIVL pilot ID", {"before", 1, 2}},
      {{"1", "2", std::string(59, 'n') + "\xE2\x82\xAC\xE2\x82\xAC", 0}, 0, "",
       {std::string(59, 'n') + "\xE2\x82\xAC", 1, 2}},  // 60 characters
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    SelectedPilot pilot{"before", 1, 2};
    EXPECT_EQ(AcceptCompetitionPilotFields(ui, c.fields, pilot), c.result) << c.error;
    EXPECT_EQ(pilot, c.pilot) << c.error;
    if (c.result < 0) {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text, c.error);
      EXPECT_EQ(ui.Boxes()[0].caption, "Pilot parameter check");
    }
  }
}

// Each round takes two texts, the competition id and then the CIVL id. "12x" with "1" is refused,
// two blank fields lead to the question answered with No, and " 42 " with an empty field goes
// through because one id is enough. The final Yes sets CompWptNNN from 0 to 1.
TEST(UploadPilotChoiceTest, PickTypeAndConfirm) {
  ScriptedUi ui;
  PilotRun run(ui, false);
  run.state.settings.CompWptNNN = 0;
  ui.QueueChoice({1});
  ui.QueueText("12x");  // refused: the numbers are asked again
  ui.QueueText("1");
  ui.QueueText(" ");
  ui.QueueText("");
  ui.QueueAnswer(kIdNo);  // both missing: No goes back to the numbers
  ui.QueueText(" 42 ");
  ui.QueueText("");
  ui.QueueAnswer(kIdYes);  // -NNN as well
  const auto choice = SelectUploadPilot(run.state, {-1, -1});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->name, "Ben Ode");
  EXPECT_EQ(choice->entry, 1);
  EXPECT_EQ(choice->competitionId, 42);
  EXPECT_EQ(choice->civlId, -1);
  EXPECT_TRUE(choice->withNnn);
  EXPECT_EQ(run.state.settings.CompWptNNN, 1);
  EXPECT_EQ(run.state.pilots.entries[1].competitionId, 42) << "typed numbers go into the entry";
  EXPECT_TRUE(ui.Saw("Bad comp. ID"));
  EXPECT_TRUE(ui.Saw("Both IDs missing, continue ?"));
  EXPECT_EQ(ui.LastChoice().caption, "Select pilot (/dev/ttyUSB0, Compeo)");
  EXPECT_EQ(ui.LastChoice().prompt, "Select pilot from list (3 pilots)");
  EXPECT_EQ(ui.LastChoice().preselected, std::vector<int>{0});
}

TEST(UploadPilotChoiceTest, NobodyThereMeansNothingIsUploaded) {
  ScriptedUi ui;
  PilotRun run(ui);
  const PilotList before = run.state.pilots;
  // Unlike the competition save, a missing answer does not fall back to the marked entry: the
  // result is empty and the list keeps its numbers.
  EXPECT_FALSE(SelectUploadPilot(run.state, {5, 55}));
  EXPECT_EQ(run.state.pilots.entries, before.entries);

  // Without a list the numbers start from the ids given.
  run.state.pilots = PilotList{};
  // With no list there is no pilot to pick, and the texts again come in pairs: 5 with x is
  // refused, then 5 with 55 is taken.
  ui.QueueText("5");
  ui.QueueText("x");
  ui.QueueText("5");
  ui.QueueText("55");
  const auto choice = SelectUploadPilot(run.state, {5, 55});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->name, "");
  // There is no list entry that the typed numbers could go into.
  EXPECT_EQ(choice->entry, -1);
  EXPECT_EQ(choice->civlId, 55);
  EXPECT_TRUE(ui.Saw("Bad CIVL ID"));
  EXPECT_FALSE(choice->withNnn) << "no answer keeps CompWptNNN";
}

}  // namespace
}  // namespace kx
