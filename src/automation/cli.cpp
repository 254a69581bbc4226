/*
 * Carries one start of the program from its arguments to its exit code. A first argument such as
 * --convert or --score leads straight to its own command, before the state of a job is built.
 * Anything else goes through the option parser, which answers with a refusal, a conversion already
 * carried out, an empty line or a job. A job is moved into the application state and run by the
 * hook in CliHooks, so a caller can put its own runner there. The loop and the user interface are
 * built before the state that refers to them and must outlive it.
 */
#include "automation/cli.h"

#include "automation/contest_command.h"
#include "automation/unattended.h"
#include "automation/unattended_savers.h"
#include "automation/score_command.h"
#include "automation/verify_command.h"
#include "formats/airspace_convert.h"
#include "formats/convert.h"
#include "formats/file_formats.h"
#include "net/ftp_command.h"
#include "server/serve_command.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "ui/settings_store.h"

namespace kx {

namespace {

const char* const kProgram = "kestrix-cli";

// Fills up with blanks on the right and never cuts: "GARMIN" at width 12 gets six blanks, while a
// text of 12 characters or more comes back unchanged and touches the next column.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// USB and ACM serial devices present now, sorted by name.
std::vector<std::string> SerialDevicesPresent() {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code given, a /dev that cannot be opened yields an empty range instead of an
  // exception, and the help text then leaves out its "Present now" line.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // does not scan the rest of the name.
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) found.push_back("/dev/" + name);
  }
  // The order of a directory listing is unspecified. The sort is by bytes, so ttyUSB10 comes
  // before ttyUSB2.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// The ui member gets its own standard set. Callers that build CliStreams themselves may leave out
// null, and RunCli then falls back to stdout.
CliStreams CliStreams::Standard() {
  CliStreams s;
  s.out = stdout;
  s.ui = HeadlessStreams::Standard();
  return s;
}

// Builds the text at each call, because parts of it depend on the build flags, on the instrument
// table and on the serial devices plugged in now. The result can therefore differ between two
// machines, or between two calls on one.
std::string CliHelpText() {
  const char* later = kFileJobsAvailable ? "" : " (not available yet)";
  // The DAT conversion needs its own flag as well as the one for all file jobs, the same pair the
  // option parser tests before it accepts DAT2KML.
  const char* datLater = kDatToKmlAvailable && kFileJobsAvailable ? "" : " (not available yet)";
  std::string h;
  h += "Usage: kestrix-cli /OPTION[=VALUE] ...\n"
       "       kestrix-cli FILE\n"
       "Runs one job with a flight instrument or a track file without a window and\n"
       "ends with its exit code. Option keys may be given in any letter case; a value\n"
       "with blanks is one argument (quote it for the shell). A lone FILE opens that\n"
       "track log file.\n"
       "\n"
       "Jobs (a later one replaces an earlier one):\n"
       "  /KML_LOG=FILE        download the track log, save it as logbook KML\n"
       "  /IGC_LOG=FILE|DIR/   download the track log, save it as IGC; a folder\n"
       "                       (ending in / or \\) gets a generated file name\n"
       "  /OZI_LOG=FILE        download the track log, save it as OziExplorer track\n"
       "  /RD_LOG=FILE         the same as OZI_LOG\n"
       "  /MPS_LOG=FILE        download the track log, save it as MapSource file\n"
       "  /COMP_LOG=KML|IGC    competition download, saved under the pilot's\n"
       "                       competition file name\n"
       "  /RD_WPT=FILE         download waypoints, save them as OziExplorer file\n"
       "  /RD_GEO_WPT=FILE     download waypoints, save them as geographic file\n"
       "  /WR_WPT=FILE         upload waypoints (empty comments take the identifier)\n"
       "  /WR_WPT2=FILE        upload waypoints (comment = identifier and comment)\n"
       "  /WR_CTR=FILE         upload the airspaces of an OpenAir file\n"
       "  /USERNAME=NAME       write the pilot name into the instrument\n"
       "  /FLIGHTLIST          send the instrument's flight list to the notify listener\n"
       "  /LOGFILE=FILE        open a track log file\n";
  // The std::string at the front is needed: the literal and the suffix are both plain character
  // pointers, which + cannot join.
  h += std::string("  /IGC2KML=NAME        convert NAME.igc to NAME.kml") + later + "\n";
  h += std::string("  /DAT2KML=NAME        convert NAME.dat to NAME.kml") + datLater + "\n";
  h += std::string("  /CHKKML=FILE         check the hash of a logbook KML file") + later + "\n";
  h += "\n"
       "Instrument and port:\n"
       "  /GPS=TYPE            the instrument type (below); default GARMIN\n"
       "  /COM=n               serial port COMn (below)\n"
       "  /PORT=PATH           serial port device, for example /dev/ttyUSB0\n"
       "  /USB                 a Garmin receiver on USB\n"
       "  /TIMEOUT=n           connection attempts (0 to 86400; 0 means 30)\n"
       "  /PWROFF              switch the instrument off after reading\n"
       "\n"
       "Competition:\n"
       "  /COMP_DIR=DIR        folder of the competition files\n"
       "  /COMP_FS=FILE        the competition's pilot list\n"
       "  /COMP_SPECIAL        special competition mode\n"
       "  /PILOT=NAME          pilot name    /ID=TEXT  competition id\n"
       "  /COMPID=n /CIVLID=n  pilot numbers\n"
       "  /FILTER=YYYYMMDDhhmmss /FILTEREND=YYYYMMDDhhmmss\n"
       "                       competition time window (UTC)\n"
       "  /TRACK=n,n,...       the instrument's tracks to download (up to 20),\n"
       "                       counted from 0 in the order of its track list;\n"
       "                       without it a person at the terminal chooses\n"
       "  /NOCHECK             no speed filter      /NOSPLIT  no flight-part choice\n"
       "  /NOLOOPOPT           no loop optimisation\n"
       "\n"
       "Running:\n"
       "  /EXIT                end when the job is done (kestrix-cli always does)\n"
       "  /OVERWRITE           replace existing output files without asking\n"
       "  /WIN=0|1|2           0: no messages on standard error (hidden run)\n"
       "  /POSX=n /POSY=n      where message boxes go in the desktop program\n"
       "  /NOTIFY=NAME         report to the controlling program listening at NAME\n"
       "  /SESSION=n           identifier of the notify messages\n"
       "  /SENDLOG=s           report a position every s seconds of track time\n"
       "\n"
       "GPS types:\n";
  // The list comes from the table that the /GPS option is matched against, so a type added there
  // appears here without a change to this text.
  for (const auto& g : GpsTypeNames()) h += "  " + Pad(g.keyword, 12) + g.instrument + "\n";
  h += "\n"
       "Ports:\n"
       "  COMn is the device named by the key COMn= in the [ports] group of the\n"
       "  settings file ($XDG_CONFIG_HOME/kestrix/settings.ini, default\n"
       "  ~/.config/kestrix/settings.ini), else /dev/ttyUSB<n-1> when it exists,\n"
       "  else /dev/ttyS<n-1>. /PORT=PATH names the device directly.\n";
  const auto devices = SerialDevicesPresent();
  if (!devices.empty()) {
    h += "  Present now:";
    for (const auto& d : devices) h += " " + d;
    h += "\n";
  }
  h += "\n"
       "Notify listener:\n"
       "  NAME is a local socket at $XDG_RUNTIME_DIR/kestrix/notify/NAME (or\n"
       "  /tmp/kestrix-<uid>/notify/NAME); a NAME holding / is the socket's path.\n"
       "  See docs/notify.md.\n"
       "\n"
       "Exit codes: 0 done, 1 the job failed or its flight was not saved (CHKKML:\n"
       "the hash is valid), 2 the command line was refused (also when the folder\n"
       "a job saves into is missing or cannot take a new file: checked before the\n"
       "instrument is asked).\n"
       "\n"
       "A downloaded flight whose save fails is kept as a signed IGC file (and the\n"
       "instrument's own text as .raw.igc) in $XDG_DATA_HOME/kestrix/rescue (default\n"
       "~/.local/share/kestrix/rescue); the message \"Flight kept in PATH\" says where.\n"
       "\n"
       "Other forms:\n"
       "  --convert INPUT OUTPUT [--from FORMAT] [--to FORMAT] [--overwrite] [--lenient]\n"
       "             read a track or waypoint file and write it in another\n"
       "             format. Without --from the input's extension names its\n"
       "             format (and its content, where formats share one); without\n"
       "             --to the output's extension does, keeping the input's kind\n"
       "             (track or waypoints). Pilot, glider and competition values\n"
       "             go across where both formats hold them. Prints \"N positions\n"
       "             written\" (or waypoints); an existing OUTPUT is replaced\n"
       "             only with --overwrite. An OpenAir input (--from openair, a\n"
       "             .openair file or a .txt file of OpenAir records) is written\n"
       "             as OpenAir (--to openair, the default for .txt), as outlines\n"
       "             of points only (--to openair-points), as GPX tracks (.gpx) or\n"
       "             as the web-map script (--to web-map, the default for .js and\n"
       "             .html); --lenient, or the setting OpenAirLenient, skips the\n"
       "             records of newer OpenAir forms with one warning\n"
       "  --formats  list the format names for --from and --to with what each\n"
       "             reads and writes\n"
       "  --contest FILE [--json] [--olc-file OUT [--overwrite]]\n"
       "             score a track file (.igc) for the on-line contest: prints\n"
       "             the max. distance, free distance, out-and-return, free and\n"
       "             FAI triangle and the claim (fix numbers count from 0 in file\n"
       "             order); --json prints one JSON object; --olc-file writes the\n"
       "             claim file with the Olc* pilot data of the settings file and\n"
       "             the IGC text appended unchanged\n"
       "  --score FILE [--rules xcontest|ffvl|fai|xcleague] [--json]\n"
       "          [--max-seconds S] [--threads N]\n"
       "             the best cross-country score of an IGC flight over every\n"
       "             valid fix under a contest's rules (default xcontest): type,\n"
       "             distance, score, the fixes used (numbered from 0 in file\n"
       "             order) and whether it is proved optimal; --max-seconds\n"
       "             stops the search and gives the best found with the bound\n"
       "             left; --threads (default every core); --json prints one\n"
       "             JSON object\n"
       "  --verify FILE...\n"
       "             check the security record of IGC files and the hash of\n"
       "             every flight folder of logbook KML files (.kml), with the\n"
       "             keys of the settings file; one line per file: valid and\n"
       "             what is proven, or NOT valid and why; exit code 0 all\n"
       "             valid, 1 one is not, 2 one cannot be read\n"
       "  --serve [--listen ADDRESS:PORT]\n"
       "             run the network command server until SIGINT or SIGTERM\n"
       "             (default 127.0.0.1:61234; port 0 lets the system choose):\n"
       "             clients send NUL-terminated \"$Kestrix /gps=TYPE /com=n\"\n"
       "             commands and hear the download's texts; the setting\n"
       "             ServerAllow lists the addresses let in; prints \"Listening\n"
       "             on port N\" and a line per session command to standard error\n";
  h += FtpSendHelpText();
  h += "  --help     this text\n"
       "  --version  the program's version\n"
       "\n"
       "Settings: docs/settings.md\n";
  return h;
}

// Parts that are not set are left out, so the line grows with the options given. A waypoint
// download might read "Job n (RD_WPT), GPS GARMIN, port /dev/ttyUSB0, file a.wpt", with n the
// number of the job kind.
std::string DescribeJob(const CommandLineJob& job) {
  std::string d = "Job " + std::to_string(job.JobKind);
  const char* keyword = JobKindKeyword(job.JobKind);
  // JobKindKeyword gives an empty text, not null, for a kind without a keyword, so looking at its
  // first character is enough to choose "(none)".
  d += *keyword ? std::string(" (") + keyword + ")" : std::string(" (none)");
  // The type is used as an index into a fixed array, so a value outside 0 to kGpsTypeCount - 1
  // must be kept away from it.
  if (job.GpsType >= 0 && job.GpsType < kGpsTypeCount) {
    d += ", GPS " + std::string(GpsTypeNames()[static_cast<std::size_t>(job.GpsType)].keyword);
  }
  if (job.usb) d += " on USB";
  if (!job.portName.empty()) d += ", port " + job.portName;
  if (!job.fileName.empty()) d += ", file " + job.fileName;
  if (!job.competitionDir.empty()) d += ", folder " + job.competitionDir;
  // A name without a channel means that the connection failed. The parser still accepts the
  // option, so the difference has to be visible here.
  if (!job.notifyName.empty()) d += std::string(", notify ") + job.notifyName + (job.notify ? "" : " (no listener)");
  return d;
}

CliHooks ProgramCliHooks() {
  CliHooks hooks;
  hooks.runJob = [](AppState& state, HeadlessLoop& loop) { return RunHeadlessJob(state, loop); };
  // The settings are loaded inside the hook because a conversion runs while the command line is
  // still being parsed, before RunCli has built an AppState that could supply them.
  hooks.runConversion = [](const CommandLineJob& job, Ui& ui) {
    Settings settings = Settings::Defaults();
    SettingsStore().Load(settings, ui);
    // Any kind other than DAT2KML is treated as IGC2KML. That holds because the parser calls this
    // hook for these two kinds alone.
    return job.JobKind == kJobDatToKml ? ConvertDatToKml(job, ui, settings) : ConvertIgcToKml(job, ui, settings);
  };
  return hooks;
}

namespace {

// An OpenAir input goes to the airspace writers, with the lenient and
// segment error settings of the user.
int RunAirspaceConvert(const ConvertRequest& request, bool lenient, std::FILE* out, std::FILE* err,
                       const CliStreams& streams, const Clock& clock) {
  // Defaults come first and the stored settings are loaded over them. A user interface is made
  // here just for that load, as the one in RunCli does not exist yet when --convert is handled.
  Settings settings = Settings::Defaults();
  HeadlessUi ui(streams.ui);
  SettingsStore(SettingsPaths::FromEnvironment()).Load(settings, ui);
  AirspaceConvertRequest a;
  a.input = request.input;
  a.output = request.output;
  a.to = request.to;
  a.overwrite = request.overwrite;
  // Either source can turn lenient reading on, but the command line has no way to turn it off when
  // the setting asks for it.
  a.lenient = lenient || settings.OpenAirLenient != 0;
  // The segment error is kept at 1 or more: a stored 0 or a negative value becomes 1, and a stored
  // 5 stays 5.
  a.segError = settings.CtrSegError >= 1 ? settings.CtrSegError : 1;
  const ConvertOutcome outcome = ConvertAirspaceFile(a, clock);
  // Notes go to the error stream even on success, so that standard output holds just the result
  // message for a script to read. A failure message goes to the error stream too.
  if (!outcome.note.empty()) std::fprintf(err, "%s\n", outcome.note.c_str());
  std::fprintf(outcome.exitCode == 0 ? out : err, "%s\n", outcome.message.c_str());
  return outcome.exitCode;
}

// kestrix-cli --convert INPUT OUTPUT [--from FORMAT] [--to FORMAT] [--overwrite] [--lenient]
int RunConvert(int argc, const char* const* argv, std::FILE* out, std::FILE* err, Clock* clockHook,
               const CliStreams& streams) {
  std::vector<std::string> files;
  ConvertRequest request;
  bool usage = false;
  bool lenient = false;
  // Starts at 2 because argv[1] is --convert itself. Options and file names may be mixed in any
  // order, and the first file name is the input.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--overwrite") == 0) {
      request.overwrite = true;
    } else if (std::strcmp(argv[i], "--lenient") == 0) {
      lenient = true;
    } else if (std::strcmp(argv[i], "--from") == 0 || std::strcmp(argv[i], "--to") == 0) {
      // A format option as the last word has no value to take. Leaving the loop here keeps argv[i
      // + 1] from being read past the arguments.
      if (i + 1 >= argc) {
        usage = true;
        break;
      }
      (argv[i][2] == 'f' ? request.from : request.to) = argv[i + 1];
      // Steps over the value just taken, which would otherwise be counted as a file name.
      ++i;
    } else {
      // Any other word counts as a file name, even one that starts with dashes. A misspelt option
      // next to both names makes three files and ends in the usage message.
      files.emplace_back(argv[i]);
    }
  }
  if (usage || files.size() != 2) {
    std::fprintf(err,
                 "%s: usage: %s --convert INPUT OUTPUT [--from FORMAT] [--to FORMAT] [--overwrite] [--lenient]\n",
                 kProgram, kProgram);
    return kExitRefused;
  }
  request.input = files[0];
  request.output = files[1];
  SystemClock systemClock;
  // The reference is bound to the caller's clock or to the local one, which is declared first so
  // that it lives until the conversion is over.
  const Clock& clock = clockHook ? *clockHook : systemClock;
  // Only a .txt input needs its content to tell: track and waypoint
  // conversions are not made to read their input twice.
  std::string head;
  if (request.from.empty() && LowerExtension(request.input) == ".txt") {
    // An unreadable input gives an empty head here and no message; the converter chosen below
    // opens the file itself. An explicit --from skips this read altogether.
    head = ReadWholeFile(request.input).value_or("");
  }
  if (IsAirspaceConversion(request, head)) {
    return RunAirspaceConvert(request, lenient, out, err, streams, clock);
  }
  const ConvertOutcome outcome = ConvertFile(request, clock);
  if (!outcome.note.empty()) std::fprintf(err, "%s\n", outcome.note.c_str());
  std::fprintf(outcome.exitCode == 0 ? out : err, "%s\n", outcome.message.c_str());
  return outcome.exitCode;
}

}  // namespace

