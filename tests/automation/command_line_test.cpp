/*
 * Checks how a command line becomes a CommandLineJob or a refusal, and how the small value readers
 * beneath it treat their limits. The Harness supplies the parser's surroundings: a scripted user
 * interface, a fixed clock, a recorded notify connection and a file reader with a single known
 * file. Most parser tests are tables of lines, each parsed with a new Harness so that boxes and
 * connections do not carry over. Later tests cover joining separate arguments into one line, since
 * error positions count in that joined line, and the choice between opening a file and reading
 * options.
 */
#include "automation/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

// Records what the parser does with the notify connection.
class FakeNotify final : public IdentifiedNotifySink {
 public:
  // Keeps only the latest value, so a test sees the identifier that finally holds after the whole
  // line was read.
  void SetIdentifier(std::uint32_t id) override { identifier = id; }
  // Makes a string of its own, because the view need not outlive the call.
  void Send(std::string_view text) override { sent.emplace_back(text); }
  std::uint32_t identifier = 0;
  std::vector<std::string> sent;
};

// Holds what the parser touches and what it did there. The callbacks made by Env point back to
// this object, so it must stay in place and outlive every environment taken from it.
struct Harness {
  ScriptedUi ui;
  FixedClock clock;
  std::vector<std::string> connected;  // names the parser connected to
  std::shared_ptr<FakeNotify> last;

  // Builds a new environment on each call, over the same ui and clock. Tests that need another
  // file reader or a conversion change their own copy before parsing.
  CommandLineEnv Env() {
    CommandLineEnv env(ui, clock);
    env.connectNotify = [this](const std::string& name, std::string* error) -> std::shared_ptr<IdentifiedNotifySink> {
      connected.push_back(name);
      // The one name nobody answers to. The name is recorded before this check, so failed attempts
      // show in connected too.
      if (name == "absent") {
        *error = "nobody listens";
        return nullptr;
      }
      // Shared with the parser, so the test can still read the identifier after the parse.
      last = std::make_shared<FakeNotify>();
      return last;
    };
    // No file exists for the parser unless a test says otherwise, so results do not depend on the
    // folder the tests run in.
    env.isExistingFile = [](const std::string&) { return false; };
    // A failed read has to set errno as well as return nothing, since the refusal text for an
    // unreadable pilot list is the system's reason for that errno.
    env.readFile = [](const std::string& path) -> std::optional<std::string> {
      if (path == "pilots.csv") return std::string("Anna Berg,12,1234\r\n");
      errno = ENOENT;
      return std::nullopt;
    };
    return env;
  }
  CommandLineParse Parse(std::string_view line) { return ParseCommandLine(line, Env()); }
};

using Check = std::function<void(const CommandLineJob&)>;

// One line that must parse, with the check for the fields it is meant to fill.
struct Accepted {
  const char* line;
  Check check;
};

