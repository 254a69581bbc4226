// The waypoint and airspace jobs of an unattended run, from the command
// line to the file or the instrument, against routines of the test in
// place of an instrument's cells of the job table.
#include "automation/waypoint_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "access/access_test_support.h"
#include "access/job_control.h"
#include "access/job_table.h"
#include "automation/command_line.h"
#include "automation/unattended.h"
#include "commands/access_jobs.h"
#include "core/files.h"
#include "devices/common/notify_messages.h"
#include "formats/waypoint_dispatch.h"
#include "support/recording_loop.h"
#include "support/recording_sink.h"
#include "ui/scripted_ui.h"
#include "waypoints/gpx_waypoints.h"
#include "waypoints/ozi_waypoints.h"

namespace kx {
namespace {

// The cells of the job table are filled with free functions that receive nothing but the job, so
// they reach the test through this one global. `result` is what they return to the framework, and
// the rest records what they were given. The ids start at -1 to tell "never called" from a real
// value of 0. SetUp resets it, so nothing carries over from one test to the next.
struct FakeInstrument {
  int result = 0;
  int calls = 0;
  int protocolId = -1;
  int value = -1;
  WaypointList sent;
  AirspaceList airspaces;
  void Reset() { *this = FakeInstrument{}; }
} fake;

// All waypoints made here share one position, so tests tell them apart by identifier, comment and
// altitude.
Waypoint Make(std::string_view id, std::string_view comment, int altitude) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = 555555555;
  w.longitude = 111111111;
  w.altitude = altitude;
  return w;
}

// Stands in for a download: the list is put into the job, where the code that saves it finds it.
// The second waypoint has no comment, which covers the empty field in the saved file.
int FakeRead(AccessJob& job) {
  ++fake.calls;
  fake.protocolId = job.protocolId;
  fake.value = job.value;
  job.waypoints = {Make("TOP", "Summit", 1200), Make("LAKE", "", 400)};
  return fake.result;
}

// Keeps its own copy of the list, because the job is gone by the time the test looks at what was
// sent.
int FakeWrite(AccessJob& job) {
  ++fake.calls;
  fake.protocolId = job.protocolId;
  fake.value = job.value;
  fake.sent = job.waypoints;
  return fake.result;
}

int FakeCtr(AccessJob& job) {
  ++fake.calls;
  fake.protocolId = job.protocolId;
  fake.airspaces = job.airspaces;
  return fake.result;
}

// Cells not set here stay empty. The table is built on the first call and lives until the program
// ends, which matters because the job control is handed its address.
const JobTable& Table() {
  static const JobTable table = [] {
    JobTable t{};
    for (int p : {kProtocolGarminSerial, kProtocolGarminUsb, kProtocolFlytec, kProtocolDigiflyAir}) {
      t[kReadWaypoints][p] = &FakeRead;
      t[kWriteWaypoints][p] = &FakeWrite;
    }
    t[kUploadCtr][kProtocolFlytec] = &FakeCtr;
    t[kUploadCtr][kProtocolGarminSerial] = &FakeCtr;
    t[kUploadCtr][kProtocolGarminUsb] = &FakeCtr;
    return t;
  }();
  return table;
}

using Texts = std::vector<std::string>;

// Member order matters: `state` takes ui, clock and loop, and `run` takes `state`, and members are
// constructed in the order they are declared.
struct WaypointJobs : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1700000000};
  test::RecordingLoop loop;
  AppState state{ui, clock, &loop};
  std::shared_ptr<test_support::RecordingSink> sink = std::make_shared<test_support::RecordingSink>();
  UnattendedRun run{state};
  access_test::TempDir dir;
  bool programTable = false;
  bool emptyTable = false;  // no cell at all: every row's protocol lacks its routine

  void SetUp() override {
    fake.Reset();
    run.notify = std::make_shared<NotifyMessages>(sink, 0);
    run.rescueFolders = {dir / "rescue"};
    // The factory hands out no link at all, so no port is opened. The fake routines never touch
    // one.
    state.jobs.SetLinkFactory([](const AccessJob&) { return std::unique_ptr<ByteLink>(); });
    // Ties the end of a transfer to the finishing step of the unattended run, with `run` supplying
    // the messages and the rescue folder. Without it the saving, the result code and the release
    // of the job would not take place.
    state.jobFinished = [this](int, bool success) { FinishCommandLineJob(run, success); };
  }

  // Parses line ("DIR" stands for the test's folder), starts the job and
  // lets it finish. The start's result.
  int Run(std::string line) {
    for (auto at = line.find("DIR"); at != std::string::npos; at = line.find("DIR")) line.replace(at, 3, dir.path());
    CommandLineEnv env(ui, clock);
    CommandLineParse parse = ParseCommandLine(line, env);
    EXPECT_FALSE(parse.refused) << parse.error;
    state.commandLineJob = std::move(parse.job);
    static const JobTable kEmptyTable{};
    // The table has to be in place before the start, since that is when a missing cell is refused.
    // The empty table is static because only its address is passed on.
    state.jobs.SetJobTable(emptyTable ? &kEmptyTable : programTable ? nullptr : &Table());
    const int started = StartCommandLineJob(run);
    // The job has to end first and the loop is drained after it, so that work queued on the loop
    // is done before a test looks at files, messages or state.
    EXPECT_TRUE(WaitForAccessJobEnd(state));
    loop.RunAll();
    return started;
  }

  // Joins the message boxes as "caption: text" with " | " between them, so an empty string means
  // that no box was shown and one comparison also catches an unexpected second box.
  std::string Errors() const {
    std::string all;
    for (const auto& b : ui.Boxes()) all += (all.empty() ? "" : " | ") + b.caption + ": " + b.text;
    return all;
  }

  // Decodes by content rather than by file name, so one helper reads both formats that the
  // download jobs write. A missing file is reported and then read as empty text, which gives the
  // caller an empty list to compare.
  WaypointList ReadBack(const std::string& path) {
    const auto text = ReadWholeFile(path);
    EXPECT_TRUE(text) << path;
    return DecodeWaypointTextQuietly(ui, text.value_or(""), false, clock.UtcCalendar()).waypoints;
  }

  void WriteInput(const std::string& name, std::string_view text) {
    ASSERT_EQ(WriteFileReplacing(dir / name, text), 0);
  }
};

