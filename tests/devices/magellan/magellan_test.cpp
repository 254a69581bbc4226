// The Magellan routines end to end against the demo receiver: a real
// flight fix by fix, the model refusals, waypoints both ways, the identity
// read of competition mode, and each fault of the wire with its coded
// message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <unistd.h>

#include "devices/magellan/magellan_test_support.h"
#include "sim/garmin_records.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

using magellan_test::Outcome;
using magellan_test::Receiver;

// A unit with default settings and one full flight; tests shorten the flight or change the product
// afterwards.
sim::MagellanUnit WithFlight() {
  sim::MagellanUnit unit;
  const std::string path = magellan_test::TestFlightPath();
  unit.tracks.push_back(sim::ReadIgcTrack(magellan_test::ReadFile(path), path, "TRACK"));
  return unit;
}

// The bytes of the first track sentence, CR LF included.
std::size_t FirstTrackSentenceSize(const sim::MagellanUnit& unit) {
  // The simulator's sentences are bare bodies. The 6 adds $, *, two checksum digits, CR and LF,
  // and the fault positions below are counted from this size.
  return sim::MagellanTrackSentences(unit).front().size() + 6;
}

TEST(MagellanReceiver, ARealFlightComesDownFixByFix) {
  // The expected points come from the program's own IGC reader, whereas the receiver was loaded
  // through the simulator's reader, so an error in either one shows up as a difference.
  const std::vector<TrackPoint> igc = ReadIgcTrack(magellan_test::ReadFile(magellan_test::TestFlightPath())).points;
  ASSERT_EQ(igc.size(), 4514u);
  Receiver r(WithFlight());
  const Outcome out = r.Run(kReadTrack);
  ASSERT_EQ(out.result, 0) << r.rig->Errors();
  EXPECT_EQ(r.rig->Errors(), "");
  ASSERT_EQ(out.points.size(), igc.size());
  for (std::size_t i = 0; i < igc.size(); ++i) {
    ASSERT_EQ(out.points[i].time, igc[i].time) << i;
    // One thousandth of a minute is about 199 of these units, so a tolerance of 2 allows for
    // conversion rounding but not for a wrong last digit.
    ASSERT_LE(std::abs(out.points[i].latitude - igc[i].latitude), 2) << i;
    ASSERT_LE(std::abs(out.points[i].longitude - igc[i].longitude), 2) << i;
    ASSERT_EQ(out.points[i].altitude, igc[i].altitude) << i;
    ASSERT_EQ(out.points[i].pressureAltitude, 0);
    // Only the first fix may open a track; a start flag further on would split the flight.
    ASSERT_EQ(out.points[i].flags & kTrackPointStart, i == 0 ? kTrackPointStart : 0u) << i;
  }
  EXPECT_EQ(out.model, "Magellan");
  EXPECT_EQ(out.identity, "Magellan: 24");
  EXPECT_EQ(out.description, "Demo Magellan, SW 3.14");
  EXPECT_EQ(out.sourceKind, kSourceMagellan);
  // A running count and the final total must both have been shown.
  EXPECT_TRUE(r.rig->StatusSeen("4510 points received"));
  EXPECT_TRUE(r.rig->StatusSeen("4514 points received"));
  // The end command closed the transfer: no stop was needed.
  EXPECT_FALSE(r.Requested("PMGNCMD,STOP"));
  // The text after << is evaluated only when the expectation fails, so front() isn't called on an
  // empty list.
  EXPECT_TRUE(r.simulator->ProtocolErrors().empty()) << r.simulator->ProtocolErrors().front();
}

