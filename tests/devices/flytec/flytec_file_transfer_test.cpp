// The waypoint and airspace jobs end to end with the instrument filled from
// files and emptied into its received folder, and an instrument that falls
// silent in the middle of its airspace list.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "airspace/openair_reader.h"
#include "commands/access_jobs.h"
#include "commands/waypoint_install.h"
#include "devices/flytec/flytec_test_support.h"
#include "sim/flytec_files.h"
#include "waypoints/waypoint_list.h"

namespace kx::flytec_test {
namespace {

// Runs the waypoint and airspace jobs against a simulated instrument that is filled from GPX and
// OpenAir text and writes what it receives into a temporary folder. The first two tests run
// several jobs in a row on one rig, so each must have ended before the next starts or its result
// is read. Data sent is checked through the file the simulator wrote, and airspaces also through a
// second job that reads them back. The last test stalls the instrument and checks that the failed
// read keeps the earlier list. Degrees brings positions, held as semicircles with 2^31 to 180
// degrees, into the unit of the expected values.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

const char kGpx[] =
    "<gpx><wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>Launch above the long lake</desc></wpt>\n"
    "<wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele><name>LZ</name></wpt></gpx>\n";

// Circles, arcs both ways and polygons, as a user's file has them.
const char kOpenAir[] =
    "AC CTR\nAN A CIRCLE WITH A VERY LONG NAME\nAL GND\nV X=46:15:00 N 007:30:00 E\nDC 2.5 km\n"
    "AC R\nAN TRIANGLE\nAL 1500 ft AGL\n"
    "DP 12:30:00 S 045:15:00 W\nDP 12:45:00 S 045:00:00 W\nDP 12:15:00 S 045:30:00 W\n"
    "AC D\nAN ARCS\nAL FL65\nV D=-\nV X=46:00:00 N 008:00:00 E\n"
    "DB 46:00:00 N 008:01:12 E , 46:01:12 N 008:00:00 E\nDP 45:59:00 N 008:00:00 E\n"
    "V D=+\nV X=46:00:00 N 008:00:00 E\nDA 1 km,0,90\n";

// The callback runs at the end of the job and stores its outcome in the rig. A negative result
// marks a failure, and only a read that ended with 0 replaces the airspace list, so a broken read
// leaves the old one. BusyFlag is cleared last, after the list is in place. The callback holds the
// rig by reference, so the rig must outlive the job.
int StartCtr(FlytecRig& rig, int accessType, AirspaceList airspaces = {}) {
  JobRequest request;
  request.accessType = accessType;
  request.protocolId = kProtocolFlytec;
  request.airspaces = std::move(airspaces);
  request.callback = [&rig](AccessJob& job) {
    if (job.result < 0) rig.state.LastJobFailed = 1;
    if (job.accessType == kReadCtr && job.result == 0) rig.state.airspaces = std::move(job.airspaces);
    rig.state.BusyFlag = 0;
  };
  return StartAccessJob(rig.state, std::move(request));
}

// The <desc> of each <wpt> the simulator wrote.
std::vector<std::string> ReceivedNames(const std::string& gpx) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = gpx.find("<desc>", at)) != std::string::npos) {
    // Six characters are the length of "<desc>", so the position then marks the start of the text
    // and also lets the next search go past this tag.
    at += 6;
    out.push_back(gpx.substr(at, gpx.find("</desc>", at) - at));
  }
  return out;
}

