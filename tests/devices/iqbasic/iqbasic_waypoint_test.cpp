// IQ Basic waypoints both ways end to end: the download into the list, the
// identities of competition mode, the upload read back from the file the
// simulator writes.
#include <gtest/gtest.h>

#include <cmath>

#include "access/access_test_support.h"
#include "commands/waypoint_install.h"
#include "core/files.h"
#include "sim/flytec_files.h"
#include "devices/iqbasic/iqbasic_test_support.h"

namespace kx::iqbasic_test {
namespace {

// Moves waypoints between a program state and the simulated instrument and compares names,
// positions and altitudes on the far side. Degrees() and MakeWaypoint() convert between degrees
// and the stored integer, where 2147483648 units stand for 180 degrees. Downloads are checked in
// the state's list, uploads in the file the simulator writes. Each job is started, waited for and
// then examined, because a start result of 0 does not yet tell whether the job succeeded.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// The identifier is the same X for each waypoint, so names found in the instrument after an upload
// must come from the comment. Longitudes have to stay below 180, whose value of 2147483648 would
// not fit a signed 32-bit integer.
Waypoint MakeWaypoint(const char* comment, double lat, double lon, int altitude) {
  Waypoint w;
  w.SetIdentifier("X");
  w.SetComment(comment);
  w.latitude = static_cast<std::int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.longitude = static_cast<std::int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  w.altitude = altitude;
  return w;
}

// The second waypoint lies south and west and below sea level, so a lost sign in any of its three
// values shows up.
sim::IqBasicInstrument Memory() {
  sim::IqBasicInstrument q;
  q.waypoints = {
      {"", "Launch west", 46.557722, 7.902517, 1580},
      {"", "low field", -33.5, -70.25, -12},
  };
  return q;
}

TEST(IqBasicWaypoints, TheDownloadFillsTheListUntilTheInstrumentSaysDone) {
  IqRig rig(Memory());
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolIqBasic, 0, "Read &IqBasic/Flytec 6015"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  const WaypointList& list = rig.state.waypoints;
  ASSERT_EQ(list.size(), 2u);
  // The instrument's name becomes the comment unchanged, and the identifier is derived from it:
  // for these two names, the first word in capitals.
  EXPECT_EQ(list[0].Identifier(), "LAUNCH");
  EXPECT_EQ(list[0].Comment(), "Launch west");
  EXPECT_NEAR(Degrees(list[0].latitude), 46.557722, 1e-5);
  EXPECT_NEAR(Degrees(list[0].longitude), 7.902517, 1e-5);
  EXPECT_EQ(list[0].altitude, 1580);
  EXPECT_EQ(list[1].Identifier(), "LOW");
  EXPECT_NEAR(Degrees(list[1].latitude), -33.5, 1e-5);
  EXPECT_NEAR(Degrees(list[1].longitude), -70.25, 1e-5);
  EXPECT_EQ(list[1].altitude, -12);
  EXPECT_TRUE(rig.StatusSeen("2 waypoints received"));
  EXPECT_TRUE(rig.Requested("ACT_31_00"));
}

TEST(IqBasicWaypoints, AnEmptyMemoryFailsWithNoneReceived) {
  IqRig rig(sim::IqBasicInstrument{});
  ASSERT_EQ(StartWaypointDownload(rig.state, kProtocolIqBasic, 0, "Read &IqBasic/Flytec 6015"), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_TRUE(rig.StatusSeen("0 waypoints received"));
  // Receiving nothing counts as a failed job, although the exchange itself ran to its end.
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
}

TEST(IqBasicWaypoints, CompetitionModeTakesThePilotsNumberBeforeTheTrack) {
  sim::IqBasicInstrument q = WithFiles({"tri.igc"});
  // This number is held by the simulated instrument, not by the program's settings, so finding
  // 4711 in the track source below proves it was read over the wire.
  q.compId = 4711;
  IqRig rig(q);
  rig.state.settings.CompMode = 1;
  rig.ui.QueueChoice({0});
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Errors(), "");
  // ACT_31_00 is the request a waypoint download sends. In competition mode a track download sends
  // it as well.
  EXPECT_TRUE(rig.Requested("ACT_31_00"));
  EXPECT_EQ(rig.state.source.competitionId, 4711);
}

TEST(IqBasicWaypoints, UploadedWaypointsArriveInTheInstrumentClampedAndNamedIn16) {
  // Declared before the rig so that it is destroyed after it: the simulator writes into this
  // directory until the rig has stopped the wire.
  access_test::TempDir dir;
  sim::IqBasicInstrument q;
  // Must be set before the rig is built, because the rig works on a copy of q.
  q.receivedFile = (dir / "received.gpx");
  IqRig rig(q);
  // The first two exceed the altitude limits on either side, the first name is longer than 16
  // characters, and the last lies at 0, 0.
  WaypointList list = {MakeWaypoint("Summit of the long ridge", 46.5, 7.25, 12000),
                       MakeWaypoint("Deep;pit", -33.5, -70.25, -2500), MakeWaypoint("Field", 0.0, 0.0, 570)};
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolIqBasic, 0, std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 0);
  EXPECT_TRUE(rig.StatusSeen("Waypoint 3 sent"));
  EXPECT_TRUE(rig.ProtocolErrors().empty()) << rig.ProtocolErrors().front();
  // The file is read after the job's end, so it shows what the instrument took in, not what the
  // program meant to send.
  const auto text = ReadWholeFile(q.receivedFile);
  ASSERT_TRUE(text.has_value());
  const auto got = sim::ParseGpxWaypoints(*text, q.receivedFile);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "Summit of the lo");
  // The upload line carries minutes to three decimals. Half a step is 0.0005 / 60, about 0.0000083
  // degrees, well inside the tolerance.
  EXPECT_NEAR(got[0].latitude, 46.5, 1e-4);
  EXPECT_NEAR(got[0].longitude, 7.25, 1e-4);
  EXPECT_EQ(got[0].altitude, 10000);
  EXPECT_EQ(got[1].name, "Deep pit");  // a ";" would have split the line
  EXPECT_NEAR(got[1].latitude, -33.5, 1e-4);
  EXPECT_NEAR(got[1].longitude, -70.25, 1e-4);
  EXPECT_EQ(got[1].altitude, -2000);
  EXPECT_EQ(got[2].name, "Field");
  EXPECT_TRUE(rig.Requested("ACT_32_00"));
}

TEST(IqBasicWaypoints, RefusedUploadsAreCountedWithTheFirstAnswer) {
  sim::IqBasicInstrument q;
  // The simulator gives this text as its answer to the upload. The job then fails with the number
  // accepted, the number in the list and the first answer quoted.
  q.uploadAnswer = "Memory full";
  IqRig rig(q);
  WaypointList list = {MakeWaypoint("A", 1, 1, 1), MakeWaypoint("B", 2, 2, 2)};
  ASSERT_EQ(StartWaypointUpload(rig.state, list, kProtocolIqBasic, 0, std::nullopt), 0);
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.Errors(), "Waypoint upload response error: 0 of 2 waypoints ok. First error was \"Memory full\"");
  EXPECT_EQ(rig.state.LastJobFailed.load(), 1);
}

}  // namespace
}  // namespace kx::iqbasic_test
