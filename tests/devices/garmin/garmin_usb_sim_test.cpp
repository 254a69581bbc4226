// The Garmin USB routines end to end through StartAccessJob against the
// demo unit behind the USB pipes (the simulator's unit, which shares no
// code with the routines): a real flight on each routing of the unit, the
// waypoints and the identities of competition mode, every upload as the
// unit received it, power off, and a unit that falls silent mid-track.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

#include "airspace/openair_reader.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "devices/garmin/garmin_usb_sim.h"
#include "sim/garmin_records.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

using device_test::DeviceRig;
using device_test::WaitFor;
using sim::GarminUsbRouting;

// Returns the test flight cut to 500 fixes: lines are copied until the 501st B record, which ends
// the copy along with whatever follows it. G records, an IGC file's signature lines, are left out,
// since a signature over the whole file would not fit the cut text. A file that cannot be opened
// gives an empty text, which the count of 500 in the first test catches.
std::string FlightText() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // The first 500 fixes keep the test short.
  std::string out;
  std::istringstream lines(s.str());
  int fixes = 0;
  for (std::string line; std::getline(lines, line);) {
    // The order of the tests matters: fixes is raised for B records alone, and the 501st breaks
    // off before it is appended, so out keeps exactly 500.
    if (!line.empty() && line[0] == 'B' && ++fixes > 500) break;
    if (!line.empty() && line[0] == 'G') continue;
    out += line + "\n";
  }
  return out;
}
// Reads the file on the first call and hands out the same text from then on, so the tests share
// one flight and may hold the reference for as long as they run.
const std::string& Flight() {
  static const std::string text = FlightText();
  return text;
}

// The unit holds one track and two waypoints. The second waypoint lies south and west, so that a
// sign lost on the way from the unit shows up in the waypoint test.
sim::GarminUnit UnitWithFlight(int trackType = 301) {
  sim::GarminUnit u;
  u.trackType = trackType;
  u.tracks = {sim::ReadIgcTrack(Flight(), "tri.igc", "TRI")};
  u.waypoints = {{"LAUNCH", "TAKE OFF", 46.5, 7.9, 1580}, {"LZ", "LANDING", -33.5, -70.25, 570}};
  return u;
}

// What a job left behind, copied in its callback so that the checks do not depend on the job's
// lifetime. The competitionId starts at -2, which differs from the -1 a job reports when it has
// read no identity.
struct Outcome {
  int result = 0;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  int competitionId = -2;
};

// Plug comes before Run: Run reads the errors of the unit that Plug created, and unit is null
// until then.
class GarminUsbDemoUnit : public testing::Test {
 protected:
  // Builds a new unit and a new source for it, so whatever an earlier unit received or reported is
  // gone from the later checks. The parameter hides the member of the same name, hence this->unit.
  void Plug(sim::GarminUnit unit, sim::GarminUsbConfig config = {}) {
    this->unit = std::make_shared<sim::GarminUsbUnit>(std::move(unit), std::move(config));
    rig.state.jobs.SetUsbDeviceSource(std::make_shared<garmin_test::SimUsbSource>(this->unit));
  }
  // Runs one job from start to end and returns a copy of its results. Besides the job itself it
  // checks that the unit found nothing wrong with the packets it was sent, so each test using Run
  // tests the protocol from the unit's side as well.
  Outcome Run(int accessType, WaypointList waypoints = {}, AirspaceList airspaces = {}) {
    std::atomic<bool> done{false};
    Outcome out;
    JobRequest r;
    r.accessType = accessType;
    r.protocolId = kProtocolGarminUsb;
    r.waypoints = std::move(waypoints);
    r.airspaces = std::move(airspaces);
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points;
      out.waypoints = job.waypoints;
      out.competitionId = job.competitionIdFound;
      ClearBusyFlag(job);
      // Set last: a waiter that sees the atomic true also sees the plain fields of out that were
      // written before it.
      done = true;
    };
    EXPECT_EQ(StartAccessJob(rig.state, std::move(r)), 0) << rig.Errors();
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(rig.WaitForEnd());
    // The text after << is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(unit->Errors().empty()) << unit->Errors().front();
    return out;
  }

  DeviceRig rig{"", 200};
  std::shared_ptr<sim::GarminUsbUnit> unit;
};