// Each row must give a job, no refusal and no box. The rows also fix the lesser rules: keys in
// either case, empty values ignored, later options replacing earlier ones.
TEST(ParseCommandLine, AcceptedLinesFillTheJob) {
  const std::string longPilot(100, 'p');
  const Accepted cases[] = {
      {"/GPS=garmin /COM=3 /KML_LOG=c:\\a.kml",
       [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobKmlLog);
         EXPECT_EQ(j.GpsType, kGpsGarmin);
         EXPECT_EQ(j.portName, "COM3");
         EXPECT_EQ(j.fileName, "c:\\a.kml");
       }},
      {"/COM=9", [](const CommandLineJob& j) { EXPECT_EQ(j.portName, "COM9"); }},
      {"/COM=12", [](const CommandLineJob& j) { EXPECT_EQ(j.portName, "\\\\.\\COM12"); }},
      {"/PORT=/dev/ttyUSB0 /GPS=FLYMASTER /IGC_LOG=/srv/igc/",
       [](const CommandLineJob& j) {
         // /PORT takes the name as it stands, for systems whose ports are not numbered COM ports.
         EXPECT_EQ(j.portName, "/dev/ttyUSB0");
         EXPECT_EQ(j.GpsType, kGpsFlymaster);
         EXPECT_EQ(j.JobKind, kJobIgcLog);
         EXPECT_EQ(j.fileName, "/srv/igc/");
       }},
      {"/PILOT=\"Anna Berg\" /ID=\"GER 12\"",
       [](const CommandLineJob& j) {
         // The quotes only hold the blank together and are not part of the value.
         EXPECT_EQ(j.pilotName, "Anna Berg");
         EXPECT_EQ(j.competitionId, "GER 12");
       }},
      {"/PILOT=Anna /PILOT= /ID=", [](const CommandLineJob& j) {
         EXPECT_EQ(j.pilotName, "Anna");  // an empty value is ignored
         EXPECT_EQ(j.competitionId, "");
       }},
      {"/TRACK=\"3, 5\"",
       [](const CommandLineJob& j) {
         EXPECT_EQ(j.trackNumbers[0], 3);
         EXPECT_EQ(j.trackNumbers[1], 5);
         // Slots that were not given hold -1, so 0 remains usable as a value. Index 19 is the last
         // of the 20.
         EXPECT_EQ(j.trackNumbers[2], -1);
         EXPECT_EQ(j.trackNumbers[19], -1);
       }},
      {"/TIMEOUT=100000", [](const CommandLineJob& j) { EXPECT_EQ(j.connectionAttempts, 86400); }},
      {"/TIMEOUT=-5", [](const CommandLineJob& j) { EXPECT_EQ(j.connectionAttempts, 0); }},
      {"/TIMEOUT=45", [](const CommandLineJob& j) { EXPECT_EQ(j.connectionAttempts, 45); }},
      {"\"flight one.igc\"",
       [](const CommandLineJob& j) {
         // With no option inside the quotes the whole content is a file name, blank included.
         EXPECT_EQ(j.JobKind, kJobOpenFile);
         EXPECT_EQ(j.fileName, "flight one.igc");
       }},
      {"flight.igc", [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobOpenFile);
         EXPECT_EQ(j.fileName, "flight.igc");
       }},
      {"\"/GPS=MLR /KML_LOG=a.kml\" ignored after the quote",
       [](const CommandLineJob& j) {
         // A quote that opens the line encloses the line itself: what is inside is read as
         // options, and the rest is dropped without an error.
         EXPECT_EQ(j.JobKind, kJobKmlLog);
         EXPECT_EQ(j.GpsType, kGpsMlr);
       }},
      {"/gps=iqcompeo /com=3 /comp_log=kml /comp_dir=/srv/comp/ /comp_fs=pilots.csv /session=7 /exit",
       [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobCompLog);
         EXPECT_EQ(j.GpsType, kGpsIqCompeo);
         // The competition file type is kept as a number, 0 for KML here and 1 for IGC in the next
         // row.
         EXPECT_EQ(j.competitionFileType, 0);
         EXPECT_EQ(j.competitionDir, "/srv/comp/");
         EXPECT_EQ(j.pilotListFile, "pilots.csv");
         ASSERT_NE(j.pilotList, nullptr);
         // The list comes from the Harness's pilots.csv, whose single line gives one entry, and it
         // is already loaded when the parse returns.
         EXPECT_EQ(j.pilotList->size(), 1u);
         EXPECT_EQ(j.sessionNumber, 7);
         EXPECT_TRUE(j.sessionGiven);
         EXPECT_TRUE(j.exit);
       }},
      {"/COMP_LOG=igc", [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobCompLog);
         EXPECT_EQ(j.competitionFileType, 1);
       }},
      {"/FILTER=20070810100000 /FILTEREND=20070810110000",
       [](const CommandLineJob& j) {
         // Seconds since 1989-12-31 00:00. The 10th of August 2007 is 6431 days later: 6431 *
         // 86400 = 555638400, plus 36000 for ten o'clock gives 555674400.
         EXPECT_EQ(j.filterStart, 555674400u);
         EXPECT_EQ(j.filterStop, 555674400u + 3600u);
       }},
      {"/FILTEREND=20070810090000 /FILTER=19891231000000 /FILTER=20070810080000",
       [](const CommandLineJob& j) {
         // A time of 0 is ignored, so it is not checked against the stop.
         EXPECT_EQ(j.filterStart, 555674400u - 7200u);
         // The stop at 09:00 is read first. The 1989 start is time 0 and is dropped, and the later
         // start at 08:00 lies before the stop, so the line passes.
         EXPECT_EQ(j.filterStop, 555674400u - 3600u);
       }},
      {"/KML_LOG=a.kml /IGC_LOG=b", [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobIgcLog);  // a later job replaces an earlier one
         EXPECT_EQ(j.fileName, "b");
       }},
      {"/USB /KML_LOG=x.kml", [](const CommandLineJob& j) {
         // Without /GPS the type stays Garmin, for which USB is accepted.
         EXPECT_TRUE(j.usb);
         EXPECT_EQ(j.JobKind, kJobKmlLog);
       }},
      {"/USB /GPS=FLYMASTER /USERNAME=Anna", [](const CommandLineJob& j) {
         // The same USB and Flymaster pair is refused with /KML_LOG, so it is the job that decides
         // whether the pair is allowed.
         EXPECT_EQ(j.JobKind, kJobUsername);
         EXPECT_EQ(j.pilotName, "Anna");
       }},
      {"/WIN=0 /POSX=-20 /POSY=+30", [](const CommandLineJob& j) {
         EXPECT_EQ(j.windowState, kWindowHidden);
         // Window positions may be negative and may carry a plus sign, unlike values such as
         // /COMPID, which refuse a minus.
         EXPECT_EQ(j.posX, -20);
         EXPECT_EQ(j.posY, 30);
       }},
      {"/WIN=1", [](const CommandLineJob& j) { EXPECT_EQ(j.windowState, kWindowMinimised); }},
      {"/COMPID=12 /CIVLID=34567 /SENDLOG=60", [](const CommandLineJob& j) {
         EXPECT_EQ(j.compId, 12);
         EXPECT_EQ(j.civlId, 34567);
         EXPECT_EQ(j.positionReportInterval, 60);
       }},
      {"/EXIT=yes /OVERWRITE /NOSPLIT /NOCHECK /PWROFF /NOLOOPOPT /COMP_SPECIAL",
       [](const CommandLineJob& j) {
         // /EXIT=yes counts like /EXIT: a value on a plain switch does no harm.
         EXPECT_TRUE(j.exit && j.overwrite && j.noSplit && j.noCheck && j.powerOff && j.noLoopOpt &&
                     j.compSpecial);
         // Switches choose no job by themselves, though a job record exists to carry them.
         EXPECT_EQ(j.JobKind, kJobNone);
       }},
      {"/EXIT", [](const CommandLineJob& j) {
         // -1 stands for not given in the ids and track slots, while the attempts start at 0. Code
         // that reads the record has to tell these apart.
         EXPECT_EQ(j.JobKind, kJobNone);  // a job record with its defaults
         EXPECT_EQ(j.GpsType, kGpsGarmin);
         EXPECT_EQ(j.compId, -1);
         EXPECT_EQ(j.civlId, -1);
         EXPECT_EQ(j.windowState, kWindowNormal);
         EXPECT_EQ(j.portName, "");
         EXPECT_EQ(j.connectionAttempts, 0);
         EXPECT_EQ(j.trackNumbers[0], -1);
         EXPECT_EQ(j.notify, nullptr);
       }},
      {"/GPS=IQCOMPEO /FLIGHTLIST /NOTIFY=ctl", [](const CommandLineJob& j) {
         EXPECT_EQ(j.JobKind, kJobFlightList);
         // /NOTIFY comes after /FLIGHTLIST here, so the need for a listener can only be judged
         // once both have been read.
         EXPECT_NE(j.notify, nullptr);
         EXPECT_EQ(j.notifyName, "ctl");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new Harness for each row; otherwise the box check at the end would see boxes from earlier
    // rows.
    Harness h;
    auto p = h.Parse(c.line);
    ASSERT_EQ(p.result, 0) << p.error;
    EXPECT_FALSE(p.refused);
    ASSERT_NE(p.job, nullptr);
    c.check(*p.job);
    EXPECT_TRUE(h.ui.Boxes().empty());
  }
}

