// The waypoint and airspace jobs end to end: the program's routines against
// the simulated instrument over a pseudo-terminal, started as the commands
// start them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/waypoint_install.h"
#include "core/track_point.h"
#include "devices/flytec/flytec_test_support.h"
#include "waypoints/waypoint_list.h"

namespace kx::flytec_test {
namespace {

// Runs the waypoint and airspace jobs against the simulator and looks at both ends: the program's
// state after a download, and the waypoints or sentences the simulator collected after an upload.
// Small builders make the records, and StartCtr supplies the callback that carries an airspace
// job's outcome into the rig's state. Each test starts a job, waits for its end and only then
// compares. Texts are expected at the instrument's width of 17 characters, padded with blanks or
// cut.
sim::FlytecConfig Instrument() {
  sim::FlytecConfig c;
  c.waypoints = {
      {"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
      {"", "low field", -33.5, -70.25, 570},
      {"AB CD", "", 0.0, 0.0, 0},
  };
  return c;
}

double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// Positions are rounded to the nearest semicircle: 46.5 degrees become 554766609. A longitude of
// exactly 180 would give 2^31, one more than the 32-bit field holds, so callers must stay below
// it.
Waypoint MakeWaypoint(const char* id, const char* comment, double lat, double lon, int altitude) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = static_cast<std::int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  w.altitude = altitude;
  return w;
}

TEST(FlytecWaypointTransfer, TheDownloadReplacesTheWaypointList) {
  FlytecRig rig(Instrument());
  // An entry from before the download. Three waypoints afterwards, not four, show that the list
  // was replaced and not added to.
  rig.state.waypoints = {MakeWaypoint("OLD", "OLD ONE", 1, 1, 1)};
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlytec, 0, "Read Compeo(+)/Competino(+)"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  const WaypointList& list = rig.state.waypoints;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Identifier(), "LAUNCH");
  EXPECT_EQ(list[0].Comment(), "LAUNCH");
  EXPECT_NEAR(Degrees(list[0].latitude), 46.557722, 1e-5);
  EXPECT_NEAR(Degrees(list[0].longitude), 7.902517, 1e-5);
  EXPECT_EQ(list[0].altitude, 1580);
  // No identifier: the name's first word; south and west stay negative.
  EXPECT_EQ(list[1].Identifier(), "LOW");
  EXPECT_EQ(list[1].Comment(), "LOW FIELD");
  EXPECT_NEAR(Degrees(list[1].latitude), -33.5, 1e-5);
  EXPECT_NEAR(Degrees(list[1].longitude), -70.25, 1e-5);
  // An identifier of two words keeps its first.
  EXPECT_EQ(list[2].Identifier(), "AB");
  EXPECT_TRUE(rig.StatusSeen("3 waypoints received"));
}

TEST(FlytecWaypointTransfer, AnInstrumentWithoutWaypointsFails) {
  // A default configuration holds no waypoints.
  FlytecRig rig(sim::FlytecConfig{});
  rig.state.waypoints = {MakeWaypoint("OLD", "OLD ONE", 1, 1, 1)};
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolFlytec, 0, "Read Compeo(+)/Competino(+)"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_TRUE(rig.StatusSeen("0 waypoints received"));
  // The job counts as failed, so the old list stays. An empty airspace list, by contrast, is a
  // success.
  EXPECT_EQ(rig.state.waypoints.size(), 1u);
  EXPECT_EQ(rig.state.LastJobFailed, 1);
}

TEST(FlytecWaypointTransfer, TheUploadSendsWhatEachNameModeMade) {
  // "TOP" is filled up with 14 blanks. With both parts, "TOP " takes 4 characters and leaves 13
  // for "SUMMIT OF THE".
  const struct {
    int mode;
    const char* name;  // as the instrument stores it: 17 characters
  } modes[] = {
      {kNameOnlyName, "SUMMIT OF THE LON"},
      {kNameOnlyId, "TOP              "},
      {kNameIdAndName, "TOP SUMMIT OF THE"},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    sim::FlytecConfig c;
    // A new rig for each mode, so the simulator holds only this upload.
    FlytecRig rig(std::move(c));
    // The altitudes lie above and below what the instrument takes, to show both limits: 12000 is
    // sent as 9999 and -20 as 0.
    WaypointList list = {MakeWaypoint("TOP", "SUMMIT OF THE LONG RIDGE", 46.5, -8.25, 12000),
                         MakeWaypoint("LOW", "LOW", -0.5, 170.125, -20)};
    // The mode is applied to the waypoints before the job starts, and the upload is told the same
    // mode.
    for (Waypoint& w : list) ApplyWaypointNameMode(w, m.mode);
    ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolFlytec, m.mode, std::nullopt), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), "");
    EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
    const auto up = rig.sim.UploadedWaypoints();
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].name, m.name);
    // The identifier arrives empty in every mode, so it reaches the instrument only as part of the
    // name.
    EXPECT_EQ(up[0].id, "");
    EXPECT_NEAR(up[0].latitude, 46.5, 1e-5);
    EXPECT_NEAR(up[0].longitude, -8.25, 1e-5);
    EXPECT_EQ(up[0].altitude, 9999);  // clamped
    EXPECT_NEAR(up[1].latitude, -0.5, 1e-5);
    EXPECT_NEAR(up[1].longitude, 170.125, 1e-5);
    EXPECT_EQ(up[1].altitude, 0);
    EXPECT_TRUE(rig.StatusSeen("Waypoint 2 sent"));
    EXPECT_EQ(rig.state.LastJobFailed, 0);
  }
}