// Sends the same 500 fixes through each routing and four track types and compares them with what
// the program's own IGC reader makes of the same text.
TEST_F(GarminUsbDemoUnit, ARealFlightComesDownWholeOnEveryRoutingAndType) {
  const std::vector<TrackPoint> fixes = ReadIgcTrack(Flight()).points;
  ASSERT_EQ(fixes.size(), 500u);
  struct Case {
    GarminUsbRouting routing;
    int trackType;
  } cases[] = {
      {GarminUsbRouting::kInterrupt, 301},
      {GarminUsbRouting::kBulkAfterNotice, 302},
      {GarminUsbRouting::kNoticeBeforeSession, 304},
      {GarminUsbRouting::kBulkAfterNotice, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trackType);
    sim::GarminUsbConfig config;
    config.routing = c.routing;
    Plug(UnitWithFlight(c.trackType), config);
    // One rig serves the four cases, so the records of the case before are cleared ahead of the
    // run; the status text checked below is the same in each case.
    rig.ui.ClearRecords();
    const Outcome out = Run(kReadTrack);
    EXPECT_EQ(out.result, 0) << rig.Errors();
    // An ASSERT, because the loop below indexes both lists up to this size.
    ASSERT_EQ(out.points.size(), fixes.size());
    // A sample of every 11th point, from 0 to 495, makes 46 comparisons; the difference of up to 2
    // units leaves room for rounding in the conversions.
    for (std::size_t i = 0; i < fixes.size(); i += 11) {
      EXPECT_LE(std::abs(out.points[i].latitude - fixes[i].latitude), 2) << i;
      EXPECT_LE(std::abs(out.points[i].longitude - fixes[i].longitude), 2) << i;
    }
    EXPECT_EQ(out.points[0].flags & kTrackPointStart, kTrackPointStart);
    EXPECT_TRUE(rig.StatusSeen("500 track positions read"));
  }
}

TEST_F(GarminUsbDemoUnit, WaypointsAndTheIdentitiesOfCompetitionMode) {
  for (int type : {103, 108, 110}) {
    SCOPED_TRACE(type);
    sim::GarminUnit u = UnitWithFlight();
    u.waypointType = type;
    Plug(u);
    const Outcome out = Run(kReadWaypoints);
    EXPECT_EQ(out.result, 0) << rig.Errors();
    ASSERT_EQ(out.waypoints.size(), 2u);
    EXPECT_EQ(out.waypoints[0].Identifier(), "LAUNCH");
    // Positions are signed 32-bit values with 2147483648 standing for 180 degrees, so one unit is
    // about 8.4e-8 degrees and the tolerance of 1e-5 degrees about 119 units.
    EXPECT_NEAR(out.waypoints[1].latitude * 180.0 / 2147483648.0, -33.5, 1e-5);
  }
  // Switched on after the waypoint downloads, so those run without competition mode. The track
  // read that follows has to bring both the identity and the complete track.
  rig.state.settings.CompMode = 1;
  sim::GarminUnit u = UnitWithFlight();
  u.compId = 4711;
  Plug(u);
  const Outcome out = Run(kReadTrack);
  EXPECT_EQ(out.result, 0) << rig.Errors();
  EXPECT_EQ(out.competitionId, 4711);
  EXPECT_EQ(out.points.size(), 500u);
}

// Four turnpoints whose lower-case letters, hyphen and brackets show how texts are changed for the
// unit. Latitudes start near 46.1 degrees and rise by 100000 units, so no two points coincide.
WaypointList Turnpoints() {
  WaypointList list(4);
  const char* ids[] = {"START", "tp-1", "TP2", "GOAL"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].SetIdentifier(ids[i]);
    list[i].SetComment("Turn (a)");
    list[i].latitude = 550000000 + static_cast<std::int32_t>(i) * 100000;
    list[i].longitude = 90000000;
    list[i].altitude = 500;
  }
  return list;
}