TEST_F(WaypointJobs, DownloadsAreSavedInTheFormatOfTheirJob) {
  const struct {
    const char* line;
    const char* header;
    int protocolId;
    int value;
  } cases[] = {
      {"/GPS=IQCOMPEO /RD_WPT=DIR/out.wpt /EXIT", "OziExplorer Waypoint File", kProtocolFlytec, 0},
      {"/GPS=IQCOMPEO /RD_GEO_WPT=DIR/out.wpt /EXIT", "$FormatGEO", kProtocolFlytec, 0},
      {"/GPS=DIGIFLYAIR /RD_WPT=DIR/out.wpt /EXIT", "OziExplorer Waypoint File", kProtocolDigiflyAir, 3},
      {"/GPS=GARMIN /RD_WPT=DIR/out.wpt /EXIT", "OziExplorer Waypoint File", kProtocolGarminSerial, 0},
      {"/GPS=GARMIN /USB /RD_GEO_WPT=DIR/out.wpt /EXIT", "$FormatGEO", kProtocolGarminUsb, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Without OVERWRITE an existing file makes the save fail, so the output of the previous case
    // has to go first.
    std::filesystem::remove(dir / "out.wpt");
    fake.Reset();
    ui.ClearRecords();
    // The sink collects texts for as long as it lives. A fresh one also needs a new
    // NotifyMessages, since the old one still writes to the old sink.
    sink = std::make_shared<test_support::RecordingSink>();
    run.notify = std::make_shared<NotifyMessages>(sink, 0);
    ASSERT_EQ(Run(c.line), 0);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(fake.protocolId, c.protocolId);
    EXPECT_EQ(fake.value, c.value);
    const auto text = ReadWholeFile(dir / "out.wpt").value_or("");
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind(c.header, 0), 0u) << text;
    const WaypointList back = ReadBack(dir / "out.wpt");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Identifier(), "TOP");
    EXPECT_EQ(back[0].Comment(), "Summit");
    EXPECT_EQ(back[1].altitude, 400);
    EXPECT_EQ(ui.Status(), "2 waypoints written");
    EXPECT_EQ(sink->Texts(), (Texts{"Transfer started", "Transfer completed"}));
    EXPECT_EQ(state.LastJobFailed, 0);
  }
}

