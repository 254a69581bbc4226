/*
 * Runs the command-line program inside the test process through RunCli and checks its three
 * visible results: exit code, standard output and standard error. RunArgs supplies the program
 * name, and a Capture collects the text, so each run whose text matters needs a fresh Capture. A
 * runJob hook can stand in for the real job, which lets a test look at the state built from the
 * line. The cases that touch files or sockets work in temporary folders of their own and remove
 * them at the end. One test starts the built program through a shell, so that the process exit
 * codes are checked as well.
 */
#include "automation/cli.h"
#include "support/captured_streams.h"
#include "core/files.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kx {
namespace {

// Captures what the program writes to its streams.
class Capture : public test::CapturedStreams {
 public:
  // RunCli gets the capture's own streams, the error stream by way of the ui member, so messages
  // and dialog text can be read back with Err().
  CliStreams Streams() {
    CliStreams s;
    s.out = out();
    s.ui.err = err();
    return s;
  }
};

// Puts the program name in front, so the given arguments start at argv[1] as in a real start. The
// array has no closing null; the count alone marks its end.
int RunArgs(Capture& cap, std::vector<const char*> args, const CliHooks& hooks = {}) {
  args.insert(args.begin(), "kestrix-cli");
  return RunCli(static_cast<int>(args.size()), args.data(), cap.Streams(), hooks);
}

// A refused line exits with 2, apart from the 1 of a job that ran and failed. The text is compared
// whole, so caption, separator and newline are all part of what callers may rely on.
TEST(RunCli, RefusedLinesPrintTheCaptionAndExitTwo) {
  const struct {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"/COM=0"}, "Parsing command line: Bad COM port\n"},
      {{"x/GPS=MLR"}, "Parsing command line: Error at position 1\n"},
      {{"/FILTER=20070810100000", "/FILTEREND=20070810090000"},
       "Parsing command line: Comp. start time after end time\n"},
      {{"/USB", "/GPS=FLYMASTER", "/KML_LOG=x.kml"}, "Parsing command line: USB is not supported\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Capture cap;
    EXPECT_EQ(RunArgs(cap, c.args), 2);
    EXPECT_EQ(cap.Err(), c.line);
    EXPECT_EQ(cap.Out(), "");
  }
  // /WIN=0 means nobody is watching, so the refusal is silent and only the exit code tells of it.
  // It stands before the bad option because the option acts from its place on the line onwards.
  Capture hidden;
  EXPECT_EQ(RunArgs(hidden, {"/WIN=0", "/COM=0"}), 2);
  EXPECT_EQ(hidden.Err(), "");
}

