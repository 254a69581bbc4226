// The Garmin uploads end to end against the demo unit: waypoints in the
// unit's own record type (read back from what the unit wrote down),
// waypoints as a track log, airspace outlines as track logs, power off,
// and the messages of a unit that stops answering.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "airspace/openair_reader.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "sim/sim_process.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Runs whole upload jobs against a demo unit that lives in a child process. Each test starts the
// unit first, because the rig connects to the device name the unit prints, then hands a request to
// RunJob and waits for its end. The outcome is judged from several sides: the job's result, the
// rig's errors and status texts, the GPX file the unit writes for --received, and the unit's own
// log.
constexpr double kSpeedUp = 5;

// The process id in the name keeps test programs running side by side apart. Within one process
// the path is the same each time, so two Folders must not be alive together. Tests declare it
// before the unit, so the unit is gone before its files are removed.
struct Folder {
  Folder() : path(fs::temp_directory_path() / ("kx-garmin-up-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

// A file that can't be opened gives an empty text, so the counts and searches of the caller fail
// instead.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct DemoUnit {
  explicit DemoUnit(std::vector<std::string> args) : child(Args(std::move(args))) {
    // The child's first line on standard output is taken as the device name, so the unit has to
    // print it before anything else.
    device = simtest::Child::ReadLine(child.out);
  }
  static std::vector<std::string> Args(std::vector<std::string> extra) {
    // The fixed words go in front of the test's own options. Without --verbose the log would lack
    // the requests that the tests search for.
    extra.insert(extra.begin(), {"garmin", "--verbose"});
    return extra;
  }
  // What the unit logged on its standard error so far (it logs each
  // request with --verbose).
  std::string Log() {
    // Reading stops at the first empty result. The text gathers in a member, so a second call, as
    // in the failure messages, still returns what the first one took from the pipe.
    for (std::string line; !(line = simtest::Child::ReadLine(child.err, 200)).empty();) log += line + "\n";
    return log;
  }
  simtest::Child child;
  std::string device;
  std::string log;
};

Waypoint MakeWaypoint(const char* id, const char* comment, double lat, double lon, int altitude, bool airfield) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  // Degrees become radians, then semicircles, where 180 degrees are 2^31 units. A latitude of
  // -33.5 is thus about -399670568.
  const LatLonSemi s = RadiansToSemicircles({lat * kDegToRad, lon * kDegToRad});
  w.latitude = s.lat;
  w.longitude = s.lon;
  w.altitude = altitude;
  w.type = airfield ? kWaypointAirfield : kWaypointPoint;
  return w;
}

// The first two entries are always there, even for n below 2; 7 gives LAUNCH, LZ and T2 to T6.
// LAUNCH brings brackets and lower case for the character rules, LZ negative coordinates.
WaypointList SomeWaypoints(int n) {
  WaypointList list;
  list.push_back(MakeWaypoint("LAUNCH", "Take-off (N)", 46.557722, 7.902517, 1580, false));
  list.push_back(MakeWaypoint("LZ", "landing field", -33.5, -70.25, 570, true));
  for (int i = 2; i < n; ++i) {
    list.push_back(MakeWaypoint(("T" + std::to_string(i)).c_str(), "turn", 45 + i * 0.01, 6 + i * 0.01, 1000 + i, false));
  }
  return list;
}

JobRequest Request(int accessType, WaypointList waypoints = {}, AirspaceList airspaces = {}) {
  JobRequest r;
  r.accessType = accessType;
  r.protocolId = kProtocolGarminSerial;
  r.waypoints = std::move(waypoints);
  r.airspaces = std::move(airspaces);
  return r;
}

// Runs the job to its end; its result.
int RunJob(device_test::DeviceRig& rig, JobRequest request) {
  // A value no test expects, so a job whose callback never ran can't pass for a success.
  int result = 99;
  // The callback writes to a local of this function, so the wait for the end has to come before
  // the return.
  request.callback = [&result, s = &rig.state](AccessJob& job) {
    result = job.result;
    s->BusyFlag = 0;
  };
  // ASSERT macros return without a value and can't be used in a function with a result, hence
  // EXPECT.
  EXPECT_EQ(StartAccessJob(rig.state, std::move(request)), 0) << rig.Errors();
  EXPECT_TRUE(rig.WaitForEnd());
  return result;
}

TEST(GarminUpload, WaypointsArriveInEachRecordTypeWithTheCharacterRules) {
  const Folder folder;
  struct Case {
    const char* type;
    // "Take-off (N)" comes back in capitals. D103, D100 and D155 turn each bracket into a hyphen,
    // the others into a blank, which leaves two blanks before the N. Only the start of the comment
    // is compared, so a trailing blank doesn't matter.
    const char* firstComment;  // as the unit keeps it
  } cases[] = {
      {"D103", "TAKE-OFF -N-"},
      {"D100", "TAKE-OFF -N-"},
      {"D108", "TAKE-OFF  N"},
      {"D109", "TAKE-OFF  N"},
      {"D110", "TAKE-OFF  N"},
      {"D155", "TAKE-OFF -N-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string received = folder.File(std::string(c.type) + ".gpx");
    DemoUnit unit({"--waypoint-type", c.type, "--received", received});
    device_test::DeviceRig rig(unit.device, kSpeedUp);
    ASSERT_EQ(RunJob(rig, Request(kWriteWaypoints, SomeWaypoints(7))), 0) << rig.Errors();
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_TRUE(rig.StatusSeen("Waypoint 7 of 7 sent"));
    const std::string gpx = ReadAll(received);
    EXPECT_EQ(Count(gpx, "<wpt "), 7) << gpx;
    EXPECT_NE(gpx.find("<name>LAUNCH</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find(std::string("<cmt>") + c.firstComment), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("lat=\"-33.5000000\" lon=\"-70.2500000\""), std::string::npos) << gpx;
    EXPECT_EQ(unit.Log().find("protocol error"), std::string::npos) << unit.Log();
  }
}

TEST(GarminUpload, NoWaypointsSendNothingAndSucceed) {
  DemoUnit unit({});
  device_test::DeviceRig rig(unit.device, kSpeedUp);
  EXPECT_EQ(RunJob(rig, Request(kWriteWaypoints)), 0);
  EXPECT_EQ(rig.Errors(), "");
  // Not even a count of zero may be announced to the unit.
  EXPECT_EQ(unit.Log().find("records"), std::string::npos) << unit.Log();
}

TEST(GarminUpload, WaypointsAsATrackLogAreNamedByTheFirst) {
  const Folder folder;
  for (const char* type : {"D301", "D302", "D300"}) {
    SCOPED_TRACE(type);
    const std::string received = folder.File(std::string(type) + ".gpx");
    DemoUnit unit({"--track-type", type, "--received", received});
    device_test::DeviceRig rig(unit.device, kSpeedUp);
    ASSERT_EQ(RunJob(rig, Request(kWriteWaypointsAsTrack, SomeWaypoints(6))), 0) << rig.Errors();
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_TRUE(rig.StatusSeen("Point 6 of 6 sent"));
    const std::string gpx = ReadAll(received);
    // The closing bracket in the search text keeps "<trkpt" from being counted as a track.
    EXPECT_EQ(Count(gpx, "<trk>"), 1) << gpx;
    EXPECT_EQ(Count(gpx, "<trkpt "), 6) << gpx;
    // With D300 the name is not expected in the file; only the points are checked.
    if (std::string(type) != "D300") EXPECT_NE(gpx.find("<name>LAUNCH</name>"), std::string::npos) << gpx;
    EXPECT_EQ(unit.Log().find("protocol error"), std::string::npos) << unit.Log();
  }
}

AirspaceList Airspaces() {
  // The second has a boundary of one point, which gives no outline.
  const std::string text =
      "AC D\nAN Thun (TMA) west\nAL GND\nAH FL100\nDP 46:40:00 N 007:30:00 E\nDP 46:45:00 N 007:40:00 E\n"
      "DP 46:35:00 N 007:45:00 E\n"
      "AC C\nAN Dot\nAL GND\nAH 2000m\nDP 46:00:00 N 007:00:00 E\n"
      "AC R\nAN Circle\nAL GND\nAH 3000 ft\nV X=46:50:00 N 008:00:00 E\nDC 2\n";
  ScriptedUi ui;
  AirspaceList list;
  // The airspace with a single point still counts as read; it drops out only during the upload.
  EXPECT_EQ(ParseOpenAir(ui, text, OpenAirOptions{}, list), 3);
  for (CtrRecord& r : list) r.selected = true;
  return list;
}

TEST(GarminUpload, AirspaceOutlinesGoAsTrackLogsAndOneWithoutPointsIsNamed) {
  const Folder folder;
  const std::string received = folder.File("ctr.gpx");
  DemoUnit unit({"--track-type", "D301", "--received", received});
  device_test::DeviceRig rig(unit.device, kSpeedUp);
  // One airspace without an outline makes the whole job fail, yet the other two still arrive.
  EXPECT_EQ(RunJob(rig, Request(kUploadCtr, {}, Airspaces())), -1);
  EXPECT_EQ(rig.Errors(), "Upload CTR: No points for CTR 2 sent");
  const std::string gpx = ReadAll(received);
  EXPECT_EQ(Count(gpx, "<trk>"), 2) << gpx;
  // Brackets are no characters of a track name.
  EXPECT_NE(gpx.find("<name>THUN  TMA  WEST</name>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<name>CIRCLE</name>"), std::string::npos) << gpx;
  // Thun has only three corners, so more than ten points show that the circle was sent as a
  // many-sided outline.
  EXPECT_GT(Count(gpx, "<trkpt "), 10);
  bool sawCtrStatus = false;
  // Tests for a prefix. Circle keeps its place in the list, 3, although the second airspace sent
  // nothing.
  for (const std::string& s : rig.ui.StatusHistory()) sawCtrStatus |= s.rfind("CTR 3: Point ", 0) == 0;
  EXPECT_TRUE(sawCtrStatus);
}

TEST(GarminUpload, PowerOffFollowsTheRequestOfTheRun) {
  struct Case {
    const char* what;
    int accessType;
    bool menuOption;
    bool unattended, pwroff;
    // In an attended run the menu option counts, but not for a track upload. In an unattended run
    // only PWROFF decides: the fifth row has the menu option set and still expects no power off.
    bool expectOff;
  } cases[] = {
      {"menu option, waypoint upload", kWriteWaypoints, true, false, false, true},
      {"menu option, track read", kReadTrack, true, false, false, true},
      {"menu option does not count for a track upload", kWriteWaypointsAsTrack, true, false, false, false},
      {"unattended with PWROFF, track upload", kWriteWaypointsAsTrack, false, true, true, true},
      {"unattended without PWROFF ignores the menu", kWriteWaypoints, true, true, false, false},
      {"nothing asked", kWriteWaypoints, false, false, false, false},
  };
  const Folder folder;
  const std::string flight = folder.File("f.igc");
  // The temporary stream closes at the end of this statement, so the flight is complete on disk
  // before a unit loads it.
  std::ofstream(flight) << "AXXX001\nHFDTE010720\nB1200004633346N00754151EA0150001600\n"
                           "B1200104633350N00754160EA0150501605\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoUnit unit({"--igc", flight});
    device_test::DeviceRig rig(unit.device, kSpeedUp);
    rig.state.garminPowerOff = c.menuOption;
    if (c.unattended) {
      // The presence of this object makes the run an unattended one; it stays in place until
      // RunJob has returned.
      rig.state.commandLineJob = std::make_unique<CommandLineJob>();
      rig.state.commandLineJob->powerOff = c.pwroff;
    }
    const int result = RunJob(rig, Request(c.accessType, c.accessType == kReadTrack ? WaypointList{} : SomeWaypoints(3)));
    rig.state.commandLineJob = nullptr;
    EXPECT_EQ(result, 0) << rig.Errors();
    // Compares two truth values, so a power off nobody asked for fails just like a missing one.
    EXPECT_EQ(unit.Log().find("power off") != std::string::npos, c.expectOff) << unit.Log();
  }
}

}  // namespace
}  // namespace kx