TEST_F(WaypointJobs, WithoutTheInstrumentsCellTheFrameworkRefuses) {
  // The MLR row names its protocol for each of these jobs; without the
  // cells the framework refuses them.
  emptyTable = true;
  // The upload jobs need a file they can read. Otherwise they would stop at the file and never get
  // as far as the missing cell.
  WriteInput("send.wpt", "$FormatGEO\r\nTOP       N 46 30 00.00    E 008 15 00.00  1200  Summit\r\n");
  WriteInput("air.txt", "AC D\r\nAN ONE\r\nAL GND\r\nAH FL95\r\nDP 46:00:00 N 8:00:00 E\r\n");
  for (const char* line : {"/GPS=MLR /RD_WPT=DIR/out.wpt /EXIT", "/GPS=MLR /WR_WPT=DIR/send.wpt /EXIT",
                           "/GPS=MLR /WR_WPT2=DIR/send.wpt /EXIT", "/GPS=MLR /RD_GEO_WPT=DIR/out.wpt /EXIT"}) {
    SCOPED_TRACE(line);
    ui.ClearRecords();
    // The start itself fails, so no transfer message may appear and no output file may be left
    // behind.
    EXPECT_EQ(Run(line), -1);
    EXPECT_EQ(Errors(), "GPS access: Unsupported access function");
    EXPECT_EQ(state.LastJobFailed, 1);
    EXPECT_TRUE(sink->Texts().empty());
  }
  EXPECT_FALSE(FileExists(dir / "out.wpt"));
}

TEST_F(WaypointJobs, AFolderThatCannotTakeTheFileIsRefusedBeforeTheDownload) {
  EXPECT_EQ(Run("/GPS=IQCOMPEO /RD_GEO_WPT=DIR/missing/out.wpt /WIN=2 /EXIT"), -1);
  // The target folder is checked ahead of the transfer, so the instrument is not read for data
  // that could not be stored.
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(state.LastJobFailed, kExitRefused);
  EXPECT_NE(Errors().find("Cannot save into"), std::string::npos) << Errors();
}

TEST_F(WaypointJobs, AFailedSaveKeepsTheWaypointsAsGpx) {
  // An existing file, no OVERWRITE and a hidden run: nothing is written over
  // it, and the downloaded waypoints go to the rescue folder.
  WriteInput("out.wpt", "theirs");
  // The start succeeds and the download runs. The failure comes up only while saving, so it shows
  // in LastJobFailed and not in this result.
  ASSERT_EQ(Run("/GPS=IQCOMPEO /RD_WPT=DIR/out.wpt /WIN=0 /EXIT"), 0);
  EXPECT_EQ(ReadWholeFile(dir / "out.wpt").value_or(""), "theirs");
  EXPECT_EQ(state.LastJobFailed, 1);
  const Texts texts = sink->Texts();
  // Guards the access to texts[1] below. Further messages may stand between the refusal and the
  // closing one, so only the first two and the last are compared.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.front(), "Transfer started");
  EXPECT_EQ(texts[1], "File already exists: " + (dir / "out.wpt"));
  EXPECT_EQ(texts.back(), "Transfer completed (error)");
  // The rescue file keeps the base name and changes the extension: out.wpt becomes out.gpx.
  const auto gpx = ReadWholeFile(dir / "rescue/out.gpx");
  ASSERT_TRUE(gpx);
  const WaypointFileRead back = ReadGpxWaypoints(*gpx, {});
  ASSERT_EQ(back.waypoints.size(), 2u);
  EXPECT_EQ(back.waypoints[0].Identifier(), "TOP");
}

