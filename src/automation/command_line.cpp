/*
 * Turns the program's arguments into one CommandLineJob or a refusal with its message. The
 * arguments are joined to a single line, which a small state machine splits into key and value
 * pairs; OptionReader stores each pair in the job as it arrives. Checks that involve several
 * options wait until the whole line is read, so the order of the options does not matter to them.
 * Refusals pass through Refuse, which drops the half-filled job. Conversions are carried out here
 * as well, and come back without a job and without the refused flag.
 */
#include "automation/command_line.h"

#include "access/access_job.h"
#include "core/files.h"
#include "devices/register.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

namespace kx {

namespace {

// Further characters of a key are dropped without an error. No known option is this long, so a cut
// key still ends as an unrecognized command.
constexpr std::size_t kKeyMax = 16;


// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// NUL counts as a blank so that the end of the text closes a token just as a space does. Tabs are
// not blanks.
bool IsBlank(char c) { return c == ' ' || c == '\0'; }

bool OneOf(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// stat follows symbolic links, so a link to a track file counts as a file, while a folder or a
// device does not.
bool StatRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Token {
  std::string key;    // upper-cased, at most 16 characters
  std::string value;  // as typed, complete; each option applies its own limit
};

// Feeds the text, and a final NUL, through the option tokenizer. Returns 0
// when every token was accepted, the 1-based position of a character the
// tokenizer refuses, or -1 when onToken refused a token.
template <typename OnToken>
int Tokenize(std::string_view text, OnToken onToken) {
  enum class State { Between, Key, Value, Quoted } state = State::Between;
  Token token;
  bool valueStarted = false;
  // Runs one step past the end on purpose: the extra NUL closes the last token, which would
  // otherwise never reach onToken.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    switch (state) {
      case State::Between:
        if (IsBlank(c)) break;
        // Positions count from 1 for the person reading the message. In "/EXIT x" the x has index
        // 6 and is reported as position 7.
        if (c != '/') return static_cast<int>(i + 1);
        token = Token{};
        state = State::Key;
        break;
      case State::Key:
        if (IsBlank(c)) {
          // A key that ends without "=" is passed on with an empty value, so "/PORT" and "/PORT="
          // look the same to the options.
          if (!onToken(token)) return -1;
          state = State::Between;
        } else if (c == '=') {
          valueStarted = false;
          state = State::Value;
        } else if (token.key.size() < kKeyMax) {
          token.key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        break;
      case State::Value:
        if (IsBlank(c)) {
          if (!onToken(token)) return -1;
          // A quote opens a quoted value only as its first character. Later in an unquoted value
          // it is an ordinary character and is kept.
          state = State::Between;
        } else if (c == '"' && !valueStarted) {
          state = State::Quoted;
        } else {
          token.value.push_back(c);
        }
        valueStarted = true;
        break;
      case State::Quoted:
        // The end of the text also closes a quoted value, so a missing final quote is accepted.
        // Blanks inside the quotes belong to the value, which is how names with spaces get
        // through.
        if (c == '"' || c == '\0') {
          if (!onToken(token)) return -1;
          state = State::Between;
        } else {
          token.value.push_back(c);
        }
        break;
    }
  }
  return 0;
}

// Writes straight into the job while tokens arrive, so after a refused token the job holds the
// options before it. It keeps references to both constructor arguments, which must outlive it.
class OptionReader {
 public:
  OptionReader(const CommandLineEnv& env, CommandLineJob& job) : env_(env), job_(job) {}

  bool Apply(const Token& t);
  const std::string& Error() const { return error_; }
  const std::string& ErrorCaption() const { return errorCaption_; }

