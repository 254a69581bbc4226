// The Garmin serial routines against a unit played by the test: the packet
// layer, the product and capability step, the track and waypoint
// downloads, their coded messages and the abort command after a failed
// step, and the identity read of competition mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "access/job_clock.h"
#include "access/notify_sink.h"
#include "devices/device_test_support.h"
#include "devices/garmin/garmin_link.h"
#include "devices/garmin/garmin_records.h"
#include "devices/garmin/garmin_test_support.h"
#include "waypoints/waypoint.h"

namespace kx {
namespace {

using namespace garmin_test;
using device_test::DeviceRig;
using device_test::WaitFor;

// Keeps the notifications of a job for the test. Both methods take the mutex, since a job may send
// while the test's thread is looking.
class Notes final : public NotifySink {
 public:
  void Send(std::string_view text) override {
    std::lock_guard lock(mutex);
    texts.emplace_back(text);
  }
  bool Has(const std::string& t) {
    std::lock_guard lock(mutex);
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

// The order carries meaning: a D entry belongs to the A entry before it. A100 with D108 gives the
// waypoints; under A301 the first D, 310, is the track header and the second, 301, the track
// point.
const std::vector<Capability> kD301Unit = {{'P', 0},   {'L', 1},   {'A', 10},  {'A', 100}, {'D', 108},
                                           {'A', 201}, {'D', 202}, {'D', 108}, {'D', 210}, {'A', 301},
                                           {'D', 310}, {'D', 301}, {'A', 500}, {'D', 501}};

// What a finished job left, taken by its completion.
struct Outcome {
  int result = 0;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  // Starts at a value other than -1, which a job reports when it found no identity, so a result
  // that was never filled in can be told apart.
  int competitionId = -2;
  std::string identity;
};

// Runs whole jobs against a scripted unit. A test fills in unit->script, calls Run with an access
// type, and then compares the outcome, the rig's messages and the packets the unit logged.
class GarminJob : public testing::Test {
 protected:
  GarminJob() {
    // The lambda holds its own copy of the pointer as it is now. A test that puts a new UnitLog in
    // unit must set the factory again, or jobs would go on talking to the old script.
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    rig.state.jobs.SetNotifySink(notes);
    unit->script.capabilities = kD301Unit;
  }

  // Starts one job and blocks until its completion has run, so a test reads the outcome as if the
  // call were synchronous. The callback writes to locals of this function by reference, which is
  // why the wait comes before the return.
  Outcome Run(int accessType, WaypointList waypoints = {}) {
    std::atomic<bool> done{false};
    Outcome out;
    JobRequest r;
    r.accessType = accessType;
    r.waypoints = std::move(waypoints);
    r.protocolId = kProtocolGarminSerial;
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points;
      out.waypoints = job.waypoints;
      out.competitionId = job.competitionIdFound;
      out.identity = job.DeviceIdentity;
      // The busy flag is cleared before done is set, so a test that starts its next job right
      // after Run does not find it still set. Setting done last also makes the copied results
      // visible to the waiting thread.
      ClearBusyFlag(job);
      done = true;
    };
    EXPECT_EQ(StartAccessJob(rig.state, std::move(r)), 0);
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(rig.WaitForEnd());
    return out;
  }

  // Packet 10 carries a command, and command 0 tells the unit to abort the transfer.
  bool AbortCommandSent() { return unit->Received(10, 0); }
  std::string LastStatus() const {
    const auto h = rig.ui.StatusHistory();
    return h.empty() ? "" : h.back();
  }
  // For status lines whose tail a test does not fix, such as "Track position 5 of 7 (". Searching
  // backwards from position 0 can match only at the start of the string.
  bool StatusStartsWith(const std::string& prefix) const {
    for (const std::string& s : rig.ui.StatusHistory()) {
      if (s.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::shared_ptr<UnitLog> unit = std::make_shared<UnitLog>();
  std::shared_ptr<Notes> notes = std::make_shared<Notes>();
  DeviceRig rig{"/dev/garmin-test", 100};
};

// --- the packet layer ---

TEST(GarminPackets, DleIsStuffedInSizeDataAndChecksumAndCountedOnce) {
  // Sixteen data bytes make the size byte itself 0x10, the DLE value, so the size needs stuffing
  // as well as the two data bytes set here. The frame comes to 25 bytes: DLE and id, 2 for the
  // size, 16 + 2 for the data, the checksum, then DLE and ETX.
  Bytes data(16, 0);
  data[3] = 0x10;
  data[15] = 0x10;
  const std::string frame = GarminFrame(34, 16, data.data());
  // The frame built by the program is compared with the one from the test helper.
  EXPECT_EQ(frame, Frame({34, data}));
  // Size 16 and the two data bytes are doubled.
  EXPECT_EQ(frame.size(), 1u + 1 + 2 + 16 + 2 + 1 + 2);
  GarminPacketParser parser;
  int completed = 0;
  // Feed returns true for the byte that completes a packet, so the sum counts completed packets.
  for (char c : frame) completed += parser.Feed(static_cast<std::uint8_t>(c));
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(parser.Packet().size, 16);
  EXPECT_EQ(parser.Packet().data[3], 0x10);
  EXPECT_EQ(parser.Packet().data[15], 0x10);
}

TEST(GarminPackets, BrokenFramesAreDroppedAndTheParserWaitsForTheNextDle) {
  const std::string good = Frame({35, {1, 2, 3}});
  std::string badSum = good;
  // The last three bytes of a frame are the checksum, DLE and ETX, so size() - 3 is the checksum:
  // index 6 of the 9 bytes here.
  badSum[good.size() - 3] ^= 1;
  std::string badStuffing = Frame({35, {0x10, 2}});
  // The data byte 0x10 stands doubled at 3 and 4, after DLE, id and size. Removing one leaves a
  // DLE followed by 2, which is neither a second DLE nor ETX.
  badStuffing.erase(4, 1);  // a lone DLE followed by a data byte
  std::string noEtx = good;
  noEtx.back() = 0x04;
  for (const std::string& broken : {badSum, badStuffing, noEtx}) {
    GarminPacketParser parser;
    int completed = 0;
    // Each broken frame is followed directly by a good one. A count of 1 shows both that the
    // broken one was dropped and that the parser found its place again without losing the next
    // packet.
    for (char c : broken + good) completed += parser.Feed(static_cast<std::uint8_t>(c));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(parser.Packet().id, 35);
    EXPECT_EQ(parser.Packet().size, 3);
  }
}

TEST(GarminPackets, AReadReturnsTheNextGoodPacketOfAChunkAndKeepsTheRestForTheNextRead) {
  auto log = std::make_shared<access_test::FakeLink::Log>();
  std::string bad = Frame({34, {9, 9}});
  bad[bad.size() - 3] ^= 0x55;
  // One chunk holds three frames, the first with a bad checksum; after it the port reports a
  // failure. The first read must skip the bad frame and stop at packet 35, leaving packet 12
  // unread.
  log->chunks = {bad + Frame({35, {1}}) + Frame({12, {6, 0}}), "<fail>"};
  AccessJob job;
  job.port = std::make_unique<access_test::FakeLink>(log);
  job.port->Open("x");
  job.clock = std::make_shared<ScaledJobClock>(100);
  ASSERT_EQ(ReadGarminPacket(job, std::chrono::milliseconds(5000)), 0);
  EXPECT_EQ(LastGarminPacket(job).id, 35);
  // Packet 12 arrived in the same chunk as packet 35, so this read succeeds only if the leftover
  // bytes were kept in the job.
  ASSERT_EQ(ReadGarminPacket(job, std::chrono::milliseconds(5000)), 0);
  EXPECT_EQ(LastGarminPacket(job).id, 12);
  // The two failures have different results, on which the job messages depend: -2 is a port error,
  // -1 a time-out.
  EXPECT_EQ(ReadGarminPacket(job, std::chrono::milliseconds(5000)), -2);
  EXPECT_EQ(ReadGarminPacket(job, std::chrono::milliseconds(300)), -1);
}

// --- the product and capability step ---

TEST_F(GarminJob, ProductDataGivesTheDeviceTextsAndTheProductLine) {
  unit->script.productText = "GPSMAP 60CSx Software Version 4.20 with a long tail of text";
  unit->script.ackProductRequest = true;
  const Outcome out = Run(kReadWaypoints);
  EXPECT_EQ(out.result, 0) << rig.Errors();
  // The identity is cut to 50 characters: 8 for "Garmin: " and the first 42 of the 59 in the
  // product text. The product line on the display keeps all 59.
  EXPECT_EQ(out.identity, std::string("Garmin: " + unit->script.productText).substr(0, 50));
  EXPECT_EQ(rig.ui.Product(), unit->script.productText);
  EXPECT_TRUE(rig.StatusSeen("Product data read"));
  // The protocol array is acknowledged.
  EXPECT_EQ(unit->CountOf(6) >= 2, true);
  // The size test comes first because front() on an empty vector is undefined.
  EXPECT_TRUE(unit->lines.size() >= 1 && unit->lines.front() == std::make_pair(9600, false));
}

TEST_F(GarminJob, ASilentUnitIsAskedHalfTheAttemptsThenNoValidResponse) {
  unit->script.silent = true;
  const Outcome out = Run(kReadTrack);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(rig.Errors(), "Get GPS product data: No valid response from GPS");
  // Packet 254 is the product request. Fifteen of them match the status texts, which count down
  // from 15 to 1, one for each attempt.
  EXPECT_EQ(unit->CountOf(254), 15);
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (15)"));
  EXPECT_TRUE(rig.StatusSeen("Requesting product info (1)"));
}

TEST_F(GarminJob, UnitsWithoutAProtocolArrayTakeTheTableRowOfTheirVersion) {
  // Product 29 from 4.00 on sends D102 (airfield by symbol), before it D101
  // (never an airfield).
  Bytes d102;
  // The fields before the symbol take 6 + 4 + 4 + 4 + 40 + 4 = 62 bytes, so the last two bytes
  // make a record of 64.
  PutText(d102, "AIRFLD", 6);
  PutU32(d102, 1000);
  PutU32(d102, 2000);
  PutU32(d102, 0);
  PutText(d102, "FIELD", 40);
  PutU32(d102, 0);
  PutU16(d102, 0x4000);  // symbol at 62
  struct Case {
    std::uint16_t software;
    std::int32_t type;
  } cases[] = {{400, kWaypointAirfield}, {399, kWaypointPoint}};
  // Versions 400 and 399 lie on either side of the table's limit. The same bytes go out in both
  // cases, so only the chosen row can change the waypoint's type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software);
    unit = std::make_shared<UnitLog>();
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    // An empty optional makes the unit send no protocol array, which forces the lookup by product
    // id and software version.
    unit->script.capabilities.reset();
    unit->script.productId = 29;
    unit->script.software = c.software;
    unit->script.waypointRecords = {{35, d102}};
    const Outcome out = Run(kReadWaypoints);
    ASSERT_EQ(out.result, 0) << rig.Errors();
    ASSERT_EQ(out.waypoints.size(), 1u);
    EXPECT_EQ(out.waypoints[0].type, c.type);
    EXPECT_EQ(out.waypoints[0].Identifier(), "AIRFLD");
  }
}

TEST_F(GarminJob, AProductWithoutTrackProtocolPassesTheStepAndTheTrackFailsWithE212) {
  unit->script.capabilities.reset();
  // Product 7 is known to the table, unlike product 2 in the next test, so the product step
  // succeeds. Its row names no track protocol, and the job fails only when the track is to be
  // read.
  unit->script.productId = 7;
  const Outcome out = Run(kReadTrack);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(rig.Errors(), "Read GPS track log: E212 No track log protocol defined");
  EXPECT_TRUE(AbortCommandSent());
}

TEST_F(GarminJob, CapabilityFailuresGiveTheirMessages) {
  // Each list holds the entries needed to get past the earlier checks and then one that must be
  // refused. For instance, L1 and A10 are accepted before D105 under A100 gives E183.
  struct Case {
    std::optional<std::vector<Capability>> caps;
    std::uint16_t product;
    const char* error;
  } cases[] = {
      {std::nullopt, 2, "Requesting GPS product data: GPS product ID not supported"},
      {std::vector<Capability>{{'L', 1}, {'X', 3}}, 118, "Requesting GPS product data: Bad protocol tag character"},
      {std::vector<Capability>{{'L', 2}, {'A', 10}}, 118, "Read GPS product data: E180 Unsupported link protocol"},
      {std::vector<Capability>{{'L', 1}, {'A', 11}}, 118,
       "Read GPS product data: E181 Unsupported device command protocol"},
      {std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 100}, {'D', 105}}, 118,
       "Read GPS product data: E183 Unsupported waypoint data type"},
      {std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 301}, {'D', 310}, {'D', 305}}, 118,
       "Read GPS product data: E185 Unsupported track log data type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    rig.ui.ClearRecords();
    unit = std::make_shared<UnitLog>();
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    unit->script.capabilities = c.caps;
    unit->script.productId = c.product;
    // A track download is used for all cases, so the E183 case also shows that an unsupported
    // waypoint type stops a job that wants no waypoints.
    const Outcome out = Run(kReadTrack);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(rig.Errors(), c.error);
    EXPECT_EQ(unit->CountOf(10), 0) << "nothing was requested yet";
  }
}

// --- the track download ---

TEST_F(GarminJob, TrackDownloadDecodesD301WithItsSegmentsAndReportsProgress) {
  auto& recs = unit->script.trackRecords;
  recs.push_back({99, {1, 0, 'T', 'R', 'K', 0}});  // a header is acknowledged and skipped
  // Three of the six points are special: point 1 has the altitude value for none, point 2 the time
  // value for none, and point 3 begins a new track.
  for (int i = 0; i < 6; ++i) {
    recs.push_back(D301(100000 * i, -200000 * i, i == 2 ? 0xFFFFFFFFu : 1000u + i, i == 1 ? 1.0e25f : 512.34f + i,
                        i == 3));
  }
  const Outcome out = Run(kReadTrack);
  ASSERT_EQ(out.result, 0) << rig.Errors();
  ASSERT_EQ(out.points.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out.points[i].latitude, 100000 * static_cast<int>(i));
    EXPECT_EQ(out.points[i].longitude, -200000 * static_cast<int>(i));
    // Point 0 counts as a start although its own record does not say so; point 3 does because of
    // its flag.
    EXPECT_EQ((out.points[i].flags & kTrackPointStart) != 0, i == 0 || i == 3);
    EXPECT_EQ(out.points[i].time, i == 2 ? 0u : 1000u + i);
    // Altitudes are kept in decimetres, rounded: 512.34 m gives 5123.4, and with 0.5 added and the
    // fraction cut off, 5123.
    EXPECT_EQ(out.points[i].altitude, i == 1 ? 0 : static_cast<int>((512.34f + i) * 10 + 0.5));
    EXPECT_EQ(out.points[i].pressureAltitude, 0);
  }
  EXPECT_TRUE(rig.StatusSeen("Requesting track log download"));
  // The total of 7 is the unit's record count, header included, while the closing status counts
  // the 6 points alone.
  EXPECT_TRUE(StatusStartsWith("Track position 5 of 7 ("));
  EXPECT_TRUE(notes->Has("Progress 5/7"));
  EXPECT_TRUE(StatusStartsWith("6 track positions read ("));
  // At least nine acknowledgements are due in the transfer: one for the record count, seven for
  // the records and one for the transfer complete packet.
  EXPECT_EQ(unit->CountOf(6) >= 9, true);
  EXPECT_FALSE(AbortCommandSent());
}

TEST_F(GarminJob, TrackDownloadFailuresGiveTheirCodeAndSendTheAbortCommand) {
  const auto shortPoint = [] {
    Packet p = D301(1, 2, 3, 4, false);
    // A D301 point takes 21 bytes, so 20 is one too few and the byte with the new-track flag is
    // missing.
    p.data.resize(20);
    return p;
  };
  struct Case {
    const char* error;
    std::function<void(UnitScript&)> setup;
  } cases[] = {
      {"E201 Bad acknowledge packet type or format", [](UnitScript& s) { s.commandAnswer = Packet{6, {27, 0}}; }},
      {"E203 Bad record count packet", [](UnitScript& s) { s.countAnswer = Packet{27, {3}}; }},
      {"E205 Timeout while waiting for log data packet", [](UnitScript& s) { s.silentAfterRecords = 1; }},
      {"E205 COM port error while waiting for log data packet", [](UnitScript& s) { s.hangUpAfterRecords = 1; }},
      {"E206 Packet type/length mismatch", [&](UnitScript& s) { s.trackRecords[1] = shortPoint(); }},
      {"E209 Bad data packet", [](UnitScript& s) { s.trackRecords[1] = Packet{35, Bytes(60, 0)}; }},
      {"E210 Bad transfer complete packet type or format", [](UnitScript& s) { s.completeOverride = Packet{12, {6}}; }},
      {"E211 Timeout while waiting for transfer complete packet", [](UnitScript& s) { s.silentAfterRecords = 3; }},
      {"E208 Packet type/protocol mismatch", [](UnitScript& s) {
         // A300 knows no track headers, so packet 99 between two points does not fit the protocol,
         // whereas under A301 it would be accepted.
         s.capabilities = std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 300}, {'D', 300}};
         s.trackRecords = {D300(1, 2, 3, true), Packet{99, {1, 0, 0}}, D300(1, 2, 3, false)}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    rig.ui.ClearRecords();
    unit = std::make_shared<UnitLog>();
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    unit->script.capabilities = kD301Unit;
    // With three points, silentAfterRecords = 1 stops the unit while records are still due, which
    // gives E205. A value of 3 stops it after the last one, when only the transfer complete packet
    // is missing, which gives E211.
    unit->script.trackRecords = {D301(1, 2, 3, 4, false), D301(5, 6, 7, 8, false), D301(9, 10, 11, 12, false)};
    // The setup runs after the defaults are in place, so each case changes only what it needs to
    // fail.
    c.setup(unit->script);
    const Outcome out = Run(kReadTrack);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(rig.Errors(), std::string("Read GPS track log: ") + c.error);
    // Points received before the failure are not handed on, even when some were good.
    EXPECT_TRUE(out.points.empty());
    // After a port error there is no line left to carry the command, so it is expected only in the
    // other cases.
    if (std::string(c.error).find("COM port") == std::string::npos) {
      EXPECT_TRUE(AbortCommandSent());
    }
  }
}

// --- the waypoint download ---

TEST_F(GarminJob, WaypointDownloadOfD108KeepsTextsWithinThePacket) {
  unit->script.waypointRecords = {
      Variable(108, 1000, -2000, 1.0e25f, 0x4000, std::string("take1 ") + '\0' + "Take-off (N)" + '\0'),
      Variable(108, 3000, 4000, 123.5f, 18, std::string("LONGIDENTIFIER") + '\0' + "c" + '\0'),
      Variable(108, 5000, 6000, -0.5f, 18, "NONUL"),
      Variable(108, 5000, 6000, 25000.0f, 18, std::string("      ") + '\0' + '\0'),
      Variable(108, 0, 0, 0, 0, std::string("A") + '\0' + '\0'),
      Variable(108, 0, 0, 0, 0, std::string("B") + '\0' + '\0'),
  };
  const Outcome out = Run(kReadWaypoints);
  ASSERT_EQ(out.result, 0) << rig.Errors();
  ASSERT_EQ(out.waypoints.size(), 6u);
  const Waypoint& a = out.waypoints[0];
  // Texts come out in capitals and without trailing blanks: "take1 " becomes "TAKE1".
  EXPECT_EQ(a.Identifier(), "TAKE1");
  EXPECT_EQ(a.Comment(), "TAKE-OFF (N)");
  // The value 1.0e25 means that the unit has no altitude, which is stored as 0.
  EXPECT_EQ(a.altitude, 0);
  // The symbol 0x4000 marks an airfield; the next record, with symbol 18, is an ordinary point.
  EXPECT_EQ(a.type, kWaypointAirfield);
  EXPECT_EQ(a.latitude, 1000);
  EXPECT_EQ(a.longitude, -2000);
  // Identifiers keep at most six characters.
  EXPECT_EQ(out.waypoints[1].Identifier(), "LONGID");
  // Waypoint altitudes are whole metres and halves round away from zero: 123.5 gives 124, and -0.5
  // further down gives -1.
  EXPECT_EQ(out.waypoints[1].altitude, 124);
  EXPECT_EQ(out.waypoints[1].type, kWaypointPoint);
  // This record ends without a NUL. The identifier stops at the end of the packet and the comment
  // is empty.
  EXPECT_EQ(out.waypoints[2].Identifier(), "NONUL");
  EXPECT_EQ(out.waypoints[2].Comment(), "");
  EXPECT_EQ(out.waypoints[2].altitude, -1);
  // An identifier of blanks alone is trimmed to a single blank, not to an empty text.
  EXPECT_EQ(out.waypoints[3].Identifier(), " ");
  // An altitude of 25000 m is out of range for a waypoint and is treated as none.
  EXPECT_EQ(out.waypoints[3].altitude, 0);
  // D108 carries no time, so waypoints get the time of the download, converted from the Unix epoch
  // to that of TrackTime. The 30 seconds leave room for a slow machine.
  const auto now = static_cast<TrackTime>(SteadyJobClock().UnixTimeUtc() - kUnixToTrackTime);
  EXPECT_NEAR(static_cast<double>(a.time), static_cast<double>(now), 30);
  EXPECT_TRUE(rig.StatusSeen("Requesting waypoint download"));
  EXPECT_TRUE(rig.StatusSeen("Waypoint 5 of 6 received"));
  EXPECT_TRUE(StatusStartsWith("6 of 6 waypoints read ("));
}

TEST(GarminRecords, VariableTextsNeverReadBeyondTheRecordsSize) {
  // The bytes after the record's size must not become its texts.
  Packet p = Variable(108, 0, 0, 0, 0, "AB");
  // The size is taken before more bytes are added. A decoder that ran past it would find a
  // plausible identifier "ABCD" and the comment "COMMENT", so reading too far shows up as wrong
  // text.
  const std::size_t size = p.data.size();
  for (char c : std::string("CD") + '\0' + "COMMENT" + '\0') p.data.push_back(static_cast<std::uint8_t>(c));
  Waypoint w;
  ASSERT_EQ(DecodeGarminWaypoint(108, p.data.data(), size, 0, w), GarminWaypointDecode::kOk);
  EXPECT_EQ(w.Identifier(), "AB");
  EXPECT_EQ(w.Comment(), "");
  // The identifier's NUL as the last byte: no comment is read past it.
  Packet q = Variable(110, 0, 0, 0, 0, std::string("XY") + '\0', 12345);
  const std::size_t qsize = q.data.size();
  for (char c : std::string("COMMENT") + '\0') q.data.push_back(static_cast<std::uint8_t>(c));
  // The fourth argument is the time for types that carry none. D110 has its own, so the 12345 in
  // the record wins over the 0 passed here.
  ASSERT_EQ(DecodeGarminWaypoint(110, q.data.data(), qsize, 0, w), GarminWaypointDecode::kOk);
  EXPECT_EQ(w.Identifier(), "XY");
  EXPECT_EQ(w.Comment(), "");
  EXPECT_EQ(w.time, 12345u);
}

TEST(GarminRecords, WaypointTypesDecodeTheirFieldsAndRefuseShortOrWrongRecords) {
  Packet d100 = D100("abc   ", 111, 222, "a comment   ");
  Waypoint w;
  // D100 has no time field, and the 77 passed in must come back as the waypoint's time.
  ASSERT_EQ(DecodeGarminWaypoint(100, d100.data.data(), d100.data.size(), 77, w), GarminWaypointDecode::kOk);
  EXPECT_EQ(w.Identifier(), "ABC");
  EXPECT_EQ(w.Comment(), "A COMMENT");
  EXPECT_EQ(w.latitude, 111);
  EXPECT_EQ(w.longitude, 222);
  EXPECT_EQ(w.time, 77u);
  Packet d103 = d100;
  // D103 is the 58 bytes of D100 with two more at the end. Exactly 60 is accepted and 59 refused,
  // just as 57 is refused for D100.
  d103.data.resize(60, 0);
  EXPECT_EQ(DecodeGarminWaypoint(103, d103.data.data(), 60, 0, w), GarminWaypointDecode::kOk);
  EXPECT_EQ(DecodeGarminWaypoint(103, d103.data.data(), 59, 0, w), GarminWaypointDecode::kBadPacket);
  EXPECT_EQ(DecodeGarminWaypoint(100, d100.data.data(), 57, 0, w), GarminWaypointDecode::kBadPacket);
  // The record has a length that is valid for D100, so it is the type 105 that is refused here.
  EXPECT_EQ(DecodeGarminWaypoint(105, d100.data.data(), 58, 0, w), GarminWaypointDecode::kBadPacket);

  Packet d109 = Variable(109, 10, 20, 1500.4f, 0x4000, std::string("ID") + '\0' + "cmt" + '\0');
  ASSERT_EQ(DecodeGarminWaypoint(109, d109.data.data(), d109.data.size(), 0, w), GarminWaypointDecode::kOk);
  EXPECT_EQ(w.Identifier(), "ID");
  EXPECT_EQ(w.Comment(), "CMT");
  EXPECT_EQ(w.altitude, 1500);
  EXPECT_EQ(w.type, kWaypointAirfield);
  // 0x60 is the value D108 has in this byte; in a D109 record it is wrong. The size is still
  // right, so the result is kBadContent rather than kBadPacket, which a download reports as E309
  // instead of E306.
  d109.data[3] = 0x60;
  EXPECT_EQ(DecodeGarminWaypoint(109, d109.data.data(), d109.data.size(), 0, w), GarminWaypointDecode::kBadContent);
  Packet d110 = Variable(110, 0, 0, 0, 0, std::string("ID") + '\0' + '\0');
  d110.data[0] = 0;
  EXPECT_EQ(DecodeGarminWaypoint(110, d110.data.data(), d110.data.size(), 0, w), GarminWaypointDecode::kBadContent);
}

TEST(GarminRecords, TrackPointTypesTakeTheirFieldsAndMinimumSizes) {
  Packet d300 = D300(5, 6, 7, true);
  TrackPoint p;
  // Latitude, longitude and time take 12 bytes and the new-track flag one more, so 13 is the
  // smallest size and 12 is refused.
  ASSERT_TRUE(DecodeGarminTrackPoint(300, d300.data.data(), 13, p));
  EXPECT_EQ(p.flags & kTrackPointStart, kTrackPointStart);
  EXPECT_FALSE(DecodeGarminTrackPoint(300, d300.data.data(), 12, p));
  Packet d303 = D301(1, 2, 0x7FFFFFFF, 100.04f, true);
  // Cutting the record to 17 bytes removes the new-track flag that the helper put at its end,
  // since a D303 point has none.
  d303.data.resize(17);
  ASSERT_TRUE(DecodeGarminTrackPoint(303, d303.data.data(), 17, p));
  // 100.04 m is 1000.4 decimetres, which rounds to 1000. The time 0x7FFFFFFF means no time and
  // becomes 0.
  EXPECT_EQ(p.altitude, 1000);
  EXPECT_EQ(p.time, 0u);
  // The same TrackPoint had the start flag after the D300 decode, so this also shows that an old
  // flag does not survive a new one.
  EXPECT_EQ(p.flags & kTrackPointStart, 0u);
  EXPECT_FALSE(DecodeGarminTrackPoint(304, d303.data.data(), 22, p));
  Packet d302 = D301(1, 2, 3, 4, false);
  d302.data.resize(25, 0);
  // In D302 the flag follows 24 bytes of other fields, so it is the last byte of the 25.
  d302.data[24] = 1;
  ASSERT_TRUE(DecodeGarminTrackPoint(302, d302.data.data(), 25, p));
  EXPECT_EQ(p.flags & kTrackPointStart, kTrackPointStart);
  EXPECT_FALSE(DecodeGarminTrackPoint(305, d302.data.data(), 25, p));
}

// The altitude float comes from the unit as it is: the value for none, and
// any other no altitude can be, are no altitude (the fuzzer's -1.7e10 once
// overflowed the decimetres). Below the sea the decimetres round as above.
TEST(GarminRecords, AltitudesBeyondAnyAltitudeAreNone) {
  const struct {
    float metres;
    std::int32_t decimetres;
  } cases[] = {{1.0e25f, 0}, {-1.73389e10f, 0}, {2.2e8f, 0}, {-3.0e38f, 0}, {std::nanf(""), 0},
               {8848.0f, 88480}, {-420.0f, -4200}, {-0.26f, -3}, {0.26f, 3}};
  for (const auto& c : cases) {
    Packet d301 = D301(1, 2, 3, c.metres, false);
    TrackPoint p;
    // An altitude that cannot be used does not cost the point: the decode still succeeds, with
    // altitude 0. For 2.2e8 m the decimetres would be 2.2e9, beyond the 2147483647 of an int32. At
    // -0.26 m, adding 0.5 to -2.6 and cutting off the fraction would give -2, not the -3 expected
    // here.
    ASSERT_TRUE(DecodeGarminTrackPoint(301, d301.data.data(), d301.data.size(), p)) << c.metres;
    EXPECT_EQ(p.altitude, c.decimetres) << c.metres;
  }
}

TEST_F(GarminJob, ProtocolArrayWithD108ThenD109UsesD109) {
  unit->script.capabilities = std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'D', 109}};
  // The fixed part of D109 is four bytes longer than that of D108, so reading this record as D108
  // would look for the identifier in the wrong place.
  unit->script.waypointRecords = {Variable(109, 0, 0, 0, 0, std::string("WPT109") + '\0' + '\0')};
  const Outcome out = Run(kReadWaypoints);
  ASSERT_EQ(out.result, 0) << rig.Errors();
  ASSERT_EQ(out.waypoints.size(), 1u);
  EXPECT_EQ(out.waypoints[0].Identifier(), "WPT109");
}