TEST(MagellanReceiver, SoftwareWithoutTimeOrDateInItsTrackLogIsRefused) {
  struct Case {
    int product;
    const char* version;
    const char* error;
  };
  // Product 24 is accepted from 3.14 and product 30 at 2.01 but not at 2.00; product 19 passes
  // even at 1.00. The version is compared after rounding to hundredths, which is why 3.135 gets
  // through.
  const Case cases[] = {
      {24, "3.10", "Read GPS track log: E200 Model does not support time in track log"},
      {24, "3.14", ""},
      {24, "3.135", ""},  // 3.14 once rounded
      {30, "2.00", "Read GPS track log: E200 Model does not support date in track log"},
      {30, "2.01", ""},
      {19, "1.00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " " + c.version);
    sim::MagellanUnit unit = WithFlight();
    unit.tracks[0].fixes.resize(25);
    unit.product = c.product;
    unit.version = c.version;
    Receiver r(unit);
    const Outcome out = r.Run(kReadTrack);
    EXPECT_EQ(r.rig->Errors(), c.error);
    EXPECT_EQ(out.result, *c.error ? -1 : 0);
    EXPECT_EQ(out.points.size(), *c.error ? 0u : 25u);
    // The refusal has to come between the version reply and the track request, so a refused model
    // is never asked for its log.
    EXPECT_EQ(r.Requested("PMGNCMD,TRACK,2"), !*c.error);
  }
}

// With no points the result is -1 but no error is raised; the status line with its count of 0 is
// the only sign to the user.
TEST(MagellanReceiver, AnEmptyTrackLogFailsWithoutAMessage) {
  Receiver r(sim::MagellanUnit{});
  const Outcome out = r.Run(kReadTrack);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(r.rig->ErrorCount(), 0) << r.rig->Errors();
  EXPECT_TRUE(r.rig->StatusSeen("0 points received"));
}

TEST(MagellanReceiver, WaypointsComeDownAsTheReceiverHoldsThem) {
  sim::MagellanUnit unit;
  unit.waypoints = {
      {"LAUNCH", "Launch above", 46.557722, 7.902517, 1580},
      {"syd", "Sydney, harbour", -33.5, 151.208333, 57},
      {"LZ", "Landing", -33.634950, -70.867233, 0},
  };
  // The receiver keeps what a sentence can carry; a comma in the comment
  // ends it there.
  unit.waypoints[1].name = "Sydney harbour";
  Receiver r(unit);
  const Outcome out = r.Run(kReadWaypoints);
  ASSERT_EQ(out.result, 0) << r.rig->Errors();
  ASSERT_EQ(out.waypoints.size(), 3u);
  const char* ids[] = {"LAUNCH", "SYD", "LZ"};
  const char* comments[] = {"Launch above", "Sydney harbour", "Landing"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Waypoint& w = out.waypoints[i];
    EXPECT_EQ(w.Identifier(), ids[i]);
    EXPECT_EQ(w.Comment(), comments[i]);
    EXPECT_EQ(w.altitude, unit.waypoints[i].altitude);
    // A sentence carries thousandths of a minute, about 1.7e-5 degrees. Rounding is off by at most
    // half of that, about 8.3e-6, which just fits the tolerance.
    EXPECT_NEAR(w.latitude * 180.0 / 2147483648.0, unit.waypoints[i].latitude, 1e-5);
    EXPECT_NEAR(w.longitude * 180.0 / 2147483648.0, unit.waypoints[i].longitude, 1e-5);
    EXPECT_EQ(w.type, kWaypointPoint);
    // The sentences have no time field, so one time is shared by the whole list.
    EXPECT_EQ(w.time, out.waypoints[0].time) << "the download time";
  }
  EXPECT_TRUE(r.rig->StatusSeen("3 waypoints received"));
}

TEST(MagellanReceiver, UploadedWaypointsArriveIntactAndAreWrittenToTheReceivedFile) {
  // Named for this process: test runs of other builds may share the folder.
  const std::string received =
      (std::filesystem::temp_directory_path() / ("kx-magellan-received-" + std::to_string(::getpid()) + ".gpx"))
          .string();
  // A file left by an earlier run could satisfy the wait below before the unit has written
  // anything.
  std::filesystem::remove(received);
  sim::MagellanUnit unit;
  unit.receivedPath = received;
  Receiver r(unit);
  WaypointList upload(3);
  const auto semi = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 2147483648.0 / 180.0)); };
  upload[0].latitude = semi(-33.5);
  upload[0].longitude = semi(151.208333333);
  upload[0].altitude = 57;
  upload[0].SetIdentifier("SYD");
  upload[0].SetComment("Sydney harbour");
  upload[1].latitude = semi(46.557722);
  upload[1].longitude = semi(-7.902517);
  upload[1].altitude = -12;  // sent as 0
  upload[1].SetIdentifier("LAUNCH");
  // The comma and the star each turn into a blank on the way out, so the comma and the blank after
  // it arrive as two blanks.
  upload[1].SetComment("Launch, west*side");
  // Sets nothing but the identifier, to show the sentence of an otherwise default waypoint: zero
  // position as north and east, altitude 0000, and the comma before the comment kept though the
  // comment is empty.
  upload[2].SetIdentifier("ZERO");
  const Outcome out = r.Run(kWriteWaypoints, upload);
  ASSERT_EQ(out.result, 0) << r.rig->Errors();
  EXPECT_TRUE(r.Requested("PMGNWPL,3330.000,S,15112.500,E,0057,M,SYD,Sydney harbour"));
  EXPECT_TRUE(r.Requested("PMGNWPL,0000.000,N,00000.000,E,0000,M,ZERO,"));
  // The end command is the job's last word: the unit may still be reading it.
  EXPECT_TRUE(device_test::WaitFor([&] { return r.Requested("PMGNCMD,END"); }, std::chrono::seconds(5)));
  EXPECT_TRUE(r.rig->StatusSeen("Waypoint 3 sent"));
  EXPECT_TRUE(r.rig->StatusSeen("3 waypoints sent"));
  // The unit writes its file once it has taken the end command.
  std::vector<sim::SimWaypoint> got;
  EXPECT_TRUE(device_test::WaitFor(
      [&] {
        // Reads the file again on each try, because it may not exist yet or may be only partly
        // written; three waypoints mark it as complete.
        got = sim::ParseGpxWaypoints(magellan_test::ReadFile(received), received);
        return got.size() == 3u;
      },
      std::chrono::seconds(5)));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, "SYD");
  EXPECT_EQ(got[0].name, "Sydney harbour");
  EXPECT_NEAR(got[0].latitude, -33.5, 1e-5);
  EXPECT_NEAR(got[0].longitude, 151.208333, 1e-5);
  EXPECT_EQ(got[0].altitude, 57);
  // Its separators would have moved the fields after it.
  EXPECT_EQ(got[1].name, "Launch  west side");
  EXPECT_NEAR(got[1].longitude, -7.902517, 1e-5);
  EXPECT_EQ(got[1].altitude, 0);
  EXPECT_EQ(got[2].id, "ZERO");
  EXPECT_TRUE(r.simulator->ProtocolErrors().empty()) << r.simulator->ProtocolErrors().front();
  std::filesystem::remove(received);
}