// The gps column is an index into GpsTypeNames and picks a type the job accepts. /RD_LOG and
// /OZI_LOG lead to the same job, and /WR_CTR needs a type other than that of the remaining rows.
TEST(ParseCommandLine, EachFileOptionSetsItsJob) {
  const struct {
    const char* key;
    int gps;
    int job;
  } cases[] = {
      {"KML_LOG", 0, kJobKmlLog},      {"MPS_LOG", 0, kJobMpsLog},       {"OZI_LOG", 0, kJobOziLog},
      {"RD_LOG", 0, kJobOziLog},       {"IGC_LOG", 0, kJobIgcLog},       {"RD_WPT", 0, kJobReadWaypoints},
      {"RD_GEO_WPT", 0, kJobReadGeoWaypoints}, {"WR_WPT", 0, kJobWriteWaypoints},
      {"WR_WPT2", 0, kJobWriteWaypoints2},     {"WR_CTR", 4, kJobWriteCtr},
      {"LOGFILE", 0, kJobOpenFile},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("/GPS=") + GpsTypeNames()[c.gps].keyword + " /" + c.key + "=f.x";
    SCOPED_TRACE(line);
    Harness h;
    auto p = h.Parse(line);
    ASSERT_NE(p.job, nullptr) << p.error;
    EXPECT_EQ(p.job->JobKind, c.job);
    EXPECT_EQ(p.job->fileName, "f.x");
  }
}

