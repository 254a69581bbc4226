/*
 * Loads and saves the pilot list and settles which pilot and ID numbers go with a competition save
 * or an identity upload. Both choices start from a pair of IDs, offer the entries of state.pilots,
 * and work either through a form that leaves its answer in accepted or through plain questions.
 * Typed IDs pass through one parser, and -1 stands for a missing number throughout. The upload
 * choice writes the accepted numbers back into the list in memory, so later choices see them.
 * Results are stored only after the last check or question, so a cancelled choice leaves the list
 * unchanged.
 */
#include "commands/pilot_list_choice.h"

#include <cerrno>
#include <new>

#include "competition/competition_names.h"
#include "core/files.h"
#include "ui/file_failure.h"
#include "state/app_state.h"
#include "ui/file_dialogs.h"

namespace kx {

namespace {

constexpr const char* kReadCaption = "Read pilot list file";
constexpr const char* kSaveCaption = "Save pilot list";
constexpr const char* kCheckIdCaption = "Check ID";
constexpr std::size_t kReportLineMax = 79;
// Counts the blanks as well as the digits.
constexpr std::size_t kTypedIdMax = 19;

// The port of an unattended job takes precedence over the one in the settings, unless the job
// names none.
std::string PortName(const AppState& state) {
  if (state.commandLineJob && !state.commandLineJob->portName.empty()) return state.commandLineJob->portName;
  return state.settings.PortName;
}

// "<what> (<port>, <model>)" or "<what> (<port>)".
std::string ChoiceTitle(const AppState& state, const char* what) {
  std::string title = std::string(what) + " (" + PortName(state);
  if (!state.source.DeviceModel.empty()) title += ", " + state.source.DeviceModel;
  return title + ")";
}

// The text is put in the name field of a temporary entry, so this row is formatted like the real
// pilots around it. The entry never joins state.pilots.
std::string NumbersOnlyText(PilotIds ids) {
  PilotEntry e;
  e.name = "No pilot: save as [pilot name]";
  e.competitionId = ids.competitionId;
  e.civlId = ids.civlId;
  return PilotEntryText(e);
}

// A typed id: blanks around at most 19 characters of digits; empty gives -1.
bool ReadTypedId(const std::string& text, std::int32_t& id) {
  if (text.size() > kTypedIdMax) return false;
  const auto b = text.find_first_not_of(' ');
  // An empty or blank field is valid and means no ID, so callers must look for -1 themselves where
  // a number is required.
  if (b == std::string::npos) {
    id = -1;
    return true;
  }
  const auto e = text.find_last_not_of(' ');
  std::int64_t n = 0;
  for (std::size_t i = b; i <= e; ++i) {
    // Blanks are skipped only at the ends: " 123 " gives 123, while "12 3" and "-5" are refused.
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Testing after each digit keeps the 64-bit sum far from overflow. 2147483647 is accepted and
    // 2147483648 refused, with id left unwritten.
    if (n > INT32_MAX) return false;
  }
  id = static_cast<std::int32_t>(n);
  return true;
}

constexpr std::size_t kDialogNameUnits = 60;

// Valid UTF-8 cut to at most units UTF-16 units.
std::string CutToUnits(const std::string& text, std::size_t units) {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Continuation bytes are passed over, so the loop can stop only at the first byte of a
    // character and never splits one.
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte from 0xF0 up starts a four-byte character, which takes two UTF-16 units. After
    // 59 plain letters such a character would make 61, so a limit of 60 cuts before it.
    const std::size_t width = c >= 0xF0 ? 2 : 1;
    if (n + width > units) break;
    n += width;
  }
  return text.substr(0, i);
}

// A missing ID becomes an empty field, which ReadTypedId turns back into -1.
std::string IdText(std::int32_t id) { return id >= 0 ? std::to_string(id) : std::string(); }

}  // namespace

int ReadPilotList(AppState& state, const std::string& fileName) {
  Ui& ui = state.ui;
  std::string path = fileName;
  // Noted now because the dialog fills path, and the overwrite question below still has to know
  // where the name came from.
  const bool fromDialog = path.empty();
  if (fromDialog) {
    std::string folder = state.settings.PilotListDir;
    if (AskOpenFile(ui, kReadCaption, "FS Database files", ".fsdb", path, folder) != 0) return -1;
    // Taken as soon as the dialog is answered, so both settings keep the choice even if the file
    // then proves unreadable.
    state.settings.PilotListDir = folder;
    state.settings.PilotListName = path;
  }
  const auto text = ReadWholeFile(path);
  if (!text) {
    ShowSystemErrorFor(ui, "Error opening database file", path, errno);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("Database file is empty", kReadCaption);
    return -1;
  }
  // Decoded into a separate object, so a bad file or a declined question leaves the current list
  // alone.
  PilotListDecode decoded = DecodePilotList(*text);
  if (decoded.result < 0) {
    ui.ShowError(decoded.error, decoded.caption);
    return -1;
  }
  // Asked only once the new list is known to be usable, with Cancel as the default. A file name
  // passed in by the caller replaces the list without asking.
  if (fromDialog && !state.commandLineJob && !state.pilots.empty() &&
      ui.AskOkCancel("Current list will be overwritten, continue ?", kReadCaption, kIdCancel) != kIdOk) {
    return -1;
  }
  state.pilots = std::move(decoded.list);
  return 0;
}