TEST(MagellanReceiver, CompetitionModeReadsThePilotsIdentityBeforeTheTrack) {
  sim::MagellanUnit unit = WithFlight();
  unit.tracks[0].fixes.resize(30);
  unit.compId = 4711;
  Receiver r(unit);
  // The last argument turns competition mode on for this run.
  const Outcome out = r.Run(kReadTrack, {}, true);
  ASSERT_EQ(out.result, 0) << r.rig->Errors();
  EXPECT_EQ(out.competitionId, 4711);
  // Here -1 means that no such number was found. Outcome starts at -2, so the check also proves
  // that the completion filled the field.
  EXPECT_EQ(out.civlId, -1);
  EXPECT_EQ(out.points.size(), 30u);
  EXPECT_TRUE(out.waypoints.empty()) << "identification keeps no list";
}

// --- the wire's faults ---

struct Fault {
  const char* name;
  int accessType;
  sim::WireConfig wire;
  const char* error;   // "" for none
  int result;
};

TEST(MagellanReceiver, EachFaultOfTheLineGivesItsCodedMessage) {
  const sim::MagellanUnit unit = WithFlight();
  const std::uint64_t first = FirstTrackSentenceSize(unit);  // '$' is byte 1, '*' byte first - 4
  using P = sim::OutputPosition;
  // Positions count bytes of track output alone, so the length of the version reply doesn't shift
  // them.
  const auto at = [](std::uint64_t n) { return P{P::kTrack, n}; };
  std::vector<Fault> faults;
  {
    sim::WireConfig w;
    // Sentence numbers, unlike the positions above, include the version reply, so 5 is the fourth
    // track sentence.
    w.badChecksumSentences = {5};  // the version reply is the first
    faults.push_back({"bad checksum", kReadTrack, w, "Read GPS track log: E206 Format error 3", -1});
  }
  {
    sim::WireConfig w;
    // The value -1 removes the byte instead of replacing it. With sentences of equal length this
    // is byte 12 of the fourth one, a latitude digit, and its loss changes the sum, so the fault
    // shows as a checksum error.
    w.byteFaults = {{at(first * 3 + 12), -1}};
    faults.push_back({"dropped byte", kReadTrack, w, "Read GPS track log: E206 Format error 3", -1});
  }
  {
    sim::WireConfig w;
    // The first checksum digit. Counting back from the LF at byte first, the CR is at first - 1,
    // the digits at first - 2 and first - 3. The format error number is the framer's own code.
    w.byteFaults = {{at(first - 3), 'G'}};
    faults.push_back({"checksum digit", kReadTrack, w, "Read GPS track log: E206 Format error 2", -1});
  }
  {
    sim::WireConfig w;
    w.byteFaults = {{at(first - 1), 'X'}};
    faults.push_back({"no CR", kReadTrack, w, "Read GPS track log: E206 Format error 3", -1});
  }
  {
    sim::WireConfig w;
    w.byteFaults = {{at(first), 'X'}};
    faults.push_back({"no LF", kReadTrack, w, "Read GPS track log: E206 Format error 4", -1});
  }
  {
    sim::WireConfig w;
    // A line that drops is an error even after a hundred good sentences, while mere silence,
    // tested at the end, counts as a success.
    w.hangUpAfter = at(first * 100);
    faults.push_back({"hang-up", kReadTrack, w, "Read GPS track log: E204 COM port read error", -1});
  }
  {
    sim::WireConfig w;
    // Noise ahead of the reply and one bad reply must cost no more than a retry: no message
    // appears and the whole flight still arrives.
    w.garbageBytes = 40;
    w.badChecksumSentences = {1};  // the first version reply: a lost attempt
    faults.push_back({"noise and a bad reply", kReadTrack, w, "", 0});
  }
  {
    sim::WireConfig w;
    // The version reply comes first here too, so this spoils the second waypoint. The waypoint job
    // reports under the same caption as the track job but with E3 numbers.
    w.badChecksumSentences = {3};
    faults.push_back({"bad waypoint checksum", kReadWaypoints, w, "Read GPS track log: E305 Format error 3", -1});
  }
  {
    sim::WireConfig w;
    // Counted over all output, since this job asks for no track.
    w.hangUpAfter = P{P::kAll, 120};
    faults.push_back({"waypoint hang-up", kReadWaypoints, w, "Read GPS track log: E303 COM port read error", -1});
  }
  // One unit serves both kinds of job, so each row of the table needs to name only its access
  // type.
  sim::MagellanUnit withWaypoints = unit;
  withWaypoints.waypoints = {{"LAUNCH", "Launch", 46.557722, 7.902517, 1580},
                             {"TOP", "Summit", 46.577350, 7.944683, 2340},
                             {"LZ", "Landing field", 46.634950, 7.867233, 570}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Receiver r(withWaypoints, f.wire);
    const Outcome out = r.Run(f.accessType);
    EXPECT_EQ(r.rig->Errors(), f.error);
    EXPECT_EQ(out.result, f.result);
    if (f.result == 0) EXPECT_EQ(out.points.size(), 4514u);
    // One fault must give one message, not a second from a later stage of the job.
    if (f.result != 0) EXPECT_EQ(r.rig->ErrorCount(), 1);
  }
}

// Silence after complete sentences ends the transfer as a success with the 50 points received; the
// sentence cut off by the stall adds none. Since no end command came, the job has to send the stop
// itself.
TEST(MagellanReceiver, AStallInTheTrackLogStopsTheTransferWithWhatCame) {
  const sim::MagellanUnit unit = WithFlight();
  sim::WireConfig w;
  // Two seconds of wall time are ten of the job's.
  w.stalls = {{sim::OutputPosition{sim::OutputPosition::kTrack, FirstTrackSentenceSize(unit) * 50 + 1}, 2.0}};
  Receiver r(unit, w);
  const Outcome out = r.Run(kReadTrack);
  EXPECT_EQ(out.result, 0) << r.rig->Errors();
  EXPECT_EQ(r.rig->Errors(), "");
  EXPECT_EQ(out.points.size(), 50u);
  EXPECT_TRUE(r.rig->StatusSeen("50 points received"));
  // The simulator may take the stop only after its stall is over, so the request is waited for.
  EXPECT_TRUE(device_test::WaitFor([&] { return r.Requested("PMGNCMD,STOP"); }));
}

}  // namespace
}  // namespace kx