// Replaces the job by a hook to see what RunCli hands over. The limits and positions show that the
// values went through the parser into the state: /TIMEOUT=100000 arrives as 86400, its upper
// limit.
TEST(RunCli, AcceptedLineReachesTheJobWithTheStateBuilt) {
  Capture cap;
  CliHooks hooks;
  // Counts the calls, because a hook that was never called would leave its expectations unchecked.
  int seen = 0;
  hooks.runJob = [&](AppState& state, HeadlessLoop& loop) {
    ++seen;
    const CommandLineJob& j = *state.commandLineJob;
    EXPECT_EQ(j.connectionAttempts, 86400);
    EXPECT_EQ(j.JobKind, kJobKmlLog);
    EXPECT_TRUE(state.ui.HiddenUnattended());
    EXPECT_EQ(state.ui.PlacementX(), 10);
    EXPECT_EQ(state.ui.PlacementY(), 20);
    EXPECT_EQ(state.loop, &loop);
    // The job's outcome is the exit code.
    loop.Post([&] {
      state.LastJobFailed = 1;
      loop.Quit();
    });
    // Run works off the posted task, which sets LastJobFailed to 1 and then quits the loop.
    // Without the Quit in that task the call would not come back.
    loop.Run();
    return state.LastJobFailed.load();
  };
  // The 1 returned by the hook must come out as the exit code.
  EXPECT_EQ(RunArgs(cap, {"/TIMEOUT=100000", "/WIN=0", "/POSX=10", "/POSY=20", "/KML_LOG=a.kml"}, hooks), 1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(cap.Err(), "");
}

// No hook here, so RunCli takes its own path. The message spells out how the line was understood,
// with job number, name, GPS, port and file, which lets a user check the options even though the
// run exits with 1.
TEST(RunCli, JobsNotAvailableYetSaySoAndFail) {
  Capture cap;
  EXPECT_EQ(RunArgs(cap, {"/GPS=IQCOMPEO", "/COM=3", "/KML_LOG=a.kml"}), 1);
  const std::string err = cap.Err();
  EXPECT_NE(err.find("Job 1 (KML_LOG), GPS IQCOMPEO, port COM3, file a.kml"), std::string::npos) << err;
  EXPECT_NE(err.find("not available yet"), std::string::npos) << err;

  Capture none;
  EXPECT_EQ(RunArgs(none, {"/EXIT"}), 0);  // no job: nothing failed
  Capture empty;
  // No arguments at all is no error either, but it gets a pointer to --help on the error stream.
  EXPECT_EQ(RunArgs(empty, {}), 0);
  EXPECT_NE(empty.Err().find("--help"), std::string::npos);
}

TEST(RunCli, HelpAndVersionComeBeforeParsing) {
  Capture help;
  EXPECT_EQ(RunArgs(help, {"--help"}), 0);
  const std::string h = help.Out();
  // The keywords come from the table the parser uses, so a GPS type added there without a place in
  // the help text fails here.
  for (const auto& g : GpsTypeNames()) EXPECT_NE(h.find(g.keyword), std::string::npos) << g.keyword;
  // This list is written by hand: a new option has to be added here before its help text is
  // checked.
  for (const char* option :
       {"/COM=", "/PORT=", "/USB", "/GPS=", "/KML_LOG=", "/MPS_LOG=", "/OZI_LOG=", "/RD_LOG=", "/IGC_LOG=",
        "/PILOT=", "/ID=", "/RD_WPT=", "/RD_GEO_WPT=", "/WR_WPT=", "/WR_WPT2=", "/WR_CTR=", "/EXIT",
        "/OVERWRITE", "/WIN=", "/CHKKML=", "/IGC2KML=", "/DAT2KML=", "/LOGFILE=", "/COMP_LOG=",
        "/COMP_SPECIAL", "/COMP_DIR=", "/COMP_FS=", "/COMPID=", "/CIVLID=", "/FILTER=", "/FILTEREND=",
        "/NOTIFY=", "/NOSPLIT", "/SESSION=", "/NOCHECK", "/PWROFF", "/SENDLOG=", "/POSX=", "/POSY=",
        "/USERNAME=", "/TIMEOUT=", "/NOLOOPOPT", "/FLIGHTLIST", "/TRACK="}) {
    EXPECT_NE(h.find(option), std::string::npos) << option;
  }
  EXPECT_NE(h.find("[ports]"), std::string::npos);
  EXPECT_NE(h.find("/dev/ttyUSB<n-1>"), std::string::npos);
  EXPECT_NE(h.find("/dev/ttyS<n-1>"), std::string::npos);
  // Help that was asked for is a normal result and belongs on standard output, so that it can be
  // piped.
  EXPECT_EQ(help.Err(), "");

  Capture version;
  EXPECT_EQ(RunArgs(version, {"--version"}), 0);
  EXPECT_EQ(version.Out(), std::string("kestrix-cli ") + KESTRIX_VERSION + "\n");
}

// Five runs on the same paths, where each depends on what the earlier ones left behind: the first
// creates the output, the second must refuse it, the third may replace it.
TEST(RunCli, ConvertWritesOnceAndReplacesOnlyWithOverwrite) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kx-convert-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  const std::string output = (dir / "out.igc").string();
  // A file left by an earlier run with the same process id would make the first conversion fail as
  // already existing.
  std::filesystem::remove(output);

  Capture first;
  EXPECT_EQ(RunArgs(first, {"--convert", input.c_str(), output.c_str()}), 0);
  EXPECT_EQ(first.Out(), "4514 positions written\n");
  const auto written = std::filesystem::last_write_time(output);

  Capture again;
  EXPECT_EQ(RunArgs(again, {"--convert", input.c_str(), output.c_str()}), 1);
  EXPECT_NE(again.Err().find("already exists"), std::string::npos) << again.Err();
  // The unchanged write time shows that the refusal came before the output was touched.
  EXPECT_EQ(std::filesystem::last_write_time(output), written);

  Capture replace;
  EXPECT_EQ(RunArgs(replace, {"--convert", input.c_str(), output.c_str(), "--overwrite"}), 0);

  Capture missing;
  // With --overwrite given, the existing output cannot be the cause of the failure; only the
  // missing input can.
  EXPECT_EQ(RunArgs(missing, {"--convert", (dir / "none.igc").c_str(), output.c_str(), "--overwrite"}), 1);
  EXPECT_FALSE(missing.Err().empty());

  Capture usage;
  // One path where two are needed is a usage error, so 2 and not the 1 of a failed conversion.
  EXPECT_EQ(RunArgs(usage, {"--convert", input.c_str()}), 2);
  std::filesystem::remove_all(dir);
}