TEST(FlytecFileTransfer, WaypointsComeDownFromTheFileAndGoUpInEachNameMode) {
  // Declared before the rig, so that it is destroyed after it and the folder outlasts the
  // simulator that writes there.
  access_test::TempDir dir;
  sim::FlytecConfig c;
  c.waypoints = sim::ParseGpxWaypoints(kGpx, "test.gpx");
  c.receivedDir = dir.path();
  FlytecRig rig(std::move(c));
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlytec, 0, "Read Compeo(+)/Competino(+)"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  // A copy, because every upload below starts from the list as it was downloaded.
  const WaypointList down = rig.state.waypoints;
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0].Identifier(), "LAUNCH");
  // The name field holds 17 characters: "Launch above the " with its last blank dropped, in upper
  // case.
  EXPECT_EQ(down[0].Comment(), "LAUNCH ABOVE THE");
  // A thousandth of a minute is 1/60000 degree, about 1.7e-5, so 2e-5 allows for the resolution of
  // the sentences and little more.
  EXPECT_NEAR(Degrees(down[0].latitude), 46.557722, 2e-5);
  EXPECT_EQ(down[0].altitude, 1580);
  EXPECT_EQ(down[1].Identifier(), "LZ");
  // This waypoint has no <desc>, so its name serves as the comment too.
  EXPECT_EQ(down[1].Comment(), "LZ");
  EXPECT_NEAR(Degrees(down[1].longitude), -70.25, 2e-5);

  // With both parts, the identifier and one blank come first and the name gets what is left of 17
  // characters: "LAUNCH " takes 7 and "LAUNCH ABO" the other 10.
  const struct {
    int mode;
    std::vector<std::string> names;
  } modes[] = {
      {kNameOnlyName, {"LAUNCH ABOVE THE", "LZ"}},
      {kNameOnlyId, {"LAUNCH", "LZ"}},
      {kNameIdAndName, {"LAUNCH LAUNCH ABO", "LZ LZ"}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    WaypointList list = down;
    // Changes the waypoint in place, which is why the loop works on its own list and not on the
    // downloaded one.
    for (Waypoint& w : list) ApplyWaypointNameMode(w, m.mode);
    ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolFlytec, m.mode, std::nullopt), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    const auto gpx = ReadWholeFile(dir / "waypoints.gpx");
    ASSERT_TRUE(gpx.has_value());
    // Each upload replaces the file whole.
    EXPECT_EQ(ReceivedNames(*gpx), m.names) << *gpx;
  }
  // Checked once at the end, as the same simulator served the download and all three uploads.
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
}