 private:
  // Returns false so that an option can store its message and refuse in one statement. The caption
  // is replaced too, as a pilot list brings its own.
  bool Fail(std::string text, std::string caption = kParseCaption) {
    error_ = std::move(text);
    errorCaption_ = std::move(caption);
    return false;
  }
  // A file or folder name; a name the field would cut is refused, because
  // the cut name would be a different file.
  bool FileValue(const std::string& value, const char* missing, std::string& out) {
    if (value.empty()) return Fail(missing);
    if (value.size() > kFileNameMax) return Fail("Too long file name");
    out = value;
    return true;
  }
  // The job kind changes only after the name was accepted. A later file job replaces both, so the
  // name and the kind belong together.
  bool FileJob(const std::string& value, const char* missing, int jobKind) {
    if (!FileValue(value, missing, job_.fileName)) return false;
    job_.JobKind = jobKind;
    return true;
  }
  bool UnavailableFileJob(const std::string& value, const char* missing, int jobKind,
                          const char* keyword) {
    if (value.empty()) return Fail(missing);
    // The two conversions need a hook to run them, DAT2KML also its own build flag. CHKKML needs
    // just the general flag, because it runs later as an ordinary job.
    const bool available = jobKind == kJobDatToKml
                               ? kDatToKmlAvailable && env_.fileJobsAvailable && env_.runConversion
                               : env_.fileJobsAvailable && (jobKind != kJobIgcToKml || env_.runConversion);
    if (!available) return Fail(std::string(keyword) + " is not available yet");
    return FileJob(value, missing, jobKind);
  }
  bool Notify(const std::string& value);
  bool PilotListFile(const std::string& value);