TEST(ParseCommandLine, EveryGpsKeywordInAnyCase) {
  for (int i = 0; i < kGpsTypeCount; ++i) {
    std::string keyword = GpsTypeNames()[i].keyword;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Harness h;
    auto p = h.Parse("/GPS=" + keyword);
    ASSERT_NE(p.job, nullptr) << keyword;
    // A keyword's place in the table is its type value, so the order of the table and the kGps
    // constants must change together.
    EXPECT_EQ(p.job->GpsType, i) << keyword;
  }
}

// One line that must be refused, with the exact text for the user.
struct Refused {
  const char* line;
  const char* text;
};

// Each row must yield no job, exit code kExitRefused and a single box. One box means that parsing
// stops at the first error: /GPS=XYZ x reports the type and says nothing of the stray x.
TEST(ParseCommandLine, RefusedLinesShowOneBoxWithTheirText) {
  // A named string, because the table keeps only a pointer into it; a temporary would be gone
  // before the loop reads it.
  const std::string tooLong = "/KML_LOG=" + std::string(260, 'a');
  const std::string longKey = "/COMP_SPECIALXXXXXXX";
  // Positions count from 1: in /GPS=MLR x the option takes 8 characters and the blank one, so the
  // x is at 10. The two filter times are compared when the second one is read, which decides
  // between the two texts, and equal times are refused too.
  const Refused cases[] = {
      {"/COM=0", "Bad COM port"},
      {"/COM=1a", "Bad COM port"},
      {"/COM", "Bad COM port"},
      {"/PORT=", "Missing port name"},
      {"x/GPS=MLR", "Error at position 1"},
      {"/GPS=MLR x", "Error at position 10"},
      {"/PILOT=\"a\"b", "Error at position 11"},
      {"/GPS=XYZ x", "Bad GPS type"},  // the option comes first on the line
      {"\"/GPS=MLR", "Bad double apostrophe (\") balance"},
      {"/GPS=", "Bad GPS type"},
      {"/XYZ", "Unrecognized command"},
      {longKey.c_str(), "Unrecognized command"},  // cut to 16, then unknown
      {"/KML_LOG", "Missing log file name"},
      {"/MPS_LOG=", "Missing log file name"},
      {"/OZI_LOG=", "Missing log file name"},
      {"/RD_LOG=", "Missing log file name"},
      {"/IGC_LOG=", "Missing log file directory name"},
      {"/RD_WPT=", "Missing wpt file name"},
      {"/RD_GEO_WPT=", "Missing wpt file name"},
      {"/WR_WPT=", "Missing wpt file name"},
      {"/WR_WPT2=", "Missing wpt file name"},
      {"/WR_CTR=", "Missing CTR file name"},
      {"/LOGFILE=", "Missing track log file name"},
      {"/COMP_DIR=", "Missing competition directory name"},
      {"/COMP_FS=", "Missing flight score file name"},
      {"/CHKKML=", "Missing file name"},
      {"/IGC2KML=", "Missing IGC/KML file name"},
      {"/DAT2KML=", "Missing DAT/KML file name"},
      {"/IGC2KML=flight", "IGC2KML is not available yet"},  // a program without the conversion
      {"/DAT2KML=flight", "DAT2KML is not available yet"},
      {"/USERNAME=", "Missing username"},
      {"/NOTIFY=", "Missing window class name"},
      {"/SESSION=", "Missing session number"},
      {"/SESSION=x", "Bad session number"},
      {"/TRACK=", "Missing TRACK list"},
      {"/TRACK=3;5", "Bad TRACK value"},
      {"/WIN=3", "Bad window size"},
      {"/COMP_LOG=GPX", "Bad competition fle type"},
      {"/COMPID=-1", "Bad COMPID value"},
      {"/COMPID=2147483648", "Bad COMPID value"},
      {"/CIVLID=x", "Bad CIVLID value"},
      {"/FILTER=2007081010000", "Bad track log start filter time"},
      {"/FILTEREND=20071310000000", "Bad track log stop filter time"},
      {"/FILTEREND=20070810090000 /FILTER=20070810100000", "Comp. stop time before start time"},
      {"/FILTER=20070810100000 /FILTEREND=20070810090000", "Comp. start time after end time"},
      {"/FILTER=20070810100000 /FILTEREND=20070810100000", "Comp. start time after end time"},
      {"/SENDLOG=-1", "Bad SENDLOG value"},
      {"/POSX=a", "Bad POSX value"},
      {"/POSY=a", "Bad POSX value"},
      {"/TIMEOUT=x", "Bad TIMEOUT value"},
      {tooLong.c_str(), "Too long file name"},
      {"/USB /GPS=FLYMASTER /KML_LOG=x.kml", "USB is not supported"},
      {"/USB /GPS=MLR", "USB is not supported"},
      {"/GPS=GRAVITER /IGC_LOG=x", "Unsupported GPS for IGC track log download"},
      {"/GPS=MAGELLAN /RD_WPT=x", "Unsupported GPS for waypoint download"},
      {"/GPS=DSX /RD_GEO_WPT=x", "Unsupported GPS for waypoint download"},
      {"/GPS=LOGIT /WR_WPT=x", "Unsupported GPS for track log upload"},
      {"/GPS=MLRC /KML_LOG=x", "Unsupported GPS for track log download"},
      {"/GPS=MLRC /COMP_LOG=KML", "Unsupported GPS for track log download"},
      {"/GPS=MLR /WR_CTR=x", "Unsupported GPS for CTR upload"},
      {"/USERNAME=Anna", "Unsupported GPS for username upload"},
      {"/GPS=GARMIN /FLIGHTLIST /NOTIFY=ctl", "Unsupported GPS for flightlist download"},
      {"/GPS=IQCOMPEO /FLIGHTLIST", "Missing notify window for flightlist download"},
      {"/GPS=FLYMASTER /FLIGHTLIST /NOTIFY=absent", "Missing notify window for flightlist download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Harness h;
    auto p = h.Parse(c.line);
    // -1 tells the caller to end without a job. Since a conversion that was carried out gives -1
    // as well, refused is what marks an error.
    EXPECT_EQ(p.result, -1);
    EXPECT_TRUE(p.refused);
    EXPECT_EQ(p.exitCode, kExitRefused);
    EXPECT_EQ(p.job, nullptr);
    EXPECT_EQ(p.error, c.text);
    const auto boxes = h.ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "error");
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Parsing command line");
  }
}