TEST_F(WaypointJobs, OverwriteFailureKeepsTheProgramOpenOnTheWaypoints) {
  // The file's place is a folder: even OVERWRITE cannot write it.
  std::filesystem::create_directory(dir / "out.wpt");
  ASSERT_EQ(Run("/GPS=IQCOMPEO /RD_WPT=DIR/out.wpt /OVERWRITE /EXIT"), 0);
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  // EXIT was cleared: the job is released and the program goes on.
  EXPECT_EQ(state.commandLineJob, nullptr);
  EXPECT_EQ(state.LastJobFailed, 1);
  EXPECT_NE(Errors().find("Download waypoints: Error opening file: "), std::string::npos) << Errors();
  EXPECT_TRUE(FileExists(dir / "rescue/out.gpx"));
}

TEST_F(WaypointJobs, UploadsAdjustCommentsForInstrumentsThatShowOnlyThem) {
  WriteInput("send.wpt",
             "$FormatGEO\r\n"
             "TOP       N 46 30 00.00    E 008 15 00.00  1200  Summit\r\n"
             "LAKE      N 46 31 00.00    E 008 16 00.00   400  \r\n");
  // WR_WPT fills an empty comment with the identifier, so LAKE gets "LAKE" and TOP keeps "Summit".
  // WR_WPT2 puts the identifier and a space in front of the comment, giving "TOP Summit", and
  // "LAKE " with its trailing space where the comment is empty. The Garmin rows expect no change
  // from either.
  const struct {
    const char* line;
    const char* top;
    const char* lake;
    int protocolId;
  } cases[] = {
      // Garmin shows identifiers: the comments go as they are.
      {"/GPS=GARMIN /WR_WPT=DIR/send.wpt", "Summit", "", kProtocolGarminSerial},
      {"/GPS=GARMIN /WR_WPT2=DIR/send.wpt", "Summit", "", kProtocolGarminSerial},
      {"/GPS=GARMIN /USB /WR_WPT=DIR/send.wpt", "Summit", "", kProtocolGarminUsb},
      {"/GPS=GARMIN /USB /WR_WPT2=DIR/send.wpt", "Summit", "", kProtocolGarminUsb},
      {"/GPS=IQCOMPEO /WR_WPT=DIR/send.wpt", "Summit", "LAKE", kProtocolFlytec},
      {"/GPS=IQCOMPEO /WR_WPT2=DIR/send.wpt", "TOP Summit", "LAKE ", kProtocolFlytec},
      {"/GPS=LEONARDO /WR_WPT2=DIR/send.wpt", "TOP Summit", "LAKE ", kProtocolDigiflyAir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An older list is put in first, so the checks below prove that the upload replaced it and did
    // not add to it.
    state.waypoints = {Make("OLD", "", 0)};
    ASSERT_EQ(Run(c.line), 0) << Errors();
    EXPECT_EQ(fake.protocolId, c.protocolId);
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0].Comment(), c.top);
    EXPECT_EQ(fake.sent[1].Comment(), c.lake);
    // Without EXIT the list shows what was sent.
    ASSERT_EQ(state.waypoints.size(), 2u);
    EXPECT_EQ(state.waypoints[0].Comment(), c.top);
    EXPECT_EQ(state.viewMode, kViewWaypoints);
  }
}