  const CommandLineEnv& env_;
  CommandLineJob& job_;
  std::string error_;
  std::string errorCaption_ = kParseCaption;
};

// The list is read now, so a controlling program learns of a bad list
// before any instrument is touched; the failure is the pilot list's own
// message under its own caption.
bool OptionReader::PilotListFile(const std::string& value) {
  if (!FileValue(value, "Missing flight score file name", job_.pilotListFile)) return false;
  // Cleared first so that an error left by an earlier call is not reported for this file. If the
  // reader fails without setting errno, EIO stands in.
  errno = 0;
  const std::optional<std::string> text = env_.readFile ? env_.readFile(value) : ReadWholeFile(value);
  if (!text) {
    const int e = errno != 0 ? errno : EIO;
    char buf[256];
    // Relies on the GNU form of strerror_r, which returns the text and need not write it into buf.
    // The POSIX form returns an int and would not compile here.
    return Fail(strerror_r(e, buf, sizeof buf), "Error opening database file");
  }
  if (text->empty()) return Fail("Database file is empty", "Read pilot list file");
  PilotListDecode decoded = DecodePilotList(*text);
  if (decoded.result < 0) return Fail(decoded.error, decoded.caption);
  // Shared and const: copies of the job can hold the same list, and none can change it through
  // this pointer.
  job_.pilotList = std::make_shared<const PilotList>(std::move(decoded.list));
  return true;
}

// A failed connection is not a refusal. The reason is kept in notifyError, and CheckCombination
// decides later whether the chosen job can do without a listener.
bool OptionReader::Notify(const std::string& value) {
  if (value.empty()) return Fail("Missing window class name");
  job_.notifyName = CutUtf8(value, kNotifyNameMax);
  job_.notifyTick = static_cast<std::uint32_t>(env_.clock.TickMs());
  std::string why;
  job_.notify.reset();  // a second NOTIFY replaces the first connection
  if (env_.connectNotify) {
    job_.notify = env_.connectNotify(job_.notifyName, &why);
  } else {
    job_.notify = NotifyChannel::Connect(job_.notifyName, &why);
  }
  job_.notifyError = job_.notify ? std::string() : why;
  return true;
}

// Each key is compared in turn and handled at once. When an option is repeated, the later value
// replaces the earlier one, and the first option that fails ends the parsing.
bool OptionReader::Apply(const Token& t) {
  const std::string& k = t.key;
  const std::string& v = t.value;
  CommandLineJob& j = job_;

  if (k == "COM") {
    const auto n = ParseUnsignedInt(v);
    if (!n || *n == 0) return Fail("Bad COM port");
    // Port numbers from 10 up take the Windows device prefix: 9 gives COM9 and 10 gives \\.\COM10.
    // The text shares its field with /PORT, so the later of the two options counts.
    j.portName = (*n < 10 ? "COM" : "\\\\.\\COM") + std::to_string(*n);
    return true;
  }
  if (k == "PORT") {
    if (v.empty()) return Fail("Missing port name");
    if (v.size() > kPortNameMax) return Fail("Too long port name");
    j.portName = v;
    return true;
  }
  if (k == "USB") {
    j.usb = true;
    return true;
  }
  if (k == "GPS") {
    const std::string u = Upper(v);
    for (int i = 0; i < kGpsTypeCount; ++i) {
      const char* keyword = GpsTypeNames()[static_cast<std::size_t>(i)].keyword;
      // Types without a keyword are skipped; otherwise an empty /GPS= would select the first of
      // them.
      if (*keyword != 0 && u == keyword) {
        j.GpsType = i;
        return true;
      }
    }
    return Fail("Bad GPS type");
  }
  if (k == "KML_LOG") return FileJob(v, "Missing log file name", kJobKmlLog);
  if (k == "MPS_LOG") return FileJob(v, "Missing log file name", kJobMpsLog);
  if (k == "OZI_LOG" || k == "RD_LOG") return FileJob(v, "Missing log file name", kJobOziLog);
  if (k == "IGC_LOG") return FileJob(v, "Missing log file directory name", kJobIgcLog);
  if (k == "PILOT") {
    // An empty value is accepted and leaves an earlier name in place. USERNAME below uses the same
    // field but refuses an empty name, since writing it is the whole job.
    if (!v.empty()) j.pilotName = CutUtf8(v, kCommandLinePilotNameMax);
    return true;
  }
  if (k == "ID") {
    if (!v.empty()) j.competitionId = CutUtf8(v, kCompetitionIdMax);
    return true;
  }
  if (k == "RD_WPT") return FileJob(v, "Missing wpt file name", kJobReadWaypoints);
  if (k == "RD_GEO_WPT") return FileJob(v, "Missing wpt file name", kJobReadGeoWaypoints);
  if (k == "WR_WPT") return FileJob(v, "Missing wpt file name", kJobWriteWaypoints);
  if (k == "WR_WPT2") return FileJob(v, "Missing wpt file name", kJobWriteWaypoints2);
  if (k == "WR_CTR") return FileJob(v, "Missing CTR file name", kJobWriteCtr);
  if (k == "EXIT") {
    j.exit = true;
    return true;
  }
  if (k == "OVERWRITE") {
    j.overwrite = true;
    return true;
  }
  if (k == "WIN") {
    if (v == "0") j.windowState = kWindowHidden;
    else if (v == "1") j.windowState = kWindowMinimised;
    else if (v == "2") j.windowState = kWindowNormal;
    else return Fail("Bad window size");
    return true;
  }
  if (k == "CHKKML") return UnavailableFileJob(v, "Missing file name", kJobCheckKml, "CHKKML");
  if (k == "IGC2KML") return UnavailableFileJob(v, "Missing IGC/KML file name", kJobIgcToKml, "IGC2KML");
  if (k == "DAT2KML") return UnavailableFileJob(v, "Missing DAT/KML file name", kJobDatToKml, "DAT2KML");
  if (k == "LOGFILE") return FileJob(v, "Missing track log file name", kJobOpenFile);
  if (k == "COMP_LOG") {
    const std::string u = Upper(v);
    if (u == "KML") j.competitionFileType = 0;
    else if (u == "IGC") j.competitionFileType = 1;
    else return Fail("Bad competition fle type");
    j.JobKind = kJobCompLog;
    return true;
  }
  if (k == "COMP_SPECIAL") {
    j.compSpecial = true;
    return true;
  }
  if (k == "COMP_DIR") return FileValue(v, "Missing competition directory name", j.competitionDir);
  if (k == "COMP_FS") return PilotListFile(v);
  if (k == "COMPID" || k == "CIVLID") {
    const auto n = ParseUnsignedInt(v);
    if (!n) return Fail(k == "COMPID" ? "Bad COMPID value" : "Bad CIVLID value");
    (k == "COMPID" ? j.compId : j.civlId) = *n;
    return true;
  }
  if (k == "FILTER") {
    const auto t0 = ParseCompactTime(v);
    if (!t0) return Fail("Bad track log start filter time");
    // Zero stands for "no limit" in both filter fields, so a time that converts to zero is
    // accepted but sets nothing.
    if (*t0 != 0) {
      // Both filter options compare with the other one if it is already set, so the check works in
      // either order. Equal times are refused as well: 10:00:00 to 10:00:00 is no window.
      if (j.filterStop != 0 && *t0 >= j.filterStop) return Fail("Comp. stop time before start time");
      j.filterStart = *t0;
    }
    return true;
  }
  if (k == "FILTEREND") {
    const auto t1 = ParseCompactTime(v);
    if (!t1) return Fail("Bad track log stop filter time");
    if (*t1 != 0) {
      if (j.filterStart != 0 && *t1 <= j.filterStart) return Fail("Comp. start time after end time");
      j.filterStop = *t1;
    }
    return true;
  }
  if (k == "NOTIFY") return Notify(v);
  if (k == "NOSPLIT") {
    j.noSplit = true;
    return true;
  }
  if (k == "SESSION") {
    if (v.empty()) return Fail("Missing session number");
    const auto n = ParseUnsignedInt(v);
    if (!n) return Fail("Bad session number");
    j.sessionNumber = *n;
    // Tells an explicit /SESSION=0 from an option that was never given.
    j.sessionGiven = true;
    return true;
  }
  if (k == "NOCHECK") {
    j.noCheck = true;
    return true;
  }
  if (k == "PWROFF") {
    j.powerOff = true;
    return true;
  }
  if (k == "SENDLOG") {
    const auto n = ParseUnsignedInt(v);
    if (!n) return Fail("Bad SENDLOG value");
    j.positionReportInterval = *n;
    return true;
  }
  if (k == "POSX" || k == "POSY") {
    const auto n = ParseSignedInt(v);
    if (!n) return Fail("Bad POSX value");
    (k == "POSX" ? j.posX : j.posY) = *n;
    return true;
  }
  if (k == "USERNAME") {
    if (v.empty()) return Fail("Missing username");
    j.pilotName = CutUtf8(v, kCommandLinePilotNameMax);
    j.JobKind = kJobUsername;
    return true;
  }
  if (k == "TIMEOUT") {
    const auto n = ParseSignedInt(v);
    if (!n) return Fail("Bad TIMEOUT value");
    // Numbers out of range are brought to the nearest limit instead of being refused: -5 becomes
    // 0. Text that is no number is still an error.
    j.connectionAttempts = std::clamp(*n, 0, kConnectionAttemptsMax);
    return true;
  }
  if (k == "NOLOOPOPT") {
    j.noLoopOpt = true;
    return true;
  }
  if (k == "FLIGHTLIST") {
    j.JobKind = kJobFlightList;
    return true;
  }
  if (k == "TRACK") {
    if (v.empty()) return Fail("Missing TRACK list");
    const auto list = ParseTrackList(v);
    if (!list) return Fail("Bad TRACK value");
    j.trackNumbers = *list;
    return true;
  }
  return Fail("Unrecognized command");
}

// The instrument a job may use; empty when it may use any.
std::string CheckCombination(const CommandLineJob& j) {
  const int k = j.JobKind;
  const int g = j.GpsType;
  // The user name and flight list jobs skip this test because their own instrument lists below
  // decide, and checking a KML hash involves no instrument. A line with /USB and no job is tested
  // too.
  if (j.usb && k != kJobUsername && k != kJobCheckKml && k != kJobFlightList && g != kGpsGarmin) {
    return "USB is not supported";
  }
  switch (k) {
    case kJobIgcLog:
      // A list of what is allowed: of the types 0 to 16 it turns away 2, 5 and 11. A new type
      // stays refused until it is added here.
      if (!OneOf(g, {0, 1, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16})) {
        return "Unsupported GPS for IGC track log download";
      }
      break;
    case kJobReadWaypoints:
    case kJobReadGeoWaypoints:
      if (!OneOf(g, {0, 1, 4, 9, 11, 12, 14, 16})) return "Unsupported GPS for waypoint download";
      break;
    case kJobWriteWaypoints:
    case kJobWriteWaypoints2:
      if (!OneOf(g, {0, 1, 2, 4, 6, 7, 9, 12, 14, 16})) return "Unsupported GPS for track log upload";
      break;
    case kJobKmlLog:
    case kJobOziLog:
    case kJobMpsLog:
    case kJobCompLog:
      // The other way round from the lists around it: one type is excluded, so a new type is
      // accepted for these downloads without a change here.
      if (g == kGpsMlrc) return "Unsupported GPS for track log download";
      break;
    case kJobWriteCtr:
      if (!OneOf(g, {0, 4})) return "Unsupported GPS for CTR upload";
      break;
    case kJobUsername:
      if (g != kGpsFlymaster) return "Unsupported GPS for username upload";
      break;
    case kJobFlightList:
      if (!OneOf(g, {4, 9, 12, 14, 15})) return "Unsupported GPS for flightlist download";
      // Tests the open channel and not the name, so a NOTIFY option that was accepted but could
      // not connect is refused at this point.
      if (!j.notify) return "Missing notify window for flightlist download";
      break;
    default:
      break;
  }
  return {};
}

// Without a box in a hidden run, the text and caption still go into the result for the caller. The
// return is a reference so that callers can move the result out; it owns its job through a
// unique_ptr and cannot be copied.
CommandLineParse& Refuse(CommandLineParse& out, const CommandLineEnv& env, bool hidden, std::string text,
                         std::string caption = kParseCaption) {
  if (!hidden) env.ui.ShowError(text, caption);
  out.result = -1;
  out.refused = true;
  out.exitCode = kExitRefused;
  out.error = std::move(text);
  out.caption = std::move(caption);
  // References into the job are dead after this. The message is taken by value, so it stays valid.
  out.job.reset();
  return out;
}

}  // namespace

const std::array<GpsTypeName, kGpsTypeCount>& GpsTypeNames() {
  // Built once, at the first call; C++ makes the start of a local static safe between threads.
  // Callers may keep pointers to the keywords as long as the register's rows live.
  static const std::array<GpsTypeName, kGpsTypeCount> names = [] {
    std::array<GpsTypeName, kGpsTypeCount> n{};
    for (int g = 0; g < kGpsTypeCount; ++g) {
      // A type without a row gets empty texts and not null, so callers can look at the first
      // character without a test.
      const GpsTypeRow* row = FindGpsTypeRow(g);
      n[static_cast<std::size_t>(g)] = row ? GpsTypeName{row->keyword, row->instrument} : GpsTypeName{"", ""};
    }
    return n;
  }();
  return names;
}

const char* JobKindKeyword(int jobKind) {
  switch (jobKind) {
    case kJobKmlLog: return "KML_LOG";
    case kJobOziLog: return "OZI_LOG";
    case kJobIgcLog: return "IGC_LOG";
    case kJobMpsLog: return "MPS_LOG";
    case kJobReadWaypoints: return "RD_WPT";
    case kJobWriteWaypoints: return "WR_WPT";
    case kJobWriteWaypoints2: return "WR_WPT2";
    case kJobIgcToKml: return "IGC2KML";
    case kJobDatToKml: return "DAT2KML";
    case kJobOpenFile: return "LOGFILE";
    case kJobCompLog: return "COMP_LOG";
    case kJobWriteCtr: return "WR_CTR";
    case kJobUsername: return "USERNAME";
    case kJobReadGeoWaypoints: return "RD_GEO_WPT";
    case kJobCheckKml: return "CHKKML";
    case kJobFlightList: return "FLIGHTLIST";
    default: return "";
  }
}

// Goes by the last character alone and does not look at the disk, so an existing folder written
// without its slash is taken for a file.
bool NamesFolder(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string JoinCommandLine(std::span<const std::string> args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line.push_back(' ');
    const std::string& a = args[i];
    const auto eq = a.find('=');
    // The shell has removed the quotes, so they are put back around the value: the argument
    // /KML_LOG=my log.kml becomes /KML_LOG="my log.kml". Without them the tokenizer would end the
    // value at the blank.
    if (a.find(' ') != std::string::npos && eq != std::string::npos) {
      line.append(a, 0, eq + 1);
      line.push_back('"');
      line.append(a, eq + 1, std::string::npos);
      line.push_back('"');
    } else {
      line.append(a);
    }
  }
  return line;
}

CommandLineParse ParseCommandLine(std::string_view line, const CommandLineEnv& env) {
  CommandLineParse out;
  // No job and no refusal: the caller must test for a missing job even when nothing went wrong.
  if (line.empty()) return out;
  out.job = std::make_unique<CommandLineJob>();
  CommandLineJob& job = *out.job;

  std::string_view text = line;
  // A line that opens with a quote is reduced to the text between the first two quotes, so a
  // quoted file name may hold blanks.
  if (text.front() == '"') {
    const auto close = text.find('"', 1);
    if (close == std::string_view::npos) {
      return std::move(Refuse(out, env, false, "Bad double apostrophe (\") balance"));
    }
    text = text.substr(1, close - 1);
  }

  // A Linux path starts with "/" like an option does, so only a text with
  // no "/" at all is taken for a file name here; an existing file named by
  // the first argument is recognised before the join.
  if ((text.empty() || text.front() != '/') && text.find('/') == std::string_view::npos) {
    if (text.size() > kFileNameMax) return std::move(Refuse(out, env, false, "Too long file name"));
    job.fileName = std::string(text);
    job.JobKind = kJobOpenFile;
    job.GpsType = kGpsGarmin;
    return out;
  }

  OptionReader reader(env, job);
  const int r = Tokenize(text, [&](const Token& t) { return reader.Apply(t); });
  // Read after the tokenizer has stopped, so it reflects the options up to the failure: "/WIN=0
  // /X" is refused silently, while "/X /WIN=0" shows the message.
  const bool hidden = job.windowState == kWindowHidden;
  if (r > 0) return std::move(Refuse(out, env, hidden, "Error at position " + std::to_string(r)));
  if (r < 0) return std::move(Refuse(out, env, hidden, reader.Error(), reader.ErrorCaption()));

  const std::string combination = CheckCombination(job);
  if (!combination.empty()) return std::move(Refuse(out, env, hidden, combination));

  // Done after all options, as SESSION may follow NOTIFY on the line and the identifier is asked
  // from the finished job.
  if (job.notify) job.notify->SetIdentifier(job.NotifyIdentifier());

  if (job.JobKind == kJobIgcToKml || job.JobKind == kJobDatToKml) {
    // Converted here and now; the program never opens its window.
    out.exitCode = env.runConversion(job, env.ui);
    out.result = -1;
    out.job.reset();
  }
  return out;
}

CommandLineParse ParseCommandLineArgs(int argc, const char* const* argv, const CommandLineEnv& env) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (!args.empty()) {
    // Tested before the join because a path such as /home/a.igc would be read as an option. Only
    // the first argument is looked at, and when it is a file the remaining ones are ignored.
    const bool exists = env.isExistingFile ? env.isExistingFile(args[0]) : StatRegularFile(args[0]);
    if (exists) {
      CommandLineParse out;
      if (args[0].size() > kFileNameMax) return std::move(Refuse(out, env, false, "Too long file name"));
      out.job = std::make_unique<CommandLineJob>();
      out.job->fileName = args[0];
      out.job->JobKind = kJobOpenFile;
      return out;
    }
  }
  return ParseCommandLine(JoinCommandLine(args), env);
}