int SavePilotListCsv(AppState& state) {
  Ui& ui = state.ui;
  if (state.pilots.empty()) {
    ui.ShowError("No pilot list stored", kSaveCaption);
    return -1;
  }
  std::string path;
  std::string folder = state.settings.PilotListDir;
  SaveMode mode = SaveMode::New;
  if (AskSaveFile(ui, kSaveCaption, "Pilot list files", ".csv", path, folder, &mode) != 0) return -1;
  // The folder is remembered; PilotListName stays the list that was read,
  // which is what the next start reads again.
  state.settings.PilotListDir = folder;
  // Formatted in full before the file is written, so a memory failure does not touch the file
  // being replaced.
  std::string text;
  try {
    text = FormatPilotListCsv(state.pilots);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kSaveCaption);
    return -1;
  }
  // mode carries the dialog's answer on to the write, which needs it to tell a new file from one
  // to be replaced.
  if (WriteChosenFile(path, mode, text) != 0) {
    ui.ShowError("File write error", kSaveCaption);
    return -1;
  }
  return 0;
}

PilotIds CurrentPilotIds(const AppState& state, const SelectedPilot& previous) {
  // One known number is enough for a source to win, and its pair is taken whole. If the instrument
  // gives 12 and -1 while the job has CIVL ID 345, the result is 12 and -1, so numbers of two
  // pilots are never mixed. Zero counts as known.
  if (state.source.competitionId >= 0 || state.source.civlId >= 0) {
    return {state.source.competitionId, state.source.civlId};
  }
  if (const CommandLineJob* job = state.commandLineJob.get(); job && (job->compId >= 0 || job->civlId >= 0)) {
    return {job->compId, job->civlId};
  }
  return {previous.competitionId, previous.civlId};
}

// The cut applies to the whole line, prefix included. A pilot without a competition ID appears as
// "Pilot [-1]".
std::string PilotReportLine(const SelectedPilot& pilot) {
  return CutUtf8("Pilot [" + std::to_string(pilot.competitionId) + "] " + pilot.name, kReportLineMax);
}

PilotChoice SelectCompetitionPilot(AppState& state, PilotIds ids, SelectedPilot& pilot, NotifySink* report,
                                   bool confirmMatch) {
  const CommandLineJob* job = state.commandLineJob.get();
  if (job && state.pilots.empty()) {
    pilot = SelectedPilot{PilotNameFromText(job->pilotName), job->compId, job->civlId};
    return PilotChoice::Chosen;
  }
  ChoiceRequest request;
  request.caption = ChoiceTitle(state, "Save competition log");
  request.prompt = "Select pilot from list";
  for (const PilotEntry& e : state.pilots.entries) request.items.push_back(PilotEntryText(e));
  // The numbers-only entry is added last, so its index equals the number of pilots: with 30
  // pilots, rows 0 to 29 are pilots and 30 is this entry. Adding rows before or after it would
  // break the tests on pick below.
  const int numbersOnly = static_cast<int>(request.items.size());
  request.items.push_back(NumbersOnlyText(ids));
  const int match = FindPilotByIds(state.pilots, ids.civlId, ids.competitionId);
  request.preselected = {match >= 0 ? match : numbersOnly};
  request.kind = ChoiceKind::CompetitionPilot;
  CompetitionPilotForm form(state, ids);
  // request only points to the form, which must outlive AskChoice. A Ui that shows the form
  // answers through form.accepted, and that is looked at before the returned picks.
  request.form = &form;

  // Taking the match directly skips the Ui, so form.accepted stays empty and the row is handled
  // like a picked one.
  const std::vector<int> picks = confirmMatch && match >= 0 ? std::vector<int>{match} : state.ui.AskChoice(request);
  if (form.accepted) {
    // The form's OK: what was typed, a list entry or not.
    pilot = *form.accepted;
    // The name decides, not the row: clearing it in the form turns even a listed pilot into a
    // numbers-only save.
    const PilotChoice typed = pilot.name.empty() ? PilotChoice::NumbersOnly : PilotChoice::Chosen;
    if (report) {
      report->Send(PilotReportLine(pilot));
      if (typed == PilotChoice::NumbersOnly) report->Send(kNoPilotNote);
    }
    return typed;
  }
  // Without a job an empty answer cancels and pilot keeps its value; with a job it falls through
  // to the numbers-only entry.
  if (picks.empty() && !job) return PilotChoice::Cancelled;
  const int pick = picks.empty() ? numbersOnly : picks.front();
  PilotChoice outcome = PilotChoice::NumbersOnly;
  // An index outside the list also ends as numbers only, so a strange answer neither reads past
  // the entries nor loses the save.
  if (pick >= 0 && pick < numbersOnly) {
    const PilotEntry& e = state.pilots.entries[static_cast<std::size_t>(pick)];
    pilot = SelectedPilot{e.name, e.competitionId, e.civlId};
    outcome = PilotChoice::Chosen;
  } else {
    pilot = SelectedPilot{std::string(), ids.competitionId, ids.civlId};
  }
  if (report) {
    report->Send(PilotReportLine(pilot));
    if (outcome == PilotChoice::NumbersOnly) report->Send(kNoPilotNote);
  }
  return outcome;
}