TEST(RunCli, FormatsAndConvertOptionsGoThroughTheRegistry) {
  Capture formats;
  EXPECT_EQ(RunArgs(formats, {"--formats"}), 0);
  EXPECT_NE(formats.Out().find("\nigc       .igc  reads tracks"), std::string::npos) << formats.Out();
  EXPECT_NE(formats.Out().find("kml       .kml  reads tracks"), std::string::npos) << formats.Out();

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kx-from-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string logbook = std::string(KESTRIX_SOURCE_DIR) + "/tests/data/igc/two_flights.kml";
  // The copy is named .txt so that its extension does not give KML away. The conversion can then
  // only succeed if --from decides the format, and --to does the same for the .out file.
  const std::string copy = (dir / "logbook.txt").string();
  std::filesystem::copy_file(logbook, copy, std::filesystem::copy_options::overwrite_existing);
  const std::string output = (dir / "flight.out").string();

  Capture converted;
  // The name is given as KML while the list shows kml, so format names match in either case.
  EXPECT_EQ(RunArgs(converted, {"--convert", copy.c_str(), output.c_str(), "--from", "KML", "--to", "igc"}), 0);
  EXPECT_EQ(converted.Out(), "12 positions written\n");
  // Leaving out the second track is reported but is no failure: the exit code above stays 0.
  EXPECT_EQ(converted.Err(), "The first of 2 tracks was read\n");

  Capture unknown;
  // The output exists from the run before, so --overwrite is given to make sure the format name is
  // what stops this one.
  EXPECT_EQ(RunArgs(unknown, {"--convert", copy.c_str(), output.c_str(), "--to", "nosuch", "--overwrite"}), 1);
  EXPECT_EQ(unknown.Err(), "Unknown file format name: nosuch (see --formats)\n");

  Capture dangling;
  EXPECT_EQ(RunArgs(dangling, {"--convert", copy.c_str(), output.c_str(), "--to"}), 2);
  EXPECT_NE(dangling.Err().find("usage:"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(RunCli, NotifyReachesTheListenerWithTheSessionNumber) {
  char tmpl[] = "/tmp/kx-cli-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string socketPath = dir + "/ctl";
  std::string error;
  // The listener has to be there before RunArgs, because the connection is made while the line is
  // being parsed.
  auto listener = NotifyListener::Listen(socketPath, &error);
  ASSERT_NE(listener, nullptr) << error;

  Capture cap;
  CliHooks hooks;
  hooks.runJob = [](AppState& state, HeadlessLoop&) {
    state.commandLineJob->notify->Send("Transfer started");
    return 0;
  };
  const std::string notify = "/NOTIFY=" + socketPath;
  EXPECT_EQ(RunArgs(cap, {notify.c_str(), "/SESSION=5", "/GPS=IQCOMPEO", "/FLIGHTLIST"}, hooks), 0);
  // Accept comes only after RunArgs has returned, so connection and message have waited for the
  // listener. The 5 in the message is the number from /SESSION=5.
  ASSERT_TRUE(listener->Accept(2000));
  EXPECT_EQ(listener->Receive(2000), (NotifyMessage{5, "Transfer started"}));

  // Without a listener the flight list has no one to go to.
  listener.reset();
  Capture none;
  // The hook would have returned 0, so the 2 shows that the line was refused before any job began.
  EXPECT_EQ(RunArgs(none, {notify.c_str(), "/GPS=IQCOMPEO", "/FLIGHTLIST"}, hooks), 2);
  EXPECT_EQ(none.Err(), "Parsing command line: Missing notify window for flightlist download\n");
  std::filesystem::remove_all(dir);
}

// The installed program itself: main() hands its arguments to RunCli.
TEST(KestrixCli, ExitCodesOfTheProgram) {
  const std::string program = std::string(KESTRIX_BINARY_DIR) + "/src/app/kestrix-cli";
  // Running the tests without the application built is allowed; this case is then skipped and not
  // failed.
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrix-cli not built";
  auto run = [&](const std::string& args, std::string* err) {
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output alone goes to /dev/null. The other way round both would be discarded and err
    // would stay empty.
    const std::string cmd = program + " " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    err->clear();
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err->append(buf, n);
    // The pipe is read to its end before pclose waits, so a child with much to say cannot block on
    // a full pipe.
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string err;
  EXPECT_EQ(run("/COM=0", &err), 2);
  EXPECT_EQ(err, "Parsing command line: Bad COM port\n");
  // The single quotes are for the shell and make one argument of the name. Joined again the line
  // is /PILOT="Anna Berg" x: 18 characters, a blank, and the x at position 20.
  EXPECT_EQ(run("'/PILOT=Anna Berg' x", &err), 2);
  EXPECT_EQ(err, "Parsing command line: Error at position 20\n");
  EXPECT_EQ(run("--version", &err), 0);

  // The file jobs: a conversion that writes nothing fails; the check's 0
  // says "not valid"; DAT2KML is refused as a command line.
  char tmpl[] = "/tmp/kx-exit-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  // The children keep their settings in the test's folder.
  const std::string config = "XDG_CONFIG_HOME='" + home + "' ";
  auto runAt = [&](const std::string& args) {
    // The assignment in front of the program sets the variable for this one command and leaves the
    // test's own environment alone.
    const std::string cmd = config + program + " " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    err.clear();
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runAt("/IGC2KML=" + home + "/none"), 1);
  EXPECT_NE(err.find("Error opening file"), std::string::npos) << err;
  EXPECT_EQ(runAt("/CHKKML=" + home + "/none.kml"), 0);
  // A missing old logbook file is named with the system's reason.
  EXPECT_EQ(runAt("/DAT2KML=" + home + "/none"), 1);
  // The option's value has no extension; .dat is added before the file is opened, so the message
  // names none.dat.
  EXPECT_EQ(err, "Error opening .dat Log File: " + home + "/none.dat: No such file or directory\n");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Converts the same airspace text strictly, with --lenient, and with the setting from the
// configuration file. XDG_CONFIG_HOME points into the test's folder meanwhile, so the settings of
// the person running the test have no influence.
TEST(RunCli, ConvertTakesOpenAirWithLenientFromTheOptionOrTheSetting) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kx-air-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "config/kestrix");
  const std::string input = (dir / "air.txt").string();
  ASSERT_EQ(WriteFileReplacing(input, "AC D\r\nAN One\r\nAL GND\r\nAH FL95\r\nAY 3\r\nV X=46:30:00 N 8:15:00 E\r\nDC 2\r\n"),
            0);
  const std::string output = (dir / "air.gpx").string();
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // A copy, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  Capture strict;
  EXPECT_EQ(RunArgs(strict, {"--convert", input.c_str(), output.c_str()}), 1);
  EXPECT_EQ(strict.Err(), "Unknown record type on line 5\n");
  Capture lenient;
  // Needs no --overwrite, so the strict run before it cannot have left an output file.
  EXPECT_EQ(RunArgs(lenient, {"--convert", input.c_str(), output.c_str(), "--lenient"}), 0);
  EXPECT_EQ(lenient.Out(), "1 CTRs written\n");
  EXPECT_EQ(lenient.Err(), "1 record of newer OpenAir forms skipped\n");
  EXPECT_NE(ReadWholeFile(output).value_or("").find("<trk>"), std::string::npos);

  // Written only now, since the strict run above must find no such setting.
  ASSERT_EQ(WriteFileReplacing((dir / "config/kestrix/settings.ini").string(), "[settings]\r\nOpenAirLenient=1\r\n"),
            0);
  Capture setting;
  // A new output name avoids the overwrite refusal, and without --lenient only the setting can let
  // the AY record pass.
  EXPECT_EQ(RunArgs(setting, {"--convert", input.c_str(), (dir / "air.js").c_str(), "--from", "openair"}), 0)
      << setting.Err();
  // rfind with start 0 can match only at the very beginning, so 0 means the file starts with this
  // text.
  EXPECT_EQ(ReadWholeFile((dir / "air.js").string()).value_or("").rfind("function addAirspace(map) {", 0), 0u);

  Capture formats;
  EXPECT_EQ(RunArgs(formats, {"--formats"}), 0);
  EXPECT_NE(formats.Out().find("openair-points"), std::string::npos) << formats.Out();
  // Later tests in this process see the same environment, so the old value comes back, and a
  // variable that was not set before is removed rather than left empty.
  if (before) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kx