// The double-dash commands are recognised as the first argument only; in a later place such a word
// reaches the option parser. Each of them returns from here, so the job path below runs only when
// none matched.
int RunCli(int argc, const char* const* argv, const CliStreams& streams, const CliHooks& hooks) {
  std::FILE* out = streams.out ? streams.out : stdout;
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(CliHelpText().c_str(), out);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "%s %s\n", kProgram, KESTRIX_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--convert") == 0) {
    // These commands fall back to stderr when the caller gave no error stream. The job path
    // further down treats a null stream differently and stays silent.
    return RunConvert(argc, argv, out, streams.ui.err ? streams.ui.err : stderr, hooks.clock, streams);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--formats") == 0) {
    std::fputs(DescribeFormats(ProgramFormats()).c_str(), out);
    std::fputs(DescribeAirspaceFormats().c_str(), out);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--verify") == 0) {
    // The command gets the arguments after its own name. With argc equal to 2 both ends of the
    // range are the same, and the list is empty.
    return RunVerifyCommand(std::vector<std::string>(argv + 2, argv + argc), out,
                            streams.ui.err ? streams.ui.err : stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--ftp-send") == 0) {
    return RunFtpSendCommand(std::vector<std::string>(argv + 2, argv + argc), streams.ui.in,
                             out, streams.ui.err ? streams.ui.err : stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) {
    return RunServe(std::vector<std::string>(argv + 2, argv + argc), streams.ui.err ? streams.ui.err : stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--score") == 0) {
    return RunScoreCommand(std::vector<std::string>(argv + 2, argv + argc), out,
                           streams.ui.err ? streams.ui.err : stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--contest") == 0) {
    return RunContestCommand(std::vector<std::string>(argv + 2, argv + argc), out,
                             streams.ui.err ? streams.ui.err : stderr);
  }

  SystemClock systemClock;
  Clock& clock = hooks.clock ? *hooks.clock : systemClock;
  HeadlessUi ui(streams.ui);
  // May be null, so each direct print below tests it first.
  std::FILE* err = streams.ui.err;

  CommandLineEnv env(ui, clock);
  env.connectNotify = hooks.connectNotify;
  env.fileJobsAvailable = hooks.fileJobsAvailable;
  env.runConversion = hooks.runConversion;
  // The hooks must be in env before this call, because the parser already connects the notify
  // channel and runs conversions. A hook set later would have no effect on them.
  CommandLineParse parse = ParseCommandLineArgs(argc, argv, env);
  // The parser has already shown the reason, unless the run is hidden, so nothing more is printed
  // here.
  if (parse.refused) return kExitRefused;
  // A negative result without the refused flag means that the work is already done. The refusal
  // has to be tested first, since it carries a negative result as well.
  if (parse.result < 0) {
    // A conversion ran while parsing and may have left a status line open.
    ui.Finish();
    return parse.exitCode;
  }
  if (!parse.job) {
    // There is no interactive mode: an empty line has nothing to do.
    if (err) std::fprintf(err, "%s: nothing to do (see %s --help)\n", kProgram, kProgram);
    return 0;
  }

  HeadlessLoop loop;
  // The state keeps a pointer to the loop. Declared after it, the state is destroyed first and
  // never points to a loop that is gone.
  AppState state(ui, clock, &loop);
  const CommandLineJob& job = *parse.job;
  const bool hidden = job.windowState == kWindowHidden;
  // Set before the job starts, so that the very first message of a hidden run already follows the
  // rule.
  ui.SetHiddenUnattended(hidden);
  ui.SetPlacement(job.posX, job.posY);
  // A missing listener is reported but does not stop the job. The flight list job is the
  // exception: the parser has refused it before this point, because the listener is its only
  // output.
  if (!hidden && err && !job.notifyName.empty() && !job.notify) {
    std::fprintf(err, "%s: no notify listener %s: %s\n", kProgram, job.notifyName.c_str(),
                 job.notifyError.c_str());
  }
  // From here the state owns the job and parse.job is empty, so the code below reads the job
  // through the state.
  state.commandLineJob = std::move(parse.job);

  const CommandLineJob& j = *state.commandLineJob;
  if (!hidden && err) std::fprintf(err, "%s: %s\n", kProgram, DescribeJob(j).c_str());
  // The hook's result is the exit code as it stands; the failure value kept in the state is not
  // consulted on this path.
  if (hooks.runJob) {
    const int code = hooks.runJob(state, loop);
    ui.Finish();
    return code;
  }

  if (j.JobKind != kJobNone) {
    const char* keyword = JobKindKeyword(j.JobKind);
    if (err) {
      std::fprintf(err, "%s: the %s job (%d) is not available yet\n", kProgram, keyword, j.JobKind);
    }
    // Set whether or not a message could be printed, so that a caller without an error stream
    // still learns of the failure from the exit code.
    state.LastJobFailed = kExitJobFailed;
  }
  return state.LastJobFailed.load();
}

}  // namespace kx