TEST_F(WaypointJobs, UploadsCarryThePilotsIdentityAndExitKeepsTheList) {
  WriteInput("send.wpt", "$FormatGEO\r\nTOP       N 46 30 00.00    E 008 15 00.00  1200  Summit\r\n");
  state.waypoints = {Make("OLD", "", 0)};
  ASSERT_EQ(Run("/GPS=IQCOMPEO /WR_WPT=DIR/send.wpt /COMPID=123 /CIVLID=4567 /EXIT"), 0) << Errors();
  // One waypoint from the file plus one for each pilot number, appended behind it in the order
  // COMPID, CIVLID.
  ASSERT_EQ(fake.sent.size(), 3u);
  EXPECT_EQ(fake.sent[0].Identifier(), "TOP");
  EXPECT_EQ(fake.sent[1].Identifier(), "COMPID");
  EXPECT_EQ(fake.sent[1].Comment(), "COMPID 123");
  // The number travels twice, as text in the comment and encoded in the position, and decoding the
  // position has to give it back.
  EXPECT_EQ(DecodePilotId({fake.sent[1].latitude, fake.sent[1].longitude}), 123);
  EXPECT_EQ(fake.sent[2].Comment(), "CIVLID 4567");
  EXPECT_EQ(DecodePilotId({fake.sent[2].latitude, fake.sent[2].longitude}), 4567);
  ASSERT_EQ(state.waypoints.size(), 1u);
  EXPECT_EQ(state.waypoints[0].Identifier(), "OLD");
  EXPECT_EQ(sink->Texts(), (Texts{"Transfer started", "Transfer completed"}));
}

TEST_F(WaypointJobs, AnInstrumentThatFailsTheUploadFailsTheRun) {
  WriteInput("send.wpt", "$FormatGEO\r\nTOP       N 46 30 00.00    E 008 15 00.00  1200  Summit\r\n");
  // Set after SetUp, which resets the result to 0. The job still starts, so Run gives 0 and the
  // failure shows in the result code and the closing message.
  fake.result = -1;
  ASSERT_EQ(Run("/GPS=IQCOMPEO /WR_WPT=DIR/send.wpt /EXIT"), 0);
  EXPECT_EQ(state.LastJobFailed, 1);
  EXPECT_EQ(sink->Texts(), (Texts{"Transfer started", "Transfer completed (error)"}));
}