TEST(FlytecWaypointTransfer, SentenceBytesInANameBecomeBlanks) {
  FlytecRig rig(sim::FlytecConfig{});
  // "$" starts a sentence, "*" ends its text and "," parts its fields, so any of them inside a
  // name would break the line.
  WaypointList list = {MakeWaypoint("A", "A$B*C,D\tE", 1, 2, 3)};
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolFlytec, kNameOnlyName, std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
  const auto up = rig.sim.UploadedWaypoints();
  ASSERT_EQ(up.size(), 1u);
  // Each such byte becomes one blank, so the 9 characters stay 9 and 8 blanks fill the field.
  EXPECT_EQ(up[0].name, "A B C D E        ");
}

// The name is 30 characters long, to be cut, and the warning distance has three digits, to be
// filled up with a zero.
CtrRecord Circle() {
  CtrRecord r;
  r.name = "A CIRCLE WITH A VERY LONG NAME";
  r.floorText = "GND";
  r.warningDistance = 300;
  r.selected = true;
  CtrSegment s;
  s.kind = CtrSegmentKind::Circle;
  s.centre = {46.25, 7.5};
  s.radius = 2500;
  r.segments = {s};
  return r;
}

CtrRecord Polygon() {
  CtrRecord r;
  r.name = "TRI";
  // The comma is there on purpose, as it would split the field if it were sent.
  r.floorText = "1500 ft, AGL";
  r.selected = true;
  for (GeoDeg p : {GeoDeg{-12.5, -45.25}, GeoDeg{-12.75, -45.0}, GeoDeg{-12.25, -45.5}}) {
    CtrSegment s;
    // Only the position is set; the segment keeps the kind a new one has.
    s.position = p;
    r.segments.push_back(s);
  }
  return r;
}

// One arc given by radius and bearings and one by its end points, turning opposite ways. The first
// has to be converted for the instrument, the second has not.
CtrRecord Arcs() {
  CtrRecord r;
  r.name = "ARCS";
  r.floorText = "FL95";
  r.selected = true;
  CtrSegment a;
  a.kind = CtrSegmentKind::ArcByAngles;
  a.centre = {46.0, 8.0};
  a.radius = 1000;
  a.startBearing = 0;
  a.endBearing = 90;
  a.direction = '+';
  CtrSegment b;
  b.kind = CtrSegmentKind::ArcByPoints;
  b.centre = {46.0, 8.0};
  b.start = {46.0, 8.02};
  b.end = {46.02, 8.0};
  b.direction = '-';
  r.segments = {a, b};
  return r;
}

// The callback marks a failure for a negative result and takes the list over only from a read that
// ended with 0. BusyFlag goes down last, when the state is complete.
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

