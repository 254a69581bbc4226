#pragma once
// The competition pilot list: the pilots of the scoring office's database,
// read from its ".fsdb" XML, from a "RACE" XML export or from the CSV form
// this program also writes, and the instruments each pilot has used.
//
// Names are kept in UTF-8, no longer than the 79 UTF-16 units the list has
// always held, so every form cuts a long name at the same place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

inline constexpr std::size_t kPilotNameUnits = 80;  // UTF-16 units, terminator included
inline constexpr std::size_t kPilotDeviceMax = 50;  // bytes of one device identity
inline constexpr int kPilotDeviceSlots = 4;

struct PilotEntry {
  std::string name;                // UTF-8
  std::int32_t civlId = -1;        // -1: none
  std::int32_t competitionId = -1; // -1: none
  // DeviceIdentity texts ("model: serial") of the instruments this pilot
  // has used; empty slots are free.
  std::array<std::string, kPilotDeviceSlots> devices;
  friend bool operator==(const PilotEntry&, const PilotEntry&) = default;
};

struct PilotList {
  std::vector<PilotEntry> entries;  // in file order
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
};

// The pilot a competition save is named after (set by the "Save competition
// log" choice, an unattended job or a network command). Empty name and -1:
// unknown.
struct SelectedPilot {
  std::string name;  // UTF-8
  std::int32_t competitionId = -1;
  std::int32_t civlId = -1;
  friend bool operator==(const SelectedPilot&, const SelectedPilot&) = default;
};

// What the "Select pilot" choice before an identity upload settled: the
// list entry's name (empty without one), the numbers to upload and whether
// a "-NNN" waypoint goes with them.
struct UploadPilotChoice {
  std::string name;
  std::int32_t competitionId = -1;
  std::int32_t civlId = -1;
  bool withNnn = false;
  int entry = -1;  // index in the list, -1 for none
};

// UTF-8 (or Latin-1 from a spreadsheet) as a list name: valid UTF-8 up to
// 79 UTF-16 units.
std::string PilotNameFromText(std::string_view text);

enum class PilotListForm { Csv, Race, FsDatabase };

struct PilotListDecode {
  int result = 0;          // 0, or -1 with error and caption
  PilotListForm form = PilotListForm::Csv;
  PilotList list;
  std::string error;
  std::string caption;     // "Read pilot list file" or "Decoding pilot list file"
};

// Detects the form and decodes a whole file's text. A text without a
// single tag is CSV; "<RACE>" first (or as the root after the declaration)
// is the RACE export; "<?xml" first is the FS database. A list without
// pilots is an error ("No pilots found").
PilotListDecode DecodePilotList(std::string_view text);

// The CSV text: the header line, then one line per pilot, CR LF ends. A
// name or device holding a comma (or starting with a double quote) is put
// in double quotes, which the reader takes off again, so every list reads
// back as it was written.
std::string FormatPilotListCsv(const PilotList& list);

// The entry as the pilot choices list it: "%s (comp. %d, CIVL %d)",
// "%s (CIVL %d)", "%s (comp. %d)" or "%s".
std::string PilotEntryText(const PilotEntry& entry);

// The first entry whose CIVL id is civlId, else the first whose competition
// id is competitionId; only numbers of 0 or more match. -1 when none does.
int FindPilotByIds(const PilotList& list, std::int32_t civlId, std::int32_t competitionId);

// The fields of the "Save competition log" dialog and how they follow each
// other, so the dialog only moves texts.
struct CompetitionPilotFields {
  std::string competitionId;  // as typed; empty: none
  std::string civlId;
  std::string name;
  int selectedRow = -1;       // the pilot combo box; -1 without a list
};

// Opening: the entry the ids select fills the fields; without a match the
// first row is selected and the fields show the ids with an empty name.
CompetitionPilotFields OpenCompetitionPilotFields(const PilotList& list, std::int32_t competitionId,
                                                  std::int32_t civlId);
// A row chosen in the combo box fills all three fields.
void ChooseCompetitionPilotRow(const PilotList& list, int row, CompetitionPilotFields& fields);
// Typing in COMP ID: unless CIVL ID holds a number no entry has, the first
// entry with the typed number fills CIVL ID and the name and is selected;
// with no such entry CIVL ID and the name are cleared. Typing in CIVL ID
// works the same way the other way round.
void CompetitionIdTyped(const PilotList& list, CompetitionPilotFields& fields);
void CivlIdTyped(const PilotList& list, CompetitionPilotFields& fields);

// Notes deviceIdentity in the first free device slot of the entry named as
// the upload choice, unless one of its slots holds it already. False when
// nothing was stored (no such entry, no identity, known already, or no free
// slot).
bool RegisterPilotDevice(PilotList& list, const UploadPilotChoice& choice, std::string_view deviceIdentity);

}  // namespace kx
