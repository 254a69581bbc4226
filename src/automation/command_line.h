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

#include "automation/notify_channel.h"
#include "automation/pilot_list.h"
#include "core/clock.h"
#include "core/track_point.h"
#include "ui/ui.h"

namespace kx {

// JobKind values.
inline constexpr int kJobNone = 0;
inline constexpr int kJobKmlLog = 1;
inline constexpr int kJobOziLog = 2;  // OZI_LOG and RD_LOG
inline constexpr int kJobIgcLog = 3;
inline constexpr int kJobMpsLog = 4;
inline constexpr int kJobReadWaypoints = 5;
inline constexpr int kJobWriteWaypoints = 6;
inline constexpr int kJobWriteWaypoints2 = 7;
inline constexpr int kJobIgcToKml = 8;
inline constexpr int kJobDatToKml = 9;
inline constexpr int kJobOpenFile = 10;  // LOGFILE or a bare file name
inline constexpr int kJobCompLog = 11;
inline constexpr int kJobWriteCtr = 13;
inline constexpr int kJobUsername = 14;
inline constexpr int kJobReadGeoWaypoints = 15;
inline constexpr int kJobCheckKml = 16;
inline constexpr int kJobFlightList = 17;

// GpsType values, in the order of their keywords.
inline constexpr int kGpsGarmin = 0;
inline constexpr int kGpsMlr = 1;
inline constexpr int kGpsTopNav = 2;
inline constexpr int kGpsLogIt = 3;
inline constexpr int kGpsIqCompeo = 4;
inline constexpr int kGpsGraviter = 5;
inline constexpr int kGpsMagellan = 6;
inline constexpr int kGpsXcTrainer = 7;
inline constexpr int kGpsXctMxp = 8;
inline constexpr int kGpsFlymaster = 9;
inline constexpr int kGpsDsx = 10;
inline constexpr int kGpsMlrc = 11;
inline constexpr int kGpsIqBasic = 12;
inline constexpr int kGpsMtk = 13;
inline constexpr int kGpsLeonardo = 14;
inline constexpr int kGpsAscent = 15;
inline constexpr int kGpsDigiflyAir = 16;
inline constexpr int kGpsTypeCount = 17;

struct GpsTypeName {
  const char* keyword;
  const char* instrument;
};
const std::array<GpsTypeName, kGpsTypeCount>& GpsTypeNames();

// The option keyword that sets a job kind ("KML_LOG"), or "" for none.
const char* JobKindKeyword(int jobKind);

// Window states of WIN.
inline constexpr int kWindowHidden = 0;
inline constexpr int kWindowMinimised = 1;
inline constexpr int kWindowNormal = 2;

inline constexpr std::size_t kFileNameMax = 259;
inline constexpr std::size_t kCommandLinePilotNameMax = 80;
inline constexpr std::size_t kCompetitionIdMax = 20;
inline constexpr std::size_t kNotifyNameMax = 256;
inline constexpr int kTrackSlots = 20;
inline constexpr int kConnectionAttemptsMax = 86400;

// The file jobs IGC2KML and CHKKML need the track file readers and writers;
// a program built without them refuses the options. DAT2KML waits for the
// reader of its format and is refused until then.
inline constexpr bool kFileJobsAvailable = true;
inline constexpr bool kDatToKmlAvailable = false;

inline constexpr const char* kParseCaption = "Parsing command line";

struct CommandLineJob {
  int JobKind = kJobNone;
  int GpsType = kGpsGarmin;
  // "COMn", "\\.\COMn" or a device path; empty: the PortName setting.
  std::string portName;
  bool usb = false;
  std::string fileName;
  bool overwrite = false;
  bool exit = false;
  int windowState = kWindowNormal;
  std::string pilotName;      // UTF-8
  std::string competitionId;
  // NOTIFY: the name as given, the connection when a listener answered (the
  // "notify window found"), and the tick count when the option was read.
  std::string notifyName;
  std::shared_ptr<IdentifiedNotifySink> notify;
  std::string notifyError;    // why no listener answered
  std::uint32_t notifyTick = 0;
  int sessionNumber = 0;
  bool sessionGiven = false;
  int posX = 0;
  int posY = 0;
  int competitionFileType = 0;  // COMP_LOG: 0 KML, 1 IGC
  int compId = -1;
  int civlId = -1;
  TrackTime filterStart = 0;
  TrackTime filterStop = 0;
  std::string competitionDir;
  bool compSpecial = false;
  // COMP_FS: the pilot list file and the list read from it while the
  // command line was read (a list that cannot be read refuses the line).
  std::string pilotListFile;
  std::shared_ptr<const PilotList> pilotList;
  bool noSplit = false;
  bool noCheck = false;
  bool powerOff = false;
  int connectionAttempts = 0;  // 0: callers use 30
  bool noLoopOpt = false;
  std::array<int, kTrackSlots> trackNumbers = MakeNoTracks();
  // SENDLOG: seconds between position reports to the notify listener; 0 off.
  int positionReportInterval = 0;

  // SESSION when given, else the tick count of NOTIFY.
  std::uint32_t NotifyIdentifier() const {
    return sessionGiven ? static_cast<std::uint32_t>(sessionNumber) : notifyTick;
  }

 private:
  static std::array<int, kTrackSlots> MakeNoTracks() {
    std::array<int, kTrackSlots> a{};
    a.fill(-1);
    return a;
  }
};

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

// Value readers. Each fails (nothing) on text it does not accept; numbers
// beyond the range of an int fail rather than wrap.
std::optional<std::int32_t> ParseUnsignedInt(std::string_view text);
std::optional<std::int32_t> ParseSignedInt(std::string_view text);
std::optional<TrackTime> ParseCompactTime(std::string_view text);
std::optional<std::array<int, kTrackSlots>> ParseTrackList(std::string_view text);

}  // namespace kx