// Options act from left to right, so /WIN=0 can silence only what goes wrong after it. The error
// text and the refusal itself stay in the result either way.
TEST(ParseCommandLine, WinZeroEarlierOnTheLineSilencesTheRefusal) {
  Harness before;
  auto p = before.Parse("/WIN=0 /COM=0");
  EXPECT_TRUE(p.refused);
  EXPECT_EQ(p.error, "Bad COM port");
  EXPECT_TRUE(before.ui.Boxes().empty());

  Harness combination;
  // Errors in the combination of options obey the hidden window too, not just errors in a single
  // value.
  p = combination.Parse("/WIN=0 /USB /GPS=MLR /KML_LOG=x");
  EXPECT_EQ(p.error, "USB is not supported");
  EXPECT_TRUE(combination.ui.Boxes().empty());

  Harness after;
  // Parsing ends at the bad port, so the /WIN=0 behind it is never seen and the box appears.
  p = after.Parse("/COM=0 /WIN=0");
  EXPECT_TRUE(p.refused);
  EXPECT_EQ(after.ui.Boxes().size(), 1u);
}

// An empty line is a success with a null job, so callers must check the pointer before use. /EXIT
// alone differs: it does give a job record.
TEST(ParseCommandLine, EmptyLineHasNoJob) {
  Harness h;
  auto p = h.Parse("");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.job, nullptr);
  EXPECT_FALSE(p.refused);
}

// Too long text is shortened, whereas a too long file name is refused: a shortened path would name
// another file.
TEST(ParseCommandLine, TextValuesAreCutToTheirFieldsWithoutSplittingUtf8) {
  Harness h;
  // 79 ASCII bytes then "ö" (two bytes) would split at byte 80.
  const std::string pilot = std::string(79, 'p') + "\xC3\xB6";
  // The name has 81 bytes and the field holds 80. A cut at 80 would keep the first byte of the ö
  // alone, so the whole character goes and 79 remain. The id is cut from 30 to 20.
  auto p = h.Parse("/PILOT=" + pilot + " /ID=" + std::string(30, 'i'));
  ASSERT_NE(p.job, nullptr);
  EXPECT_EQ(p.job->pilotName, std::string(79, 'p'));
  EXPECT_EQ(p.job->competitionId, std::string(20, 'i'));
}

// Three cases, each with its own clock and connection: the identifier from the clock, the
// identifier from /SESSION, and a connection that fails.
TEST(ParseCommandLine, NotifyConnectsAtOnceAndSettlesTheIdentifier) {
  {
    Harness h;
    // Without /SESSION the clock's tick becomes the identifier, so a known, non-zero time makes it
    // recognisable.
    h.clock.Advance(123456);
    auto p = h.Parse("/NOTIFY=ctl /KML_LOG=a.kml");
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(h.connected, std::vector<std::string>{"ctl"});
    EXPECT_EQ(p.job->notifyTick, 123456u);
    EXPECT_EQ(h.last->identifier, 123456u);
  }
  {
    // SESSION after NOTIFY still decides the identifier.
    Harness h;
    h.clock.Advance(99);
    // The connection is made when /NOTIFY is read, before the number is known, so the identifier
    // has to be set on the sink again or afterwards. Both the job and the sink must end up with
    // 42.
    auto p = h.Parse("/NOTIFY=ctl /SESSION=42");
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(p.job->NotifyIdentifier(), 42u);
    EXPECT_EQ(h.last->identifier, 42u);
  }
  {
    // No listener: parsing goes on without a notify connection.
    Harness h;
    auto p = h.Parse("/NOTIFY=absent /KML_LOG=a.kml");
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(p.job->notify, nullptr);
    EXPECT_EQ(p.job->notifyName, "absent");
    // The failure is kept in the job instead of stopping the line. Only the flight list, which has
    // no other place to go, turns it into a refusal.
    EXPECT_EQ(p.job->notifyError, "nobody listens");
    EXPECT_TRUE(h.ui.Boxes().empty());
  }
}