bool ChooseCompetitionFolder(AppState& state) {
  FileDialogRequest request;
  // A save dialog, so a name that does not exist yet is accepted.
  request.save = true;
  request.title = "Get track log folder";
  request.fileName = kCompetitionNamePattern;
  request.filters = {{"Comp. files (*.kml)", "*.kml"}, {"All files (*.*)", "*.*"}};
  request.folder = state.competition.folder.empty() ? state.settings.PilotListDir : state.competition.folder;
  const std::optional<FileDialogResult> chosen = state.ui.AskFile(request);
  if (!chosen || chosen->path.empty()) return false;
  // Only the folder part is used; the file name in the answer is dropped, so "/comp/day1/x.kml"
  // selects "/comp/day1".
  const std::size_t slash = chosen->path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : chosen->path.substr(0, slash);
  state.competition.folder = folder;
  state.settings.CompDir = folder;
  return true;
}

int AcceptCompetitionPilotFields(Ui& ui, const CompetitionPilotFields& fields, SelectedPilot& pilot) {
  constexpr const char* kCaption = "Pilot parameter check";
  std::int32_t compId = -1;
  std::int32_t civlId = -1;
  if (!ReadTypedId(fields.competitionId, compId)) {
    ui.ShowError("Bad comp. pilot ID", kCaption);
    return -1;
  }
  if (!ReadTypedId(fields.civlId, civlId)) {
    ui.ShowError("Bad CIVL pilot ID", kCaption);
    return -1;
  }
  // Reached only when both numbers were read, so a refused field leaves pilot as it was. An empty
  // name is accepted here and later counts as numbers only.
  pilot = SelectedPilot{CutToUnits(fields.name, kDialogNameUnits), compId, civlId};
  return 0;
}

std::string UploadPilotListLabel(const PilotList& list) {
  if (list.empty()) return "&Select pilot from list";
  return "&Select pilot from list (" + std::to_string(list.size()) + " pilots)";
}

UploadPilotFields OpenUploadPilotFields(const AppState& state, PilotIds ids) {
  UploadPilotFields fields;
  fields.withNnn = state.settings.CompWptNNN != 0;
  fields.competitionId = IdText(ids.competitionId);
  fields.civlId = IdText(ids.civlId);
  // The first pilot's numbers replace the ids filled in above; without a list those stay and
  // selectedRow remains -1.
  if (!state.pilots.empty()) ChooseUploadPilotRow(state.pilots, 0, fields);
  return fields;
}

void ChooseUploadPilotRow(const PilotList& list, int row, UploadPilotFields& fields) {
  // A row outside the list, such as -1 for no selection, leaves the fields as they are.
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
  const PilotEntry& e = list.entries[static_cast<std::size_t>(row)];
  fields.selectedRow = row;
  fields.competitionId = IdText(e.competitionId);
  fields.civlId = IdText(e.civlId);
}