TEST_F(GarminJob, WaypointDownloadFailuresGiveTheirCodeAndSendTheAbortCommand) {
  struct Case {
    const char* error;
    std::function<void(UnitScript&)> setup;
  } cases[] = {
      {"E310 No waypoint log protocol defined",
       [](UnitScript& s) { s.capabilities = std::vector<Capability>{{'L', 1}, {'A', 10}}; }},
      {"E301 Bad acknowledge packet type or format", [](UnitScript& s) { s.commandAnswer = Packet{6, {10, 1}}; }},
      {"E305 Timeout while waiting for wpt. data packet", [](UnitScript& s) { s.silentAfterRecords = 0; }},
      {"E305 COM port error while waiting for wpt. data packet", [](UnitScript& s) { s.hangUpAfterRecords = 0; }},
      {"E306 Bad waypoint data packet", [](UnitScript& s) { s.waypointRecords[0].id = 34; }},
      {"E306 Bad waypoint data packet", [](UnitScript& s) { s.waypointRecords[0].data.resize(47); }},
      {"E309 Bad waypoint data packet", [](UnitScript& s) {
         // D110 is chosen because its content is checked: the record has a valid size, but its
         // byte 3 holds a value that D110 does not accept.
         s.capabilities = std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 100}, {'D', 110}};
         s.waypointRecords[0] = Variable(110, 0, 0, 0, 0, std::string("A") + '\0' + '\0');
         s.waypointRecords[0].data[3] = 0x70; }},
      {"E307 Bad transfer complete packet type or format", [](UnitScript& s) { s.completeOverride = Packet{27, {7, 0}}; }},
      {"E308 Timeout while waiting for transfer complete packet", [](UnitScript& s) { s.silentAfterRecords = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    rig.ui.ClearRecords();
    unit = std::make_shared<UnitLog>();
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    unit->script.capabilities = kD301Unit;
    // With a single record, silentAfterRecords = 0 stops the unit before it (E305) and 1 after it
    // (E308). The case that cuts the record to 47 bytes leaves it one short of the 48 of D108's
    // fixed part.
    unit->script.waypointRecords = {Variable(108, 0, 0, 0, 0, std::string("A") + '\0' + '\0')};
    c.setup(unit->script);
    const Outcome out = Run(kReadWaypoints);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(rig.Errors(), std::string("Read GPS waypoints: ") + c.error);
    if (std::string(c.error).find("COM port") == std::string::npos) {
      EXPECT_TRUE(AbortCommandSent());
    }
  }
}