TEST(FlytecAirspaceTransfer, UploadedAirspacesComeBackFromTheInstrument) {
  FlytecRig rig(sim::FlytecConfig{});
  // Placed between the others, so sending it by mistake would change the number of sentences and
  // the order of the list.
  CtrRecord skipped = Polygon();
  skipped.selected = false;
  skipped.name = "NOT SELECTED";
  ASSERT_EQ(StartCtr(rig, kUploadCtr, {Circle(), skipped, Polygon(), Arcs()}), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
  EXPECT_EQ(rig.state.LastJobFailed, 0);
  const auto sentences = rig.sim.UploadedAirspaceSentences();
  // 3 for the circle, 5 for the triangle, 8 for the two arcs.
  ASSERT_EQ(sentences.size(), 16u);
  // Total, number from 0, the name cut to 17 characters and the warning distance in four digits.
  EXPECT_EQ(sentences[0], "PBRCTRW,003,000,A CIRCLE WITH A V,0300");
  // 46.25 degrees are written as 46 degrees and 15.000 minutes, 7.5 as 007 and 30.000, and the
  // radius in five digits.
  EXPECT_EQ(sentences[2], "PBRCTRW,003,002,C,4615.000,N,00730.000,E,02500");
  // The circle fills places 0 to 2, so the triangle's floor is at 4. Its comma became a blank,
  // which leaves two in a row.
  EXPECT_EQ(sentences[4], "PBRCTRW,005,001,1500 ft  AGL     ");

  // Emptied first, so that what is compared below can only come from the instrument.
  rig.state.airspaces.clear();
  ASSERT_EQ(StartCtr(rig, kReadCtr), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.StatusSeen("3 CTR(s) received"));
  const AirspaceList& back = rig.state.airspaces;
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].name, "A CIRCLE WITH A V");
  EXPECT_EQ(back[0].warningDistance, 300);
  // The padding is kept on the way back: "GND" and 14 blanks.
  EXPECT_EQ(back[0].floorText, "GND              ");
  ASSERT_EQ(back[0].segments.size(), 1u);
  EXPECT_EQ(back[0].segments[0].kind, CtrSegmentKind::Circle);
  EXPECT_EQ(back[0].segments[0].radius, 2500);
  EXPECT_NEAR(back[0].segments[0].centre.lat, 46.25, 1e-4);
  EXPECT_EQ(back[1].name, "TRI              ");
  ASSERT_EQ(back[1].segments.size(), 3u);
  EXPECT_NEAR(back[1].segments[1].position.lat, -12.75, 1e-4);
  EXPECT_NEAR(back[1].segments[1].position.lon, -45.0, 1e-4);
  // The two arcs took six sentences after name and floor, and the reader joins these into two
  // segments again.
  ASSERT_EQ(back[2].segments.size(), 2u);
  // The arc by bearings comes back in the instrument's form: its start 1000 m
  // north of the centre, its end 1000 m east.
  const CtrSegment& a = back[2].segments[0];
  EXPECT_EQ(a.kind, CtrSegmentKind::ArcByPoints);
  EXPECT_NEAR((a.start.lat - 46.0) * 111200.0, 1000.0, 15.0);
  EXPECT_NEAR(a.start.lon, 8.0, 0.0003);
  // The cosine allows for degrees of longitude being shorter at 46 degrees north than at the
  // equator.
  EXPECT_NEAR((a.end.lon - 8.0) * 111200.0 * std::cos(46.0 * kPi / 180.0), 1000.0, 15.0);
  EXPECT_NEAR(a.end.lat, 46.0, 0.0003);
  EXPECT_EQ(back[2].segments[1].direction, '-');
  EXPECT_NEAR(back[2].segments[1].start.lon, 8.02, 1e-4);
}

TEST(FlytecAirspaceTransfer, SentenceBytesInANameOrFloorBecomeBlanks) {
  // A name or floor text must not end a sentence or start another on the
  // instrument's line, whatever the file it came from held.
  FlytecRig rig(sim::FlytecConfig{});
  CtrRecord r = Circle();
  r.name = "A$B*C,D\rE\nF\tG";
  r.floorText = "1,2*3$4";
  ASSERT_EQ(StartCtr(rig, kUploadCtr, {r}), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.sim.ProtocolErrors(), std::vector<std::string>{});
  const auto sentences = rig.sim.UploadedAirspaceSentences();
  // Still three sentences, so the carriage return and line feed in the name did not start new
  // ones.
  ASSERT_EQ(sentences.size(), 3u);
  // Seven letters and six blanks make 13 characters, and four more blanks fill the 17.
  EXPECT_EQ(sentences[0], "PBRCTRW,003,000,A B C D E F G    ,0300");
  EXPECT_EQ(sentences[1], "PBRCTRW,003,001,1 2 3 4          ");
}

TEST(FlytecAirspaceTransfer, ARefusedAirspaceEndsTheUploadAsAFailure) {
  // The last row uses an answer without a text of its own, which must still end the job with an
  // error.
  const struct {
    char answer;
    const char* text;
  } cases[] = {
      {'2', "Plausibility error"}, {'3', "No further memory"}, {'4', "No more writing allowed"},
      {'5', "NMEA syntax error"},  {'7', "Unknown ack. status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sim::FlytecConfig config;
    config.uploadAnswer = c.answer;
    FlytecRig rig(std::move(config));
    // Two airspaces, so that stopping after the first refusal can be told from sending everything.
    // The circle's three sentences are all received, so it is refused as a whole.
    ASSERT_EQ(StartCtr(rig, kUploadCtr, {Circle(), Polygon()}), 0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.Errors(), std::string("CTR upload acknowledge status: ") + c.text);
    EXPECT_EQ(rig.state.LastJobFailed, 1);
    // The second airspace is not sent after the first was refused.
    EXPECT_EQ(rig.sim.UploadedAirspaceSentences().size(), 3u);
  }
}

TEST(FlytecAirspaceTransfer, AnEmptyInstrumentListsNoAirspace) {
  FlytecRig rig(sim::FlytecConfig{});
  ASSERT_EQ(StartCtr(rig, kReadCtr), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.StatusSeen("0 CTR(s) received"));
  // No airspaces is a valid answer here: the job ends without an error and is not marked as
  // failed.
  EXPECT_EQ(rig.state.LastJobFailed, 0);
}

}  // namespace
}  // namespace kx::flytec_test