int AcceptUploadPilotFields(AppState& state, const UploadPilotFields& fields, UploadPilotChoice& choice) {
  Ui& ui = state.ui;
  const bool withList = !state.pilots.empty();
  // The row is used as an index further down, so it has to be checked before anything else.
  if (withList && (fields.selectedRow < 0 || static_cast<std::size_t>(fields.selectedRow) >= state.pilots.size())) {
    ui.ShowError("Dialog box error", kCheckIdCaption);
    return -1;
  }
  std::int32_t compId = -1;
  std::int32_t civlId = -1;
  if (!ReadTypedId(fields.competitionId, compId)) {
    ui.ShowError("Bad comp. ID", kCheckIdCaption);
    return -1;
  }
  if (!ReadTypedId(fields.civlId, civlId)) {
    ui.ShowError("Bad CIVL ID", kCheckIdCaption);
    return -1;
  }
  // One missing number passes without a question; only when both are missing is the user asked,
  // with No as the default.
  if (compId < 0 && civlId < 0 && ui.AskYesNo("Both IDs missing, continue ?", kCheckIdCaption, kIdNo) != kIdYes) {
    return -1;
  }
  // The changes to the list, the setting and choice all come after the last refusal, which is what
  // lets -1 mean that nothing changed.
  UploadPilotChoice c;
  c.competitionId = compId;
  c.civlId = civlId;
  c.withNnn = fields.withNnn;
  if (withList) {
    c.entry = fields.selectedRow;
    PilotEntry& e = state.pilots.entries[static_cast<std::size_t>(c.entry)];
    c.name = e.name;
    // An emptied field overwrites the pilot's old number with -1. Only the list in memory changes;
    // the file is not written here.
    e.competitionId = compId;
    e.civlId = civlId;
  }
  state.settings.CompWptNNN = c.withNnn ? 1 : 0;
  choice = std::move(c);
  return 0;
}

std::optional<UploadPilotChoice> SelectUploadPilot(AppState& state, PilotIds ids) {
  Ui& ui = state.ui;
  const std::string title = ChoiceTitle(state, "Select pilot");
  if (ui.HasFormDialog(ChoiceKind::UploadPilot)) {
    UploadPilotForm form(state, ids);
    ChoiceRequest request;
    request.caption = title;
    request.prompt = kUploadPilotText;
    for (const PilotEntry& e : state.pilots.entries) request.items.push_back(PilotEntryText(e));
    if (!state.pilots.empty()) request.preselected = {0};
    request.kind = ChoiceKind::UploadPilot;
    request.form = &form;
    // The returned picks are ignored, because the form carries the whole answer; if accepted is
    // still empty, the dialog was cancelled.
    ui.AskChoice(request);
    return form.accepted;
  }
  UploadPilotChoice choice;
  choice.competitionId = ids.competitionId;
  choice.civlId = ids.civlId;
  if (!state.pilots.empty()) {
    ChoiceRequest request;
    request.caption = title;
    request.prompt = "Select pilot from list (" + std::to_string(state.pilots.size()) + " pilots)";
    for (const PilotEntry& e : state.pilots.entries) request.items.push_back(PilotEntryText(e));
    request.preselected = {0};
    const std::vector<int> picks = ui.AskChoice(request);
    if (picks.empty()) return std::nullopt;
    if (picks.front() < 0 || static_cast<std::size_t>(picks.front()) >= state.pilots.size()) {
      ui.ShowError("Dialog box error", kCheckIdCaption);
      return std::nullopt;
    }
    choice.entry = picks.front();
    const PilotEntry& e = state.pilots.entries[static_cast<std::size_t>(choice.entry)];
    choice.name = e.name;
    choice.competitionId = e.competitionId;
    choice.civlId = e.civlId;
  }

  // A bad number or a No to the question asks for both IDs again, starting from the pilot's
  // numbers rather than the rejected text. Cancelling either prompt ends the choice.
  for (;;) {
    const auto comp = ui.AskText({title, "COMPID", IdText(choice.competitionId)});
    if (!comp) return std::nullopt;
    const auto civl = ui.AskText({title, "CIVLID", IdText(choice.civlId)});
    if (!civl) return std::nullopt;
    std::int32_t compId = -1;
    std::int32_t civlId = -1;
    if (!ReadTypedId(*comp, compId)) {
      ui.ShowError("Bad comp. ID", kCheckIdCaption);
      continue;
    }
    if (!ReadTypedId(*civl, civlId)) {
      ui.ShowError("Bad CIVL ID", kCheckIdCaption);
      continue;
    }
    if (compId < 0 && civlId < 0 &&
        ui.AskYesNo("Both IDs missing, continue ?", kCheckIdCaption, kIdNo) != kIdYes) {
      continue;
    }
    choice.competitionId = compId;
    choice.civlId = civlId;
    break;
  }

  // Without a competition ID the question is skipped and the remembered answer goes through as it
  // is; otherwise that answer is the default button.
  choice.withNnn = state.settings.CompWptNNN != 0;
  if (choice.competitionId >= 0) {
    choice.withNnn = ui.AskYesNo("Also upload the comp. ID as waypoint -NNN ?", title,
                                 choice.withNnn ? kIdYes : kIdNo) == kIdYes;
  }
  // Written only after the last prompt that can be cancelled, so giving up earlier leaves the list
  // and CompWptNNN untouched.
  if (choice.entry >= 0) {
    PilotEntry& e = state.pilots.entries[static_cast<std::size_t>(choice.entry)];
    e.competitionId = choice.competitionId;
    e.civlId = choice.civlId;
  }
  state.settings.CompWptNNN = choice.withNnn ? 1 : 0;
  return choice;
}

}  // namespace kx
