#pragma once
// The pilot list seen from the program: reading and saving its files, and
// the two choices that pick a pilot: "Save competition log" before a
// competition save and "Select pilot" before an identity upload.
//
// A competition download must never be lost for want of a name. The
// "Save competition log" choice therefore always offers, after the list's
// pilots, the entry that saves with the numbers known and no name; it is
// the marked answer when no pilot matches the instrument's identity, so a
// run without a person (no window, no terminal) still saves, and says so.
#include <cstdint>
#include <optional>
#include <string>

#include "access/notify_sink.h"
#include "competition/pilot_list.h"
#include "ui/ui.h"

namespace kx {

struct AppState;
struct CommandLineJob;

inline constexpr const char* kNoPilotNote = "No pilot selected: saving with the numbers known";

// Reads a pilot list file into state.pilots. With an empty fileName the
// "Read pilot list file" dialog asks for one (PilotListDir and PilotListName
// take the choice) and, outside an unattended job, replacing a list asks
// "Current list will be overwritten, continue ?". 0, or -1 after the one
// message (or silently when cancelled); the old list then stays.
int ReadPilotList(AppState& state, const std::string& fileName);

// Menu File, Save pilot list as .csv: the save dialog (an existing file is
// replaced only after the overwrite question), then the CSV text. 0 or -1.
int SavePilotListCsv(AppState& state);

// The numbers a competition choice starts from: the instrument's identity
// waypoints when the download found one, else COMPID and CIVLID of the
// unattended job, else the pilot selected before.
struct PilotIds {
  std::int32_t competitionId = -1;
  std::int32_t civlId = -1;
};
PilotIds CurrentPilotIds(const AppState& state, const SelectedPilot& previous);

// "Pilot [%d] <name>", cut to 79 bytes.
std::string PilotReportLine(const SelectedPilot& pilot);

enum class PilotChoice {
  Chosen,       // a list entry (or, unattended without a list, the job's own pilot)
  NumbersOnly,  // no name: the numbers known, the "[pilot name]" form
  Cancelled,    // nothing is saved
};

// The "Save competition log" choice as a form: the window's Ui shows the
// fields over the list and leaves what OK accepted in accepted.
struct CompetitionPilotForm final : ChoiceForm {
  CompetitionPilotForm(AppState& s, PilotIds i) : state(s), ids(i) {}
  AppState& state;
  PilotIds ids;
  std::optional<SelectedPilot> accepted;
};

// Track log folder, Browse: the "Get track log folder" dialog from the
// competition folder (PilotListDir while that is empty); the chosen name's
// folder becomes the competition folder. False when cancelled.
bool ChooseCompetitionFolder(AppState& state);

// The "Save competition log" choice. An unattended job without a pilot list
// takes its own PILOT, COMPID and CIVLID without asking. Otherwise the list's
// pilots and the numbers-only entry are offered, the entry the ids select
// marked (the numbers-only entry when none matches). The outcome sets
// pilot; Chosen and NumbersOnly send the "Pilot [%d] " line to report,
// NumbersOnly also kNoPilotNote. In an unattended job a cancelled choice
// saves with the numbers known too: the flight would be gone once the run
// ends. confirmMatch (a run without a window) takes the entry the ids
// select without asking; only when none matches is anybody asked.
PilotChoice SelectCompetitionPilot(AppState& state, PilotIds ids, SelectedPilot& pilot, NotifySink* report,
                                   bool confirmMatch = false);

// The OK of the "Save competition log" dialog: COMP ID and CIVL ID, when
// not empty, must be digits with blanks around ("Bad comp. pilot ID", "Bad
// CIVL pilot ID", titled "Pilot parameter check"); then pilot takes the
// name (at most 60 characters) and the numbers (empty: -1). 0, or -1 with
// pilot unchanged.
int AcceptCompetitionPilotFields(Ui& ui, const CompetitionPilotFields& fields, SelectedPilot& pilot);

inline constexpr const char* kUploadPilotText =
    "Running in competition mode. Type your CIVL and/or pilot ID, or select from a list.";
inline constexpr const char* kUploadPilotIdsText = "Pilot ID(s) to be uploaded as waypoint(s):";

// The "Select pilot" fields as the dialog shows them.
struct UploadPilotFields {
  std::string competitionId;
  std::string civlId;
  int selectedRow = -1;  // -1: no list
  bool withNnn = false;
};

// "&Select pilot from list (%d pilots)", or without the count when there is
// no list.
std::string UploadPilotListLabel(const PilotList& list);
// Opening: with a list its first row and that pilot's ids, else ids; the
// "-NNN" box from CompWptNNN.
UploadPilotFields OpenUploadPilotFields(const AppState& state, PilotIds ids);
// Choosing a row shows that pilot's ids (empty for -1).
void ChooseUploadPilotRow(const PilotList& list, int row, UploadPilotFields& fields);
// OK of "Select pilot": with a list a row must be chosen ("Dialog box
// error"), the ids are at most 19 blanks and digits ("Bad comp. ID", "Bad
// CIVL ID", titled "Check ID"), both empty asks "Both IDs missing, continue
// ?" (No: -1). Then the typed ids go into the chosen entry, CompWptNNN
// takes the box and choice is set: 0. -1 leaves everything as it was and
// the dialog open.
int AcceptUploadPilotFields(AppState& state, const UploadPilotFields& fields, UploadPilotChoice& choice);

// "Select pilot" as one form: the window's Ui leaves what OK accepted in
// accepted.
struct UploadPilotForm final : ChoiceForm {
  UploadPilotForm(AppState& s, PilotIds i) : state(s), ids(i) {}
  AppState& state;
  PilotIds ids;
  std::optional<UploadPilotChoice> accepted;
};

// The "Select pilot" choice before an identity upload: with a list, a pilot
// is picked (first row marked); then the COMPID and CIVLID to upload are
// typed (starting from the pilot's numbers, or from ids without a list; at
// most 19 blanks and digits, "Bad comp. ID" / "Bad CIVL ID" titled "Check
// ID"; both empty asks "Both IDs missing, continue ?"), and whether a
// "-NNN" waypoint goes with them (from CompWptNNN). The typed numbers are
// written into the list entry and CompWptNNN keeps the answer. Nothing when
// cancelled, so nothing is written into an instrument that nobody chose.
// A Ui with the form shows all of it as one dialog (UploadPilotForm).
std::optional<UploadPilotChoice> SelectUploadPilot(AppState& state, PilotIds ids);

}  // namespace kx