// --- competition mode ---

TEST_F(GarminJob, CompetitionModeReadsTheIdentityWaypointsBeforeTheTrack) {
  // The pilot id travels as the position of a waypoint named COMPID. TP01 stands before it in the
  // list to show that an ordinary waypoint is passed over.
  const auto id = EncodePilotId(4711);
  ASSERT_TRUE(id.has_value());
  unit->script.waypointRecords = {
      Variable(108, 1, 2, 0, 0, std::string("TP01") + '\0' + '\0'),
      Variable(108, id->lat, id->lon, 0, 0, std::string("COMPID") + '\0' + '\0'),
  };
  unit->script.trackRecords = {D301(1, 2, 3, 4, false)};
  rig.state.settings.CompMode = 1;
  const Outcome out = Run(kReadTrack);
  ASSERT_EQ(out.result, 0) << rig.Errors();
  EXPECT_EQ(out.competitionId, 4711);
  EXPECT_TRUE(out.waypoints.empty()) << "identity reads keep no list";
  EXPECT_EQ(out.points.size(), 1u);
  // Command 7 asks for the waypoints and command 6 for the track, so one job has made both
  // transfers.
  EXPECT_TRUE(unit->Received(10, 7));
  EXPECT_TRUE(unit->Received(10, 6));

  // A unit without waypoint protocol: no identity, the track still comes.
  rig.ui.ClearRecords();
  unit = std::make_shared<UnitLog>();
  rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
  // CompMode is still 1 here, but the list has no A100 entry. The job must then skip the identity
  // read without sending command 7 and report -1 as the id.
  unit->script.capabilities = std::vector<Capability>{{'L', 1}, {'A', 10}, {'A', 301}, {'D', 301}};
  unit->script.trackRecords = {D301(1, 2, 3, 4, false)};
  const Outcome second = Run(kReadTrack);
  ASSERT_EQ(second.result, 0) << rig.Errors();
  EXPECT_EQ(second.competitionId, -1);
  EXPECT_FALSE(unit->Received(10, 7));
}

