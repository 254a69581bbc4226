// gpsbabel, a program no one here wrote, against the demo Magellan
// receiver: every fix and waypoint it was given comes down, and waypoints
// uploaded arrive intact. Long: it waits on gpsbabel's own time-outs.
#include "sim/magellan_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/flytec_files.h"

namespace kx::sim {
namespace {

class MagellanReferee : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but TearDown still runs, with dir_ empty.
    if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char dirTemplate[] = "/tmp/magellan_sim_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    // Without a folder of its own the test has nothing to remove; dir_ is empty after a skip or a
    // failed mkdtemp.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // The arguments go through the shell unquoted, so paths in them must not hold spaces. A failure
  // or time-out is recorded with gpsbabel's log but does not end the test; callers wrap the call
  // in ASSERT_TRUE for that.
  bool Run(const std::string& args) {
    const std::string command = "timeout 120 gpsbabel " + args + " > " + dir_ + "/log 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) ADD_FAILURE() << command << "\n" << ReadTextFile(dir_ + "/log");
    return ok;
  }
  std::string dir_;
};

// The wire is held by pointer because its settings are filled in first, in the constructor's body.
// It is constructed from the protocol, which is therefore declared before it and outlives it.
struct Rig {
  explicit Rig(MagellanUnit unit) : protocol(std::move(unit)) {
    WireConfig line;
    line.expectBaud = 0;  // gpsbabel puts the line back to 4800 before it closes
    wire = std::make_unique<Wire>(std::move(line), protocol);
    wire->Start();
  }
  ~Rig() { wire->Stop(); }
  MagellanProtocol protocol;
  std::unique_ptr<Wire> wire;
};

// The space before the name keeps it from matching the tail of a longer attribute name; the 3
// counts that space, the equals sign and the quote. A missing attribute gives NAN, which fails
// every nearness check.
double Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  return at == std::string::npos ? NAN : std::atof(tag.c_str() + at + name.size() + 3);
}
struct Point {
  double lat, lon;
  std::string name;
};
std::vector<Point> Points(const std::string& gpx, const std::string& element) {
  std::vector<Point> out;
  // Stepping one character past each match makes the next search find the following element.
  for (std::size_t at = 0; (at = gpx.find("<" + element + " ", at)) != std::string::npos; ++at) {
    const std::string tag = gpx.substr(at, gpx.find('>', at) - at);
    Point p{Attribute(tag, "lat"), Attribute(tag, "lon"), ""};
    const std::size_t end = gpx.find("</" + element + ">", at);
    const std::size_t open = gpx.find("<name>", at);
    // A name that starts after this element's closing tag belongs to a later one, so the point
    // stays unnamed.
    if (open < end) p.name = gpx.substr(open + 6, gpx.find("</name>", open) - open - 6);
    out.push_back(p);
  }
  return out;
}

TEST_F(MagellanReferee, FindsEveryFixOfTheTrackLog) {
  const std::string path = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";
  MagellanUnit unit;
  unit.tracks.push_back(ReadIgcTrack(ReadTextFile(path), path, "tri"));
  // The rig gets a copy, so unit still holds the fixes to compare with.
  Rig rig(unit);
  const std::string out = dir_ + "/track.gpx";
  ASSERT_TRUE(Run("-t -i magellan,baud=9600,noack=1 -f " + rig.wire->DevicePath() + " -o gpx -F " + out));
  const std::string gpx = ReadTextFile(out);
  const std::vector<Point> points = Points(gpx, "trkpt");
  const std::vector<GarminFix>& fixes = unit.tracks[0].fixes;
  // Fatal, because the loop below indexes points by the number of fixes.
  ASSERT_EQ(points.size(), fixes.size());
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    ASSERT_NEAR(points[i].lat, fixes[i].latitude, 1e-6) << i;
    ASSERT_NEAR(points[i].lon, fixes[i].longitude, 1e-6) << i;
  }
  // Coordinates alone would not show a wrong date or clock.
  EXPECT_NE(gpx.find("2019-06-15T11:57:27"), std::string::npos) << "tri's first fix";
  EXPECT_TRUE(rig.wire->ProtocolErrors().empty()) << rig.wire->ProtocolErrors().front();
}

TEST_F(MagellanReferee, FindsEveryWaypointAndUploadsArriveIntact) {
  // The last point lies south and west, so both signs are tried in each direction.
  const std::vector<SimWaypoint> waypoints = {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", -33.634950, -70.867233, 570},
  };
  MagellanUnit unit;
  unit.waypoints = waypoints;
  unit.receivedPath = dir_ + "/received.gpx";
  Rig rig(unit);
  const std::string out = dir_ + "/waypoints.gpx";
  ASSERT_TRUE(Run("-w -i magellan,baud=9600,noack=1 -f " + rig.wire->DevicePath() + " -o gpx -F " + out));
  const std::vector<Point> got = Points(ReadTextFile(out), "wpt");
  ASSERT_EQ(got.size(), waypoints.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The short id, not the longer name, is what gpsbabel writes as the GPX name.
    EXPECT_EQ(got[i].name, waypoints[i].id);
    // Sentences carry thousandths of a minute, so rounding may cost 0.0005/60, about 8.3e-6
    // degrees. 46.557722 goes out as 33.463 minutes and returns as 46.557717. The track test can
    // be stricter because IGC fixes are already in thousandths.
    EXPECT_NEAR(got[i].lat, waypoints[i].latitude, 1e-5);
    EXPECT_NEAR(got[i].lon, waypoints[i].longitude, 1e-5);
  }
  const std::string in = dir_ + "/in.gpx";
  // The upload starts from the original list, not the downloaded one, so rounding from the first
  // trip does not add to the second.
  ReplaceFile(in, GpxWaypointsText(waypoints));
  ASSERT_TRUE(Run("-w -i gpx -f " + in + " -o magellan,baud=9600,noack=1 -F " + rig.wire->DevicePath()));
  const std::vector<SimWaypoint> received = ParseGpxWaypoints(ReadTextFile(unit.receivedPath), unit.receivedPath);
  ASSERT_EQ(received.size(), waypoints.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].id, waypoints[i].id);
    EXPECT_NEAR(received[i].latitude, waypoints[i].latitude, 1e-5);
    EXPECT_NEAR(received[i].longitude, waypoints[i].longitude, 1e-5);
    EXPECT_EQ(received[i].altitude, waypoints[i].altitude);
  }
  EXPECT_TRUE(rig.wire->ProtocolErrors().empty()) << rig.wire->ProtocolErrors().front();
}

}  // namespace
}  // namespace kx::sim