// With fileJobsAvailable set, a conversion is carried out inside the parse call and its return
// value becomes the exit code. In the refusal table the same options are turned down, as the
// switch is off there.
TEST(ParseCommandLine, ConversionsRunAtOnceWhenTheSwitchIsOn) {
  Harness h;
  CommandLineEnv env = h.Env();
  env.fileJobsAvailable = true;
  std::string converted;
  // Plays the conversion: it notes the file name, checks that the caller's own Ui is passed on,
  // and fails for one chosen name.
  env.runConversion = [&](const CommandLineJob& j, Ui& ui) {
    converted = j.fileName;
    EXPECT_EQ(&ui, &h.ui);
    return j.fileName == "/data/bad" ? 1 : 0;
  };
  auto p = ParseCommandLine("/IGC2KML=/data/flight", env);
  // -1 with refused false means the work is finished: there is no job left to start, and the
  // caller ends with exitCode.
  EXPECT_EQ(p.result, -1);
  EXPECT_FALSE(p.refused);
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(p.job, nullptr);
  EXPECT_EQ(converted, "/data/flight");

  // A failed conversion is no success.
  p = ParseCommandLine("/IGC2KML=/data/bad", env);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.exitCode, 1);

  // The check is not run during parsing like the conversions; it comes back as a job for the
  // caller.
  p = ParseCommandLine("/CHKKML=/data/a.kml", env);
  ASSERT_NE(p.job, nullptr);
  EXPECT_EQ(p.job->JobKind, kJobCheckKml);

  // DAT2KML runs the same way; its conversion says whether it has a reader.
  converted.clear();
  p = ParseCommandLine("/DAT2KML=/data/old", env);
  EXPECT_EQ(p.result, -1);
  EXPECT_FALSE(p.refused);
  EXPECT_EQ(converted, "/data/old");
}

// COMP_FS reads the list while the line is read: a list that cannot be read
// refuses the line with the list's own message and caption.
TEST(ParseCommandLine, PilotListIsReadAtOnce) {
  // Two pilots under a heading line, which must not count as a pilot. The empty last field of the
  // second one is there to give the -1 checked below.
  const std::string csv = "Name,CompId,CivlId\r\nAnna Berg,12,1234\r\nBen Ode,7,\r\n";
  const struct {
    const char* file;
    std::optional<std::string> text;  // nothing: cannot be read
    const char* error;                // "": accepted
    const char* caption;
  } cases[] = {
      {"pilots.csv", csv, "", ""},
      {"missing.csv", std::nullopt, "No such file or directory", "Error opening database file"},
      {"empty.csv", std::string(), "Database file is empty", "Read pilot list file"},
      {"bad.csv", std::string("Anna,12a\r\n"), "Bad CompId number", "Decoding pilot list file"},
      {"none.fsdb", std::string("<?xml version=\"1.0\"?><Fs><FsParticipants/></Fs>"), "No pilots found",
       "Read pilot list file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Harness h;
    CommandLineEnv env = h.Env();
    std::vector<std::string> read;
    env.readFile = [&](const std::string& path) -> std::optional<std::string> {
      read.push_back(path);
      // errno is set only for the row without text. It must still hold ENOENT when the parser asks
      // for the reason, which is where that row's expected message comes from.
      if (!c.text) errno = ENOENT;
      return c.text;
    };
    auto p = ParseCommandLine(std::string("/GPS=IQCOMPEO /COMP_LOG=KML /COMP_FS=") + c.file, env);
    // Comparing the whole vector also checks that the file was read exactly once.
    EXPECT_EQ(read, std::vector<std::string>{c.file});
    // An empty error text marks the row that must be accepted; the checks for a refusal are
    // skipped for it.
    if (*c.error == 0) {
      ASSERT_NE(p.job, nullptr);
      ASSERT_NE(p.job->pilotList, nullptr);
      ASSERT_EQ(p.job->pilotList->size(), 2u);
      EXPECT_EQ(p.job->pilotList->entries[0].name, "Anna Berg");
      EXPECT_EQ(p.job->pilotList->entries[1].civlId, -1);
      EXPECT_EQ(p.job->pilotListFile, c.file);
      EXPECT_TRUE(h.ui.Boxes().empty());
      continue;
    }
    EXPECT_TRUE(p.refused);
    EXPECT_EQ(p.error, c.error);
    // Each stage of reading the list, opening, reading and decoding, has its own caption, which
    // appears both in the result and on the box.
    EXPECT_EQ(p.caption, c.caption);
    const auto boxes = h.ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.error);
    EXPECT_EQ(boxes[0].caption, c.caption);
  }
}

