#pragma once
// The parsed command line of an unattended run; its existence means one.
//
// The grammar is the one controlling programs have always written: options
// "/KEY" or "/KEY=value", separated by blanks, a value in double quotes
// keeping its blanks, or a lone track file name to open. On Linux the
// arguments are joined into that one line first (JoinCommandLine), so the
// positions of "Error at position %d" count in the joined line.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/int_text.h"
#include "core/track_point.h"
#include "state/command_line_job.h"
#include "ui/ui.h"

namespace kx {

struct GpsTypeName {
  const char* keyword;
  const char* instrument;
};
const std::array<GpsTypeName, kGpsTypeCount>& GpsTypeNames();

// The option keyword that sets a job kind ("KML_LOG"), or "" for none.
const char* JobKindKeyword(int jobKind);

// The file jobs IGC2KML, DAT2KML and CHKKML need the track file readers and
// writers; a program built without them refuses the options. DAT2KML reads
// through the registry of formats and says so while the old logbook reader
// is not part of it.
inline constexpr bool kFileJobsAvailable = true;
inline constexpr bool kDatToKmlAvailable = true;

inline constexpr const char* kParseCaption = "Parsing command line";

using NotifyConnector =
    std::function<std::shared_ptr<IdentifiedNotifySink>(const std::string& name, std::string* error)>;

// What parsing needs from the program around it.
struct CommandLineEnv {
  CommandLineEnv(Ui& ui, const Clock& clock) : ui(ui), clock(clock) {}
  Ui& ui;
  const Clock& clock;
  // Connects to the controlling program's listener; nullptr when none
  // answers. Unset: the local notify socket.
  NotifyConnector connectNotify;
  bool fileJobsAvailable = kFileJobsAvailable;
  // Runs IGC2KML at once, showing its messages through the Ui; returns the
  // exit code. Needed when fileJobsAvailable is set; without it the job is
  // refused.
  std::function<int(const CommandLineJob&, Ui&)> runConversion;
  // Reads a whole file (COMP_FS); unset: ReadWholeFile. Nothing, with errno
  // set, when it cannot be read.
  std::function<std::optional<std::string>(const std::string&)> readFile;
  // Does the path name an existing regular file? Unset: stat().
  std::function<bool(const std::string&)> isExistingFile;
};

struct CommandLineParse {
  int result = 0;          // 0: go on (with or without a job); -1: end now
  bool refused = false;    // the line was refused; ends with exit code 2
  int exitCode = 0;        // when result is -1
  std::string error;       // the message of a refused line
  std::string caption;     // its caption ("Parsing command line" unless a pilot list failed)
  std::unique_ptr<CommandLineJob> job;
};

inline constexpr int kExitRefused = 2;

// Does an IGC_LOG or folder value name a folder? It ends in "/" or "\".
bool NamesFolder(std::string_view name);

// Joins arguments with blanks. An argument holding a blank gets double
// quotes after its first "=" (/PILOT="Anna Berg"), so the tokenizer keeps
// the blank in the value.
std::string JoinCommandLine(std::span<const std::string> args);

// Reads one command line (the text after the program name). Every refusal
// shows one error box with the caption "Parsing command line", except after
// a WIN=0 earlier on the line.
CommandLineParse ParseCommandLine(std::string_view line, const CommandLineEnv& env);

// The program's arguments (argv[0] is the program): a first argument that
// names an existing file opens it; everything else is joined and parsed.
CommandLineParse ParseCommandLineArgs(int argc, const char* const* argv, const CommandLineEnv& env);

// Value readers (and ParseUnsignedInt, ParseSignedInt of core/int_text.h).
// Each fails (nothing) on text it does not accept.
std::optional<TrackTime> ParseCompactTime(std::string_view text);
std::optional<std::array<int, kTrackSlots>> ParseTrackList(std::string_view text);

}  // namespace kx
