#pragma once
// Competition saves: the working values of competition mode, the name a
// saved flight gets ("<Name>.<Time>.<CIVLID>.<COMPID>" in the competition
// folder) and the lines that tell the controlling program what was saved.
//
// Pilot names come from pilot lists, the command line and dialogs, that is
// from outside, and become part of a file name. The name in the path is
// therefore made safe ("/", NUL and control characters, and a leading ".",
// become "_"), so no name can reach outside the competition folder or hide
// its file; the report lines keep the pilot's own name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/notify_sink.h"
#include "competition/pilot_list.h"
#include "core/clock.h"
#include "core/track_point.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

inline constexpr const char* kCompetitionSaveCaption = "Save log for competition";
inline constexpr const char* kCompetitionNamePattern = "<Name>.<Time>.<CIVLID>.<COMPID>";

// The working values of competition mode, copied from the settings at
// program start and back when the settings are stored.
struct CompetitionState {
  bool mode = false;               // CompMode
  std::string folder;              // CompDir: where competition files go
  TrackTime timeStart = 555674400; // CompTimeStart; 0: no limit
  TrackTime timeStop = 0;          // CompTimeStop; 0: no limit
  bool compSpecial = false;        // CompSpecial: also the IGC file, "-NNN" identities
  bool addIgcToOutput = false;     // AddIgcToCompOut
  bool withNnn = false;            // CompWptNNN
  SelectedPilot pilot;             // not stored
};

CompetitionState LoadCompetitionState(const Settings& settings);
void StoreCompetitionState(const CompetitionState& state, Settings& settings);

// The pilot's name as it may stand in a file name.
std::string SafePilotFileName(std::string_view name);

struct CompetitionBaseName {
  std::string path;      // what is written: folder, "/", the safe name form
  std::string reported;  // the same with the pilot's own name, for the report lines
};

// folder + "/" + ("<name>." or "[pilot name].") + "YYYYMMDD-hhmmss." +
// ("<civl>." or "[CIVLID].") + ("<comp>" or "[COMPID]"), the time in UTC.
// An empty folder gives a name relative to the working folder.
CompetitionBaseName MakeCompetitionBaseName(std::string_view folder, const SelectedPilot& pilot,
                                            const CalendarTime& utc);
CompetitionBaseName MakeCompetitionBaseName(std::string_view folder, const SelectedPilot& pilot,
                                            const Clock& clock);

// Too long when "File \"" and the base name reach 261 characters, or when
// the file's own name with its extension is longer than the file system
// takes (255 bytes).
bool CompetitionBaseNameTooLong(const CompetitionBaseName& name);
// The check with its message: -1 after "Too long filename" titled "Save log
// for competition".
int CheckCompetitionBaseName(Ui& ui, const CompetitionBaseName& name);

enum class CompetitionFile { Igc, Kml };
enum class CompetitionOutcome { Written, AlreadyProcessed };

// "File \"<base>.kml\" written" and the like, with the pilot's own name.
std::string CompetitionReportLine(const CompetitionBaseName& name, CompetitionFile file,
                                  CompetitionOutcome outcome);

// The path of one of the two files.
std::string CompetitionFilePath(const CompetitionBaseName& name, CompetitionFile file);

// Sends a report line when somebody listens (sink may be null).
void SendCompetitionReport(NotifySink* sink, std::string_view line);

}  // namespace kx