// Does three uploads, each to a newly plugged unit, so that the count of received tracks covers
// the one upload just made.
TEST_F(GarminUsbDemoUnit, UploadsArriveAsTheUnitKeepsThem) {
  Plug(UnitWithFlight());
  ASSERT_EQ(Run(kWriteWaypoints, Turnpoints()).result, 0) << rig.Errors();
  const auto waypoints = unit->ReceivedWaypoints();
  ASSERT_EQ(waypoints.size(), 4u);
  EXPECT_EQ(waypoints[1].id, "TP-1");
  // "Turn (a)" arrives in capitals with a blank for each bracket: two blanks before the A and one
  // after it. The hyphen of "tp-1" above is kept.
  EXPECT_EQ(waypoints[1].name, "TURN  A ");
  EXPECT_EQ(waypoints[3].altitude, 500);

  Plug(UnitWithFlight(302));
  ASSERT_EQ(Run(kWriteWaypointsAsTrack, Turnpoints()).result, 0) << rig.Errors();
  auto tracks = unit->ReceivedTracks();
  ASSERT_EQ(tracks.size(), 1u);
  // The uploaded track is named after the identifier of the first turnpoint.
  EXPECT_EQ(tracks[0].name, "START");
  EXPECT_EQ(tracks[0].fixes.size(), 4u);

  ScriptedUi ui;
  AirspaceList airspaces;
  ASSERT_EQ(ParseOpenAir(ui,
                         "AC R\nAN Circle one\nAL GND\nAH 3000 ft\nV X=46:50:00 N 008:00:00 E\nDC 2\n"
                         "AC R\nAN Circle two\nAL GND\nAH 3000 ft\nV X=46:00:00 N 008:00:00 E\nDC 1\n",
                         OpenAirOptions{}, airspaces),
            2);
  airspaces[1].selected = true;  // only the second goes
  Plug(UnitWithFlight());
  ASSERT_EQ(Run(kUploadCtr, {}, airspaces).result, 0) << rig.Errors();
  tracks = unit->ReceivedTracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].name, "CIRCLE TWO");
  // The circle goes out as a line of points; eight is the least that the test takes for a circle.
  EXPECT_GE(tracks[0].fixes.size(), 8u);
}

// Runs an upload with the power-off request and then a download without it. The second Plug
// matters: the first unit is already off, so a new one is needed to show that the download leaves
// it on.
TEST_F(GarminUsbDemoUnit, PwroffSwitchesTheUnitOffAfterTheTransfer) {
  rig.state.commandLineJob = std::make_unique<CommandLineJob>();
  rig.state.commandLineJob->powerOff = true;
  Plug(UnitWithFlight());
  EXPECT_EQ(Run(kWriteWaypointsAsTrack, Turnpoints()).result, 0) << rig.Errors();
  EXPECT_TRUE(unit->PoweredOff());
  rig.state.commandLineJob->powerOff = false;
  Plug(UnitWithFlight());
  EXPECT_EQ(Run(kReadTrack).result, 0) << rig.Errors();
  EXPECT_FALSE(unit->PoweredOff());
  rig.state.commandLineJob.reset();
}

// The unit stops answering among the track points, so the read runs into its time-out. Points that
// had already arrived are dropped, and the code E221 is the same one a failed read gives at that
// step.
TEST_F(GarminUsbDemoUnit, AUnitFallingSilentMidTrackLeavesNoPointsAndItsCode) {
  sim::GarminUsbConfig config;
  config.routing = GarminUsbRouting::kBulkAfterNotice;
  // Session started, data available, product data, protocol array, the
  // count and 100 points.
  config.silentAfter = 105;
  Plug(UnitWithFlight(), config);
  const Outcome out = Run(kReadTrack);
  EXPECT_EQ(out.result, -1);
  EXPECT_TRUE(out.points.empty());
  EXPECT_EQ(rig.Errors(), "Read track log: E221 Packet read error");
}

}  // namespace
}  // namespace kx