TEST(FlytecFileTransfer, AirspacesGoUpAndComeBackWithTheirNamesFloorsAndWarnings) {
  OpenAirParse file;
  ASSERT_TRUE(ParseOpenAirText(kOpenAir, OpenAirOptions{}, file)) << file.error;
  ASSERT_EQ(file.airspaces.size(), 3u);
  // An ordinary distance and the two ends of what four digits can hold.
  const int warnings[] = {300, 0, 9999};
  for (std::size_t i = 0; i < 3; ++i) {
    // The upload leaves out airspaces that are not selected, so without this nothing would reach
    // the instrument.
    file.airspaces[i].selected = true;
    file.airspaces[i].warningDistance = warnings[i];
  }
  access_test::TempDir dir;
  sim::FlytecConfig c;
  c.receivedDir = dir.path();
  FlytecRig rig(std::move(c));
  ASSERT_EQ(StartCtr(rig, kUploadCtr, file.airspaces), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});

  // What the instrument received, read with the program's reader, and what
  // it lists.
  const auto text = ReadWholeFile(dir / "airspace.txt");
  ASSERT_TRUE(text.has_value());
  OpenAirParse received;
  ASSERT_TRUE(ParseOpenAirText(*text, OpenAirOptions{}, received)) << received.error << "\n" << *text;
  ASSERT_EQ(StartCtr(rig, kReadCtr), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  const AirspaceList& listed = rig.state.airspaces;
  ASSERT_EQ(received.airspaces.size(), 3u);
  ASSERT_EQ(listed.size(), 3u);
  const char* const names[] = {"A CIRCLE WITH A V", "TRIANGLE", "ARCS"};
  const char* const floors[] = {"GND", "1500 ft AGL", "FL65"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(received.airspaces[i].name, names[i]);
    EXPECT_EQ(received.airspaces[i].floorText, floors[i]);
    // The instrument's list pads its texts with blanks, so only the part as long as the expected
    // name is compared.
    EXPECT_EQ(listed[i].name.substr(0, std::string(names[i]).size()), names[i]);
    EXPECT_EQ(listed[i].floorText.substr(0, std::string(floors[i]).size()), floors[i]);
    EXPECT_EQ(listed[i].warningDistance, warnings[i]);
    EXPECT_NE(text->find("warning distance " + std::to_string(warnings[i]) + " m"), std::string::npos);
  }
  // Outlines: positions to a thousandth of a minute (under 2 m); the arc
  // given by bearings becomes its end points, 1000 m north and east of
  // the centre.
  const AirspaceList& sent = file.airspaces;
  // The file and the list read back must both hold the same outlines, so one set of checks runs
  // over each.
  for (const AirspaceList* back : std::vector<const AirspaceList*>{&received.airspaces, &listed}) {
    EXPECT_EQ((*back)[0].segments[0].radius, 2500);
    EXPECT_NEAR((*back)[0].segments[0].centre.lat, 46.25, 2e-5);
    ASSERT_EQ((*back)[1].segments.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR((*back)[1].segments[j].position.lat, sent[1].segments[j].position.lat, 2e-5);
      EXPECT_NEAR((*back)[1].segments[j].position.lon, sent[1].segments[j].position.lon, 2e-5);
    }
    const CtrRecord& arcs = (*back)[2];
    ASSERT_EQ(arcs.segments.size(), 3u);
    EXPECT_EQ(arcs.segments[0].direction, '-');
    // 008:01:12 is 8 degrees and 72 seconds, or 8.02 degrees; the end latitude 46:01:12 gives
    // 46.02 the same way.
    EXPECT_NEAR(arcs.segments[0].start.lon, 8.02, 2e-5);
    EXPECT_NEAR(arcs.segments[0].end.lat, 46.02, 2e-5);
    EXPECT_NEAR(arcs.segments[1].position.lat, 45.0 + 59.0 / 60.0, 2e-5);
    const CtrSegment& a = arcs.segments[2];
    EXPECT_EQ(a.kind, CtrSegmentKind::ArcByPoints);
    EXPECT_EQ(a.direction, '+');
    // 111200 m are taken for one degree of latitude. The 15 m leave room for rounding and for this
    // round figure.
    EXPECT_NEAR((a.start.lat - 46.0) * 111200.0, 1000.0, 15.0);
    EXPECT_NEAR(a.start.lon, 8.0, 0.0003);
    // A degree of longitude shrinks with the cosine of the latitude: at 46 degrees it is about
    // 77.2 km, so 1000 m are some 0.013 degrees.
    EXPECT_NEAR((a.end.lon - 8.0) * 111200.0 * std::cos(46.0 * kPi / 180.0), 1000.0, 15.0);
  }
}

TEST(FlytecFileTransfer, AnInstrumentSilentInTheMiddleOfItsAirspaceListEndsTheRead) {
  // 10 s of job time are 200 ms here; the stall outlasts the test.
  constexpr double kSpeedUp = 50;
  sim::FlytecConfig c;
  for (const sim::SimAirspace& a : sim::ParseOpenAir(kOpenAir, "ctr")) c.airspaces.push_back(sim::AirspaceSentences(a));
  c.stalls = {{{sim::OutputPosition::kAirspace, 200}, 60.0}};
  FlytecRig rig(std::move(c), kSpeedUp);
  // An entry that was there before the read. It must survive, because the callback takes over a
  // list only when the result is 0.
  CtrRecord kept;
  kept.name = "KEPT";
  rig.state.airspaces = {kept};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(StartCtr(rig, kReadCtr), 0);
  // 20 s of wall clock are far more than the job needs at this speed, so a slow machine does not
  // fail the test.
  ASSERT_TRUE(rig.WaitForEnd(std::chrono::seconds(20)));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(rig.Errors(), "Read CTR list: The instrument fell silent before the end of the CTR list");
  EXPECT_TRUE(rig.StatusSeen("Receiving CTR list"));
  EXPECT_FALSE(rig.StatusSeen("3 CTR(s) received"));
  // Wall time multiplied back into job time: the read may give up only after 10 s of it, at least
  // 200 ms here.
  EXPECT_GE(took * kSpeedUp, 10.0);
  EXPECT_EQ(rig.state.LastJobFailed, 1);
  ASSERT_EQ(rig.state.airspaces.size(), 1u);
  EXPECT_EQ(rig.state.airspaces[0].name, "KEPT");
}

}  // namespace
}  // namespace kx::flytec_test