TEST_F(WaypointJobs, WaypointFilesThatCannotBeSentStartNoJob) {
  WriteInput("empty.wpt", "");
  WriteInput("bad.wpt", "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n1,TOP,x\r\n");
  WriteInput("none.gpx", "<?xml version=\"1.0\"?><gpx></gpx>");
  WriteInput("bare.gpx", "<gpx><wpt lat=\"46\" lon=\"7\"><name>TOP</name></wpt></gpx>");
  const struct {
    const char* line;
    const char* error;  // a prefix
  } cases[] = {
      {"/GPS=IQCOMPEO /WR_WPT=DIR/nothing.wpt", "Error opening waypoint file"},
      {"/GPS=IQCOMPEO /WR_WPT=DIR/empty.wpt", "Reading waypoint file: File is empty"},
      {"/GPS=IQCOMPEO /WR_WPT2=DIR/bad.wpt", "Decoding waypoint file: Bad line 5"},
      {"/GPS=IQCOMPEO /WR_WPT=DIR/none.gpx", "Decoding waypoint file: No waypoints found"},
      // Markup without its declaration is dropped by the readers.
      {"/GPS=IQCOMPEO /WR_WPT=DIR/bare.gpx", "Decoding waypoint file: No waypoints found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ui.ClearRecords();
    state.waypoints = {Make("OLD", "", 0)};
    EXPECT_EQ(Run(c.line), 0);  // no EXIT: the program stays
    EXPECT_EQ(Errors().rfind(c.error, 0), 0u) << Errors();
    // The counter is not reset between the cases, so 0 here means that none of the files so far
    // has reached the instrument.
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(state.LastJobFailed, 1);
    ASSERT_EQ(state.waypoints.size(), 1u);
    EXPECT_EQ(state.waypoints[0].Identifier(), "OLD");
  }
}

// Two shapes of the OpenAir format: ONE is given by corner points, TWO as a circle with a centre
// and a radius of 5 nautical miles.
constexpr const char* kTwoAirspaces =
    "AC D\r\nAN ONE\r\nAL GND\r\nAH FL95\r\nDP 46:00:00 N 8:00:00 E\r\nDP 46:10:00 N 8:00:00 E\r\n"
    "AC C\r\nAN TWO\r\nAL 1000ft\r\nAH 3000ft\r\nV X=46:00:00 N 8:00:00 E\r\nDC 5\r\n";

TEST_F(WaypointJobs, AirspaceUploadSendsEveryAirspaceSelected) {
  WriteInput("air.txt", kTwoAirspaces);
  const struct {
    const char* line;
    int protocolId;
    bool listReplaced;
  } cases[] = {
      {"/GPS=IQCOMPEO /WR_CTR=DIR/air.txt", kProtocolFlytec, true},
      {"/GPS=IQCOMPEO /WR_CTR=DIR/air.txt /EXIT", kProtocolFlytec, false},
      {"/GPS=GARMIN /WR_CTR=DIR/air.txt", kProtocolGarminSerial, true},
      {"/GPS=GARMIN /USB /WR_CTR=DIR/air.txt", kProtocolGarminUsb, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // List and view are put back before each case, so the EXIT row can show that it leaves both
    // untouched while the others fill the list and switch the view.
    state.airspaces.clear();
    state.viewMode = kViewTracklog;
    ASSERT_EQ(Run(c.line), 0) << Errors();
    EXPECT_EQ(fake.protocolId, c.protocolId);
    ASSERT_EQ(fake.airspaces.size(), 2u);
    EXPECT_EQ(fake.airspaces[1].name, "TWO");
    EXPECT_TRUE(fake.airspaces[0].selected && fake.airspaces[1].selected);
    EXPECT_EQ(state.airspaces.size(), c.listReplaced ? 2u : 0u);
    EXPECT_EQ(state.viewMode, c.listReplaced ? kViewCtr : kViewTracklog);
  }
  EXPECT_EQ(ui.Status(), "2 CTRs read");
}

TEST_F(WaypointJobs, AMalformedOpenAirFileNamesItsLineAndLeavesTheList) {
  // The AY record is the third line and is not known to the strict reader. A single such line
  // rejects the whole file, so nothing is sent and the old list stays.
  WriteInput("air.txt", "AC D\r\nAN ONE\r\nAY something newer\r\nDP 46:00:00 N 8:00:00 E\r\n");
  state.airspaces = {CtrRecord{}};
  state.airspaces[0].name = "KEPT";
  EXPECT_EQ(Run("/GPS=IQCOMPEO /WR_CTR=DIR/air.txt"), 0);
  EXPECT_EQ(Errors(), "Parsing CTR buffer: Unknown record type on line 3");
  EXPECT_EQ(fake.calls, 0);
  ASSERT_EQ(state.airspaces.size(), 1u);
  EXPECT_EQ(state.airspaces[0].name, "KEPT");

  // The setting lets the newer records pass.
  ui.ClearRecords();
  state.settings.OpenAirLenient = 1;
  EXPECT_EQ(Run("/GPS=IQCOMPEO /WR_CTR=DIR/air.txt"), 0);
  EXPECT_EQ(fake.calls, 1);
  // The lenient reader passes over the AY line and keeps the airspace around it, so the same file
  // now reaches the instrument.
  ASSERT_EQ(fake.airspaces.size(), 1u);
}

}  // namespace
}  // namespace kx