// The shell has already taken away the user's quotes, so a value with a blank needs them back
// before the line is split again. Only the first equals sign counts: /ID=a=b c becomes /ID="a=b
// c". An argument without one stays bare, as my flight.igc shows.
TEST(JoinCommandLine, QuotesBlanksAfterTheEqualsSign) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{}, ""},
      {{"/GPS=MLR", "/COM=3"}, "/GPS=MLR /COM=3"},
      {{"/PILOT=Anna Berg"}, "/PILOT=\"Anna Berg\""},
      {{"/COMP_DIR=/srv/my comps/", "/EXIT"}, "/COMP_DIR=\"/srv/my comps/\" /EXIT"},
      {{"/TRACK=3, 5"}, "/TRACK=\"3, 5\""},
      {{"/ID=a=b c"}, "/ID=\"a=b c\""},
      {{"my flight.igc"}, "my flight.igc"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinCommandLine(c.args), c.line);
}

// Takes the arguments without the program name, which is put in front here. With no exists given,
// the Harness's answer stays in force and no file exists.
CommandLineParse ParseArgs(Harness& h, std::vector<const char*> args,
                           std::function<bool(const std::string&)> exists = nullptr) {
  args.insert(args.begin(), "kestrix-cli");
  CommandLineEnv env = h.Env();
  if (exists) env.isExistingFile = std::move(exists);
  return ParseCommandLineArgs(static_cast<int>(args.size()), args.data(), env);
}

TEST(ParseCommandLineArgs, PositionsCountInTheJoinedLine) {
  Harness h;
  // Joined: /PILOT="Anna Berg" x/y ; the x is the 20th character.
  auto p = ParseArgs(h, {"/PILOT=Anna Berg", "x/y"});
  EXPECT_EQ(p.error, "Error at position 20");

  Harness ok;
  p = ParseArgs(ok, {"/PILOT=Anna Berg", "/TRACK=1, 2", "/KML_LOG=a.kml"});
  ASSERT_NE(p.job, nullptr) << p.error;
  EXPECT_EQ(p.job->pilotName, "Anna Berg");
  EXPECT_EQ(p.job->trackNumbers[1], 2);
}

// What decides is whether the first argument is an existing file, and failing that whether a slash
// occurs. The blocks go through these cases with a real file and with made-up names.
TEST(ParseCommandLineArgs, WhichLinesOpenAFile) {
  char dir[] = "/tmp/kx-cl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string existing = std::string(dir) + "/my flight.igc";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before it is looked for.
  std::ofstream(existing) << "A\n";

  {
    // An existing file named by the first argument, absolute path and all.
    Harness h;
    CommandLineEnv env = h.Env();
    // An empty function makes the parser ask the file system itself, so this block covers the
    // default check that the Harness otherwise replaces.
    env.isExistingFile = nullptr;  // the real check
    const char* argv[] = {"kestrix-cli", existing.c_str()};
    auto p = ParseCommandLineArgs(2, argv, env);
    ASSERT_NE(p.job, nullptr) << p.error;
    EXPECT_EQ(p.job->JobKind, kJobOpenFile);
    // The name holds a slash and a blank, yet arrives unchanged: an existing file is not put
    // through quoting and splitting.
    EXPECT_EQ(p.job->fileName, existing);
  }
  {
    // A missing absolute path reads as options.
    Harness h;
    auto p = ParseArgs(h, {"/nonexistent/a.igc"});
    // The leading slash makes an option key of the path, and no option has that key.
    EXPECT_EQ(p.error, "Unrecognized command");
  }
  {
    // No "/" anywhere: a file to open, even when it does not exist.
    Harness h;
    auto p = ParseArgs(h, {"missing.igc"});
    ASSERT_NE(p.job, nullptr);
    EXPECT_EQ(p.job->JobKind, kJobOpenFile);
    EXPECT_EQ(p.job->fileName, "missing.igc");
  }
  {
    // A relative path that does not exist goes to the tokenizer.
    Harness h;
    auto p = ParseArgs(h, {"logs/a.igc"});
    // The slash inside makes it a line of options, and such a line may not begin with the l at
    // position 1.
    EXPECT_EQ(p.error, "Error at position 1");
  }
  {
    Harness h;
    auto p = ParseArgs(h, {});
    EXPECT_EQ(p.job, nullptr);
    EXPECT_EQ(p.result, 0);
  }
  // The file goes first, because rmdir removes only an empty folder.
  std::remove(existing.c_str());
  rmdir(dir);
}

