// gpsbabel, a program no one here wrote, against the demo Garmin unit:
// every fix and waypoint it was given comes down, and waypoints uploaded
// arrive intact. Long: gpsbabel's own time-outs are too short for a
// sanitizer build of the unit.
#include "sim/garmin_protocol.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/flytec_files.h"
#include "sim/sim_client.h"

#include "sim/garmin_sim_support.h"

namespace kx::sim {
namespace {

// Gives each test its own scratch directory and a way to run gpsbabel in it. dir_ stays empty when
// SetUp ends early, and TearDown goes by that.
class Referee : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell returns a non-zero status when it finds no such program, so the test is skipped,
    // not failed. The skip leaves SetUp before dir_ is set.
    if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
    // mkdtemp writes the real name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/garmin_sim_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    // googletest calls TearDown after a skipped SetUp too, and then there is no directory to
    // remove.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // Runs it; true when it succeeds. Its output goes to dir/log.
  bool Run(const std::string& args) {
    // A transfer that hangs is ended after 120 seconds and counts as failed. The arguments reach
    // the shell unquoted, so paths in them must hold no spaces. Each run overwrites the log, so it
    // shows the latest run alone.
    const std::string command = "timeout 120 gpsbabel " + args + " > " + dir_ + "/log 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    // This failure does not end the test: callers go on to the next type when Run returns false.
    if (!ok) ADD_FAILURE() << command << "\n" << ReadTextFile(dir_ + "/log");
    return ok;
  }
  std::string dir_;
};

struct GpxPoint {
  double lat = 0, lon = 0;
};

double Attribute(const std::string& tag, const std::string& name) {
  // The leading space keeps "lat" from matching the end of a longer attribute name. The value
  // starts after the space, the name, the equals sign and the quote: 6 characters on for "lat".
  // atof stops at the closing quote. A missing attribute gives NAN, which fails any EXPECT_NEAR.
  const std::size_t at = tag.find(" " + name + "=\"");
  return at == std::string::npos ? NAN : std::atof(tag.c_str() + at + name.size() + 3);
}

// The points of every element `element` (trkpt or wpt), and the texts of
// `child` inside each.
std::vector<GpxPoint> Points(const std::string& gpx, const std::string& element, std::vector<std::string>* children = nullptr,
                             const std::string& child = "name") {
  std::vector<GpxPoint> points;
  for (std::size_t at = 0; (at = gpx.find("<" + element + " ", at)) != std::string::npos; ++at) {
    const std::string tag = gpx.substr(at, gpx.find('>', at) - at);
    points.push_back({Attribute(tag, "lat"), Attribute(tag, "lon")});
    if (children) {
      const std::size_t end = gpx.find("</" + element + ">", at);
      const std::size_t open = gpx.find("<" + child + ">", at);
      const std::size_t close = gpx.find("</" + child + ">", at);
      // A child counts only if it opens and closes before its element ends; npos, being the
      // largest value, fails that test for a missing one. The empty string pushed instead keeps
      // children in step with points. With <name> at 100 and </name> at 112, the text starts at
      // 106 and is 112 - 100 - 4 - 2 = 6 long.
      children->push_back(open < end && close < end ? gpx.substr(open + child.size() + 2, close - open - child.size() - 2)
                                                    : "");
    }
  }
  return points;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Matches do not overlap. `what` must not be empty, or the search would never advance.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST_F(Referee, FindsEveryFixOfEveryTrackInEveryType) {
  const GarminTrackLog tri = ReadIgcTrack(ReadTextFile(kTri), kTri, "tri");
  ASSERT_EQ(tri.fixes.size(), 4514u);
  for (int type : {301, 302, 304, 300}) {
    SCOPED_TRACE(type);
    GarminUnit unit;
    unit.trackType = type;
    unit.tracks = {SmallFlight(40, 1560600000), tri};
    Rig rig(unit);
    const std::string out = dir_ + "/tracks.gpx";
    if (!Run("-t -i garmin -f " + rig.wire->DevicePath() + " -o gpx -F " + out)) continue;
    const std::string gpx = ReadTextFile(out);
    // One track each: the headers part them; without headers (A300) the
    // new-track flag makes them segments of one.
    EXPECT_EQ(Count(gpx, "<trk>"), type == 300 ? 1u : 2u);
    EXPECT_EQ(Count(gpx, "<trkseg>"), 2u);
    const std::vector<GpxPoint> points = Points(gpx, "trkpt");
    ASSERT_EQ(points.size(), 40u + 4514u);
    std::size_t i = 0;
    // The cast gives both pointers the same const type; without it the braced list has no single
    // element type and does not compile.
    for (const GarminTrackLog* log : {static_cast<const GarminTrackLog*>(&unit.tracks[0]), &tri}) {
      for (const GarminFix& f : log->fixes) {
        // Positions travel as 32-bit semicircles, steps of about 8.4e-8 degrees, so rounding stays
        // well inside 1e-6.
        ASSERT_NEAR(points[i].lat, f.latitude, 1e-6) << i;
        ASSERT_NEAR(points[i].lon, f.longitude, 1e-6) << i;
        ++i;
      }
    }
    EXPECT_NE(gpx.find("<time>2019-06-15T11:57:27Z</time>"), std::string::npos);  // tri's first fix
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(rig.wire->ProtocolErrors().empty()) << rig.wire->ProtocolErrors().front();
  }
}

TEST_F(Referee, FindsEveryWaypointAndUploadsArriveIntact) {
  const std::vector<SimWaypoint> waypoints = {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"TOP", "Summit", 46.577350, 7.944683, 2340},
      {"LZ", "Landing field", -33.634950, -70.867233, 570},
  };
  const std::string in = dir_ + "/in.gpx";
  ReplaceFile(in, GpxWaypointsText(waypoints));
  for (int type : {108, 109, 110, 103}) {
    SCOPED_TRACE(type);
    // Type 103 is the exception below: its comments come back in capitals, and altitudes are not
    // compared after an upload.
    const bool fixed = type == 103;
    GarminUnit unit;
    unit.waypointType = type;
    unit.waypoints = waypoints;
    unit.compId = 4711;
    unit.receivedPath = dir_ + "/received.gpx";
    Rig rig(unit);
    const std::string out = dir_ + "/waypoints.gpx";
    if (!Run("-w -i garmin -f " + rig.wire->DevicePath() + " -o gpx -F " + out)) continue;
    std::vector<std::string> names, comments;
    const std::string gpx = ReadTextFile(out);
    const std::vector<GpxPoint> points = Points(gpx, "wpt", &names);
    Points(gpx, "wpt", &comments, "cmt");
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(names[i], waypoints[i].id);
      std::string comment = waypoints[i].name;
      if (fixed) {
        // toupper is undefined for negative values other than EOF, which a plain char above 0x7F
        // could be.
        for (char& c : comment) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      EXPECT_EQ(comments[i], comment) << i;
      EXPECT_NEAR(points[i].lat, waypoints[i].latitude, 1e-6);
      EXPECT_NEAR(points[i].lon, waypoints[i].longitude, 1e-6);
    }
    EXPECT_EQ(names[3], "COMPID");
    const SimWaypoint identity = GarminIdentityWaypoint("COMPID", 4711);
    EXPECT_NEAR(points[3].lat, identity.latitude, 1e-6);
    EXPECT_NEAR(points[3].lon, identity.longitude, 1e-6);

    // The upload goes to the same unit that has just sent its waypoints, so one rig serves both
    // directions in turn.
    if (!Run("-w -i gpx -f " + in + " -o garmin -F " + rig.wire->DevicePath())) continue;
    const std::vector<SimWaypoint> got = rig.protocol.ReceivedWaypoints();
    ASSERT_EQ(got.size(), waypoints.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, waypoints[i].id);
      EXPECT_NEAR(got[i].latitude, waypoints[i].latitude, 1e-6);
      EXPECT_NEAR(got[i].longitude, waypoints[i].longitude, 1e-6);
      if (!fixed) EXPECT_EQ(got[i].altitude, waypoints[i].altitude);
    }
    // What it keeps is on disk, whole.
    const std::string received = ReadTextFile(unit.receivedPath);
    const std::vector<SimWaypoint> onDisk = ParseGpxWaypoints(received, unit.receivedPath);
    ASSERT_EQ(onDisk.size(), waypoints.size());
    for (std::size_t i = 0; i < onDisk.size(); ++i) EXPECT_EQ(onDisk[i].id, waypoints[i].id);
    // access gives -1 for a file that does not exist: no .part file may be left beside the
    // finished one.
    EXPECT_EQ(access((unit.receivedPath + ".part").c_str(), F_OK), -1);
    EXPECT_TRUE(rig.wire->ProtocolErrors().empty()) << rig.wire->ProtocolErrors().front();
  }
}

}  // namespace
}  // namespace kx::sim
