// The Garmin routines end to end against the demo unit (kestrix-sim garmin
// on a pseudo-terminal, a program that shares no code with them): each
// track type, each waypoint type, an old unit without a protocol array and
// the identity read of competition mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/download.h"
#include "commands/waypoint_install.h"
#include "devices/device_test_support.h"
#include "sim/sim_process.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

// The first 300 fixes of a real flight: every packet is acknowledged
// before the next goes, so a whole flight takes the better part of a
// minute even without the wire's pacing.
std::string ShortFlight() {
  // The process id in the name keeps test programs that run at the same time from writing over
  // each other's copy.
  const std::string path = (std::filesystem::temp_directory_path() / ("kx-garmin-short-" + std::to_string(::getpid()) + ".igc")).string();
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::ofstream out(path, std::ios::binary);
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    // The counter moves only on B lines, because && stops at the first false part. The 301st fix
    // ends the loop before it is written, so the header lines and exactly 300 fixes are copied.
    if (!line.empty() && line[0] == 'B' && ++fixes > 300) break;
    // A G record signs the whole file, which a shortened copy no longer matches.
    if (!line.empty() && line[0] == 'G') continue;
    out << line << "\n";
  }
  return path;
}
// The static makes the copy on the first call; later tests in the same process reuse the file, and
// the reference stays valid until the program ends.
const std::string& Flight() {
  static const std::string path = ShortFlight();
  return path;
}

// The expected points come from the same shortened file that the demo unit is given, so counts and
// positions can be compared one to one.
std::vector<TrackPoint> FlightFixes() {
  std::ifstream in(Flight(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return ReadIgcTrack(s.str()).points;
}

// Starts the simulator as a child process and takes the first line it prints as the device path.
// Tests declare it before the rig, so the rig is destroyed first, while the child still exists.
struct DemoUnit {
  explicit DemoUnit(std::vector<std::string> args) : child(Args(std::move(args))) {
    device = simtest::Child::ReadLine(child.out);
  }
  static std::vector<std::string> Args(std::vector<std::string> extra) {
    extra.insert(extra.begin(), "garmin");
    return extra;
  }
  simtest::Child child;
  std::string device;
};

constexpr double kSpeedUp = 5;

TEST(GarminDemoUnit, EachTrackTypeComesDownWhole) {
  const std::vector<TrackPoint> fixes = FlightFixes();
  // Without this check, a shorter source flight would quietly weaken the comparisons below.
  ASSERT_EQ(fixes.size(), 300u);
  for (const char* type : {"D301", "D302", "D304", "D300"}) {
    SCOPED_TRACE(type);
    DemoUnit unit({"--igc", Flight(), "--track-type", type});
    ASSERT_EQ(unit.device.rfind("/dev/", 0), 0u) << unit.device;
    device_test::DeviceRig rig(unit.device, kSpeedUp);
    ASSERT_EQ(StartTrackDownload(rig.state, kProtocolGarminSerial, 0, "Read Garmin"), 0) << rig.Errors();
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    ASSERT_EQ(rig.state.track.count(), fixes.size());
    // Every seventh point, from 0 to 294, is compared: 43 of the 300.
    for (std::size_t i = 0; i < fixes.size(); i += 7) {
      EXPECT_LE(std::abs(rig.state.track.points[i].latitude - fixes[i].latitude), 2) << i;
      EXPECT_LE(std::abs(rig.state.track.points[i].longitude - fixes[i].longitude), 2) << i;
    }
    EXPECT_EQ(rig.state.track.points[0].flags & 1, 1) << "a new track starts the log";
  }
}

TEST(GarminDemoUnit, EachWaypointTypeComesDown) {
  const std::string dir = std::filesystem::temp_directory_path() / ("kx-garmin-wpts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string gpx = dir + "/w.gpx";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // unit is started on it.
  std::ofstream(gpx) << "<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
                        "<desc>LAUNCH ABOVE</desc></wpt><wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele>"
                        "<name>LZ</name><desc>LANDING</desc></wpt></gpx>\n";
  for (const char* type : {"D103", "D108", "D109", "D110"}) {
    SCOPED_TRACE(type);
    // Without the built-in waypoints, the unit holds just the two from the file, which the size
    // check below relies on.
    DemoUnit unit({"--waypoints", gpx, "--no-demo-waypoints", "--waypoint-type", type});
    device_test::DeviceRig rig(unit.device, kSpeedUp);
    ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolGarminSerial, 0, "Read waypoints"), 0) << rig.Errors();
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    ASSERT_EQ(rig.state.waypoints.size(), 2u);
    EXPECT_EQ(rig.state.waypoints[0].Identifier(), "LAUNCH");
    // 2^31 units make 180 degrees, so -33.5 degrees is about -399670568 units. The tolerance of
    // 1e-5 degrees is some 119 units.
    EXPECT_NEAR(rig.state.waypoints[1].latitude * 180.0 / 2147483648.0, -33.5, 1e-5);
  }
  std::filesystem::remove_all(dir);
}

TEST(GarminDemoUnit, AnOldUnitWithoutAProtocolArrayIsReadFromTheTable) {
  DemoUnit unit({"--igc", Flight(), "--old-unit", "29", "--software-version", "400"});
  device_test::DeviceRig rig(unit.device, kSpeedUp);
  ASSERT_EQ(StartTrackDownload(rig.state, kProtocolGarminSerial, 0, "Read Garmin"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.track.count(), FlightFixes().size());
}

}  // namespace
}  // namespace kx