// Decided by the last character alone, without asking the file system: either slash counts on
// either platform, and an empty name is no folder.
TEST(NamesFolder, EitherSlash) {
  EXPECT_TRUE(NamesFolder("/srv/igc/"));
  EXPECT_TRUE(NamesFolder("c:\\igc\\"));
  EXPECT_FALSE(NamesFolder("/srv/igc/a.igc"));
  EXPECT_FALSE(NamesFolder(""));
}

// One table for both readers, so the differences show side by side: a sign is refused by the
// unsigned one. Blanks around the number are skipped, even between sign and digits, but not
// between digits. Text without digits reads as 0, not as an error.
TEST(ValueReaders, Numbers) {
  // No value in a column means that the reader refuses the text, which differs from reading it as
  // 0.
  const struct {
    const char* text;
    std::optional<std::int32_t> unsignedValue;
    std::optional<std::int32_t> signedValue;
  } cases[] = {
      {"", 0, 0},
      {"   ", 0, 0},
      {" 42 ", 42, 42},
      {"4 2", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"-5", std::nullopt, -5},
      {" - 5 ", std::nullopt, -5},
      {"+7", std::nullopt, 7},
      {"-", std::nullopt, 0},
      {"--1", std::nullopt, std::nullopt},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483648", std::nullopt, std::numeric_limits<std::int32_t>::min()},
      {"21474836470", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUnsignedInt(c.text), c.unsignedValue);
    EXPECT_EQ(ParseSignedInt(c.text), c.signedValue);
  }
}

// Takes exactly 14 digits, year to second. The first day of 1990 gives 86400, one day after the
// zero point.
TEST(ValueReaders, CompactTime) {
  EXPECT_EQ(ParseCompactTime("20070810100000"), std::optional<TrackTime>(555674400));
  EXPECT_EQ(ParseCompactTime("19900101000000"), std::optional<TrackTime>(86400));
  // Each text breaks one rule: 13 and 15 digits, month 00 and 13, day 00 and 32, hour 24, minute
  // 60, second 60, a letter, and a leading blank.
  for (const char* bad : {"2007081010000", "200708101000001", "20070010100000", "20071310100000",
                          "20070800100000", "20070832100000", "20070810240000", "20070810106000",
                          "20070810100060", "2007081010000a", " 20070810100000"}) {
    EXPECT_EQ(ParseCompactTime(bad), std::nullopt) << bad;
  }
}

TEST(ValueReaders, TrackList) {
  // Builds the full expected array from its first values, with -1 in the rest, so the comparisons
  // also cover the slots that must stay unused.
  auto slots = [](std::initializer_list<int> first) {
    std::array<int, kTrackSlots> a{};
    a.fill(-1);
    std::size_t i = 0;
    for (int v : first) a[i++] = v;
    return std::optional<std::array<int, kTrackSlots>>(a);
  };
  EXPECT_EQ(ParseTrackList("3, 5"), slots({3, 5}));
  EXPECT_EQ(ParseTrackList(" 7 "), slots({7}));
  // An empty place between commas counts as 0 and takes up a slot, so the 5 lands in the third. A
  // comma at the end does the same, as the next line shows.
  EXPECT_EQ(ParseTrackList("3,,5"), slots({3, 0, 5}));
  EXPECT_EQ(ParseTrackList("3,"), slots({3, 0}));
  EXPECT_EQ(ParseTrackList("3;5"), std::nullopt);
  EXPECT_EQ(ParseTrackList("3 5"), std::nullopt);
  // Numbers are unsigned here, so nobody can enter the -1 that marks an unused slot.
  EXPECT_EQ(ParseTrackList("-1"), std::nullopt);
  std::string twenty, twentyOne;
  // Gives 1,2,...,20 without a comma at the end, since that comma would already ask for a 21st
  // slot.
  for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + (i < 20 ? "," : "");
  twentyOne = twenty + ",21";
  auto full = ParseTrackList(twenty);
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)[19], 20);
  // One number too many refuses the list as a whole; the surplus is not quietly dropped.
  EXPECT_EQ(ParseTrackList(twentyOne), std::nullopt);
}

}  // namespace
}  // namespace kx