// --- uploads ---

WaypointList ThreeWaypoints() {
  // The positions are about 46.1 degrees north and 7.5 east in units of 180/2^31 degrees, and
  // differ by 1000 units from one waypoint to the next.
  WaypointList list(3);
  const char* ids[] = {"START", "TP1", "GOAL"};
  for (int i = 0; i < 3; ++i) {
    list[static_cast<std::size_t>(i)].SetIdentifier(ids[i]);
    list[static_cast<std::size_t>(i)].latitude = 550000000 + i * 1000;
    list[static_cast<std::size_t>(i)].longitude = 90000000 + i * 1000;
  }
  return list;
}

// The number of acknowledgements picks the step that fails. For waypoints, 2 cover the count and
// the first record, so the second record gives E402, and 4 leave only the complete packet, E404.
// For a track, 1 leaves the header unanswered (E502), 3 the second point (E504) and 5 the complete
// packet (E506).
TEST_F(GarminJob, UploadFailuresGiveTheirCodeAndSendTheAbortCommandButAfterTheLastStep) {
  // The unit acknowledges this many upload packets, then falls silent or
  // the line dies. Three waypoints: records, three records, complete; as a
  // track under A301: records, header, three points, complete.
  struct Case {
    int accessType;
    int acks;
    bool hangUp;
    const char* error;
    bool abortSent;
  } cases[] = {
      {kWriteWaypoints, 0, false, "Upload waypoints: E400 Timeout while waiting for ack. packet", true},
      {kWriteWaypoints, 0, true, "Upload waypoints: E400 COM port error while waiting for ack. packet", true},
      {kWriteWaypoints, 2, false, "Upload waypoints: E402 Timeout while waiting for ack. packet", true},
      {kWriteWaypoints, 4, false, "Upload waypoints: E404 Timeout while waiting for ack. packet", false},
      {kWriteWaypointsAsTrack, 0, false, "Upload track log: E500 Timeout while waiting for ack. packet", true},
      {kWriteWaypointsAsTrack, 1, false, "Upload track log: E502 Timeout while waiting for ack. packet", true},
      {kWriteWaypointsAsTrack, 3, true, "Upload track log: E504 COM port error while waiting for ack. packet", true},
      {kWriteWaypointsAsTrack, 5, false, "Upload track log: E506 Timeout while waiting for ack. packet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    unit = std::make_shared<UnitLog>();
    unit->script.capabilities = kD301Unit;
    unit->script.uploadAcks = c.acks;
    unit->script.hangUpInUpload = c.hangUp;
    rig.state.jobs.SetLinkFactory([log = unit](const AccessJob&) { return std::make_unique<FakeGarminUnit>(log); });
    rig.ui.ClearRecords();
    EXPECT_EQ(Run(c.accessType, ThreeWaypoints()).result, -1);
    EXPECT_EQ(rig.Errors(), c.error);
    // A dead line takes no abort command; a silent unit gets one except
    // after the last step, where there is nothing left to stop.
    if (!c.hangUp) EXPECT_EQ(AbortCommandSent(), c.abortSent);
  }
}

TEST_F(GarminJob, UploadsSendTheUnitsRecordTypeAndTheTrackCountsItsHeader) {
  EXPECT_EQ(Run(kWriteWaypoints, ThreeWaypoints()).result, 0);
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_EQ(unit->CountOf(35), 3);
  {
    // The packet log is shared with the job, so it is read under its mutex. The inner block gives
    // the mutex back before the next Run.
    std::lock_guard lock(unit->mutex);
    const auto records = std::find_if(unit->received.begin(), unit->received.end(), [](const Packet& p) { return p.id == 27; });
    ASSERT_NE(records, unit->received.end());
    // The record count is a 16-bit number with the low byte first.
    EXPECT_EQ(records->data, (Bytes{3, 0}));
    const auto wpt = std::find_if(unit->received.begin(), unit->received.end(), [](const Packet& p) { return p.id == 35; });
    // D108: fixed part of 48 bytes, then "START" and an empty comment.
    EXPECT_EQ(wpt->data.size(), 48u + 6 + 1);
    EXPECT_EQ(wpt->data[3], 0x60);
    EXPECT_EQ(unit->received.back().id, 12);
    // The complete packet repeats the command it finishes, 7 for waypoints.
    EXPECT_EQ(unit->received.back().data, (Bytes{7, 0}));
  }
  // The same unit serves the second job, so the first job's packets have to go, or the searches
  // below would find them first.
  unit->received.clear();
  EXPECT_EQ(Run(kWriteWaypointsAsTrack, ThreeWaypoints()).result, 0);
  std::lock_guard lock(unit->mutex);
  std::vector<std::uint8_t> ids;
  for (const Packet& p : unit->received) {
    // Acknowledgements, product requests and commands are left out, so that what remains is the
    // sequence of upload packets alone.
    if (p.id != 6 && p.id != 254 && p.id != 10) ids.push_back(p.id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint8_t>{27, 99, 34, 34, 34, 12}));
  const auto records = std::find_if(unit->received.begin(), unit->received.end(), [](const Packet& p) { return p.id == 27; });
  EXPECT_EQ(records->data, (Bytes{4, 0})) << "three points and the header";
  const auto header = std::find_if(unit->received.begin(), unit->received.end(), [](const Packet& p) { return p.id == 99; });
  // After two bytes of display settings comes the track's name, taken from the first waypoint and
  // ended by a NUL.
  EXPECT_EQ(header->data, (Bytes{1, 0, 'S', 'T', 'A', 'R', 'T', 0}));
  const auto point = std::find_if(unit->received.begin(), unit->received.end(), [](const Packet& p) { return p.id == 34; });
  // A D301 point is five fields of four bytes and the new-track flag: 5 * 4 + 1 = 21.
  EXPECT_EQ(point->data.size(), 21u);
}

}  // namespace
}  // namespace kx