std::optional<TrackTime> ParseCompactTime(std::string_view text) {
  if (text.size() != 14) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Reads len digits from position at. With at most four digits, already checked above, the result
  // fits both int and the 16-bit fields.
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(num(0, 4));
  c.month = static_cast<std::uint16_t>(num(4, 2));
  c.day = static_cast<std::uint16_t>(num(6, 2));
  c.hour = static_cast<std::uint16_t>(num(8, 2));
  c.minute = static_cast<std::uint16_t>(num(10, 2));
  c.second = static_cast<std::uint16_t>(num(12, 2));
  // Each field is checked by itself, and second 60 is refused. The year may be any four digits.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 ||
      c.second > 59) {
    return std::nullopt;
  }
  return CalendarToTrackTime(c);
}

std::optional<std::array<int, kTrackSlots>> ParseTrackList(std::string_view text) {
  std::array<int, kTrackSlots> slots{};
  // Unused slots hold -1 because 0 is a valid track number, the first in the instrument's list.
  slots.fill(-1);
  std::size_t i = 0;
  int count = 0;
  for (;;) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Stops before the number can grow beyond 64 bits. The largest value that passes is
      // 214748364, which with one more digit gives at most 2147483649; the exact test after the
      // loop then refuses 2147483648 and 2147483649.
      if (value > 214748364) return std::nullopt;
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    // More numbers than slots would silently lose the pilot's choice.
    if (count == kTrackSlots) return std::nullopt;
    slots[static_cast<std::size_t>(count++)] = static_cast<int>(value);
    if (i == text.size()) return slots;
    // Blanks are allowed around a number but do not separate two: "3 , 4" is read as 3 and 4,
    // while "3 4" is refused.
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
}

}  // namespace kx
