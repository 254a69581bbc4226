// The Garmin USB routines through StartAccessJob against a unit scripted
// pipe by pipe: the product step, each transfer's packets, every coded
// message of a failed step, the identity read of competition mode and its
// menu option, and a machine without a unit.
#include <gtest/gtest.h>

#include <atomic>

#include "access/usb_test_support.h"
#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "devices/garmin/garmin_test_support.h"

namespace kx {
namespace {

using device_test::DeviceRig;
using device_test::WaitFor;
using usb_test::FakeSource;
using usb_test::FakeUnit;
using usb_test::Reply;

// The first byte of an application packet. The packets that start the session and announce bulk
// data carry 0 there, which is how Written tells the two kinds apart.
constexpr std::uint8_t kApp = 20;

// Low byte first: 404 is 0x0194 and becomes 0x94 0x01. The braces list two characters, so a zero
// byte counts too and Le16(0) is two bytes long, not an empty string.
std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Copies by range and not from a C string, so zero bytes inside the data survive.
std::string Str(const garmin_test::Bytes& b) { return {b.begin(), b.end()}; }
std::string App(std::uint16_t id, const std::string& data = {}) { return usb_test::Packet(kApp, id, data); }
std::string App(const garmin_test::Packet& p) { return App(p.id, Str(p.data)); }

// The capabilities of a unit: tag and value records.
std::string Protocols(const std::vector<std::pair<char, std::uint16_t>>& records) {
  // Three bytes a record, the tag and then its value: {'A', 301} becomes 'A' 0x2D 0x01.
  std::string d;
  for (const auto& [tag, value] : records) d += std::string(1, tag) + Le16(value);
  return d;
}
// The order carries meaning: a D record names a data type of the A record before it. Here D108
// belongs to A100, and D310, the track header, and D301, the track points, belong to A301.
const std::vector<std::pair<char, std::uint16_t>> kA301 = {{'P', 0},   {'L', 1},   {'A', 10},  {'A', 100},
                                                          {'D', 108}, {'A', 301}, {'D', 310}, {'D', 301}};

// A scripted unit: where its packets go (the interrupt pipe, or the bulk
// pipe once it announced data there) and what it says.
class Script {
 public:
  // The choice holds for the life of the script: Send and Fail queue on the pipe picked here.
  explicit Script(bool bulk) : bulk_(bulk) {}
  // The session start and the product step of a unit with these protocols.
  Script& Product(const std::vector<std::pair<char, std::uint16_t>>& protocols = kA301) {
    // The session start goes to the interrupt pipe even in a bulk script, because the bulk pipe is
    // not announced yet. Its data is the unit's number, low byte first: EF BE AD DE is 0xDEADBEEF,
    // or 3735928559 in the identity the track test expects.
    unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string("\xEF\xBE\xAD\xDE", 4))));
    // This notice makes the program turn to the bulk pipe, so it has to be queued for a bulk
    // script, whose further packets wait there.
    if (bulk_) unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 2)));
    // Product number, software version and the description. The closing zero is added by hand,
    // since a std::string made from a literal does not include it.
    Send(App(255, Le16(404) + Le16(300) + std::string("USB DEMO Software Version 3.00") + '\0'));
    // An extra packet between the product data and the protocol array, which the product step has
    // to pass over; a packet such as 27 in the same place is refused with E124.
    Send(App(248, "extended"));
    Send(App(253, Protocols(protocols)));
    return *this;
  }
  // Queues one packet as the reads that would deliver it: a single reply on the bulk pipe, pieces
  // of up to 64 bytes on the interrupt pipe.
  Script& Send(const std::string& packet) {
    if (bulk_) {
      unit->bulk.push_back(usb_test::Bytes(packet));
    } else {
      // 64 bytes a read, and a short read ends the packet.
      for (std::size_t at = 0; at <= packet.size(); at += 64) {
        // A packet of 100 bytes gives reads of 64 and 36. One of exactly 64 gives a full read and
        // then an empty one, which is why the loop runs while at <= size: substr at the very end
        // is allowed and returns an empty string.
        unit->interrupt.push_back(usb_test::Bytes(packet.substr(at, 64)));
        if (packet.size() - at < 64) break;
      }
    }
    return *this;
  }
  // Queues a failing read behind the packets sent so far, so the failure strikes at that point of
  // the dialogue.
  Script& Fail(UsbStatus status) {
    (bulk_ ? unit->bulk : unit->interrupt).push_back(usb_test::Fail(status));
    return *this;
  }
  // The application packets the program wrote, as (id, data).
  std::vector<std::pair<std::uint16_t, std::string>> Written() const {
    // Leaves out the session start, whose first byte is 0, so entry 0 is the product request with
    // id 254. The id sits in bytes 4 and 5, low byte first, and the data begins after the 12-byte
    // header.
    std::vector<std::pair<std::uint16_t, std::string>> out;
    for (const std::string& w : unit->written) {
      if (w.size() >= 12 && static_cast<std::uint8_t>(w[0]) == kApp) {
        // The casts to an unsigned byte come first because char may be signed: the 0xFE of id 254
        // would otherwise widen to a negative number and spoil the id.
        out.emplace_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(w[4]) | static_cast<std::uint8_t>(w[5]) << 8),
                         w.substr(12));
      }
    }
    return out;
  }
  // True if the program sent a command packet, id 10, holding exactly this code. The tests ask for
  // 7, which requests the waypoints, and 8, which switches the unit off.
  bool Commanded(std::uint16_t code) const {
    for (const auto& [id, data] : Written()) {
      if (id == 10 && data == Le16(code)) return true;
    }
    return false;
  }

  // Each script owns a unit that is listed and can be opened. It is shared with the job's USB
  // source, so a test can still read its written packets and pipe calls after the job has ended.
  std::shared_ptr<FakeUnit> unit = [] {
    auto u = std::make_shared<FakeUnit>();
    u->names = {"usb:1:5"};
    u->openable = {"usb:1:5"};
    return u;
  }();

 private:
  bool bulk_;
};

// Filled in the job's callback. The -2 tells a callback that set nothing from a job without an
// identity, which reports -1.
struct Outcome {
  int result = 0;
  std::vector<TrackPoint> points;
  WaypointList waypoints;
  int competitionId = -2;
  std::string identity;
};

class GarminUsbJob : public testing::Test {
 protected:
  // Runs a job against the script. The tests queue the unit's packets before calling it and the
  // script does not react to what is written, so a script must hold the whole dialogue in the
  // order in which the job reads it.
  Outcome Run(Script& script, int accessType, WaypointList waypoints = {}) {
    rig.state.jobs.SetUsbDeviceSource(std::make_shared<FakeSource>(script.unit));
    std::atomic<bool> done{false};
    Outcome out;
    JobRequest r;
    r.accessType = accessType;
    r.protocolId = kProtocolGarminUsb;
    r.waypoints = std::move(waypoints);
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points;
      out.waypoints = job.waypoints;
      out.competitionId = job.competitionIdFound;
      out.identity = job.DeviceIdentity;
      ClearBusyFlag(job);
      // The last write of the callback: once the wait below sees it, the results in out are
      // complete.
      done = true;
    };
    EXPECT_EQ(StartAccessJob(rig.state, std::move(r)), 0) << rig.Errors();
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_TRUE(rig.WaitForEnd());
    return out;
  }

  DeviceRig rig{"", 200};
};

// The packet that closes a transfer names the command it ends: 6 for the track, 7 for the
// waypoints. The uploads send the same packet themselves.
std::string Complete(std::uint16_t command) { return App(12, Le16(command)); }

// Runs the same dialogue over both pipes. The count of 4 covers the header and three points, and
// three points are what must come out.
TEST_F(GarminUsbJob, ATrackComesDownOnEitherPipeWithTheUnitsIdentity) {
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "interrupt");
    Script s(bulk);
    s.Product()
        .Send(App(27, Le16(4)))
        .Send(App(99, std::string("\x01\x00TRACK\x00", 8)))
        .Send(App(garmin_test::D301(100, 200, 1000, 1500.0f, false)))
        .Send(App(garmin_test::D301(110, 210, 1001, 1.0e25f, true)))
        .Send(App(garmin_test::D301(120, 220, 1002, 1502.0f, false)))
        .Send(Complete(6));
    rig.ui.ClearRecords();
    const Outcome out = Run(s, kReadTrack);
    EXPECT_EQ(out.result, 0) << rig.Errors();
    ASSERT_EQ(out.points.size(), 3u);
    // The first point starts a segment although its own flag is false; the second does so because
    // the unit set the flag.
    EXPECT_EQ(out.points[0].flags & kTrackPointStart, kTrackPointStart);
    EXPECT_EQ(out.points[1].flags & kTrackPointStart, kTrackPointStart) << "the unit's new segment";
    // The 1.0e25 the unit sends stands for a missing height and becomes 0.
    EXPECT_EQ(out.points[1].altitude, 0) << "no altitude";
    // Track heights are kept in tenths of a metre: 1502.0 becomes 15020. Waypoint heights stay in
    // whole metres, as the 1580 of the waypoint test shows.
    EXPECT_EQ(out.points[2].altitude, 15020);
    EXPECT_EQ(out.identity, "Garmin USB: 3735928559");
    EXPECT_EQ(rig.ui.Product(), "USB DEMO Software Version 3.00");
    EXPECT_TRUE(rig.StatusSeen("3 track positions read"));
    if (bulk) {
      // Once announced, the bulk pipe is the only one read.
      const auto& calls = s.unit->pipeCalls;
      // Takes the calls from the first bulk read to the end and looks for an interrupt read among
      // them. Interrupt reads before that point are expected, as the session start and the notice
      // come that way.
      const auto firstBulk = std::find(calls.begin(), calls.end(), "bulk");
      EXPECT_EQ(std::find(firstBulk, calls.end(), "int"), calls.end());
    }
  }
}

// Breaks the track download at one step per case and expects that step's code. Where a case sends
// nothing more, the read finds an empty queue and times out.
TEST_F(GarminUsbJob, EachFailedStepOfTheTrackDownloadHasItsCode) {
  struct Case {
    const char* what;
    // Runs after the product step, so whatever it queues is read as the answer to the track
    // request.
    std::function<void(Script&)> after;  // what the unit does after the product step
    // Most cases use A301. The first has no track protocol at all, and the A300 case shows that a
    // header packet, fine under A301, is refused by a protocol without headers.
    std::vector<std::pair<char, std::uint16_t>> protocols;
    const char* error;
  } cases[] = {
      {"no track protocol", [](Script&) {}, {{'P', 0}, {'L', 1}, {'A', 10}}, "Read track log: E237 No track log protocol defined"},
      {"no record count (a bulk time-out)", [](Script&) {}, kA301, "Read track log: E210 Packet read error"},
      {"not a record count", [](Script& s) { s.Send(App(12, Le16(6))); }, kA301, "Read track log: E213 Bad record count packet"},
      {"a short record",
       [](Script& s) { s.Send(App(27, Le16(2))).Send(App(34, std::string(20, '\0'))); },
       kA301, "Read track log: E224 Packet type/length mismatch"},
      {"a header under A300",
       [](Script& s) { s.Send(App(27, Le16(2))).Send(App(99, std::string("\x01\x00X\x00", 4))); },
       {{'P', 0}, {'L', 1}, {'A', 10}, {'A', 300}, {'D', 300}}, "Read track log: E225 Packet type/protocol mismatch"},
      {"another packet",
       [](Script& s) { s.Send(App(27, Le16(2))).Send(App(35, std::string(60, '\0'))); },
       kA301, "Read track log: E226 Bad data packet"},
      {"a bulk read failure among the records",
       [](Script& s) { s.Send(App(27, Le16(2))).Fail(UsbStatus::kFailed); },
       kA301, "Read track log: E221 Packet read error"},
      {"no transfer complete",
       [](Script& s) { s.Send(App(27, Le16(1))).Send(App(garmin_test::D301(1, 2, 3, 4.0f, false))).Send(App(27, Le16(1))); },
       kA301, "Read track log: E236 Bad transfer complete packet type or format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bulk failure needs the bulk pipe; the others run on it as well.
    Script s(true);
    s.Product(c.protocols);
    c.after(s);
    rig.ui.ClearRecords();
    const Outcome out = Run(s, kReadTrack);
    EXPECT_EQ(out.result, -1);
    // The case without a transfer complete packet has delivered a good point by then; it is
    // dropped too, so a failed download leaves no partial track.
    EXPECT_TRUE(out.points.empty());
    // Compares the whole error text, so a second message from a later step would fail the case as
    // well.
    EXPECT_EQ(rig.Errors(), c.error);
  }
}

// These scripts do not use Product(), because the fault lies inside the product step. Each queues
// its own session start and goes wrong at a later packet. The messages carry the caption of the
// product step, not that of the waypoint job that was started.
TEST_F(GarminUsbJob, TheProductStepRefusesWhatIsNoProductOrProtocolArray) {
  struct Case {
    const char* what;
    std::function<void(Script&)> unit;
    const char* error;
  } cases[] = {
      {"no product data",
       [](Script& s) { s.unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string(4, '\1')))); },
       "Read GPS product data: E105 Packet read error"},
      {"a short product data",
       [](Script& s) {
         s.unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string(4, '\1'))));
         // Four bytes hold the product number and the version but no description, which is too
         // short for product data.
         s.Send(App(255, "\x01\x02\x03\x04"));
       },
       "Read GPS product data: E114 Bad product data packet"},
      {"no protocol array",
       [](Script& s) {
         s.unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string(4, '\1'))));
         // Good product data, then a record count where the protocol array should be.
         s.Send(App(255, Le16(404) + Le16(300) + "X" + '\0')).Send(App(27, Le16(0)));
       },
       "Read GPS product data: E124 Bad protocol array data packet"},
      {"a bad tag",
       [](Script& s) {
         s.unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string(4, '\1'))));
         // The record has the right length of three bytes; what is refused is the tag Z, which is
         // none of P, L, A and D.
         s.Send(App(255, Le16(404) + Le16(300) + "X" + '\0')).Send(App(253, "Z" + Le16(1)));
       },
       "Read GPS product data: E126 Bad protocol tag character"},
      {"a link protocol of another kind",
       [](Script& s) {
         s.unit->interrupt.push_back(usb_test::Bytes(usb_test::Packet(0, 6, std::string(4, '\1'))));
         // The array itself is well formed, but it offers link protocol 2 where the other scripts
         // offer 1.
         s.Send(App(255, Le16(404) + Le16(300) + "X" + '\0')).Send(App(253, Protocols({{'L', 2}, {'A', 10}})));
       },
       "Read GPS product data: E180 Unsupported link protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script s(false);
    c.unit(s);
    rig.ui.ClearRecords();
    EXPECT_EQ(Run(s, kReadWaypoints).result, -1);
    EXPECT_EQ(rig.Errors(), c.error);
  }
}

TEST_F(GarminUsbJob, WaypointsComeDownAndTheirFailuresHaveTheirCodes) {
  // The length of 16 is given because the text holds zero bytes: LAUNCH and its zero make 7, TAKE
  // OFF and its zero make 9. The 0x4000 has to come out as the type kWaypointAirfield.
  const std::string launch = Str(garmin_test::Variable(108, 5, 6, 1580.0f, 0x4000, std::string("LAUNCH\0TAKE OFF\0", 16)).data);
  {
    Script s(true);
    s.Product().Send(App(27, Le16(1))).Send(App(35, launch)).Send(Complete(7));
    const Outcome out = Run(s, kReadWaypoints);
    EXPECT_EQ(out.result, 0) << rig.Errors();
    ASSERT_EQ(out.waypoints.size(), 1u);
    EXPECT_EQ(out.waypoints[0].Identifier(), "LAUNCH");
    EXPECT_EQ(out.waypoints[0].Comment(), "TAKE OFF");
    EXPECT_EQ(out.waypoints[0].altitude, 1580);
    EXPECT_EQ(out.waypoints[0].type, kWaypointAirfield);
    EXPECT_TRUE(rig.StatusSeen("1 waypoints read"));
  }
  // The same faults as for the track, with the waypoint codes: a missing packet and a wrong packet
  // at the same step have codes of their own, such as E310 and E313 at the count.
  struct Case {
    const char* what;
    std::function<void(Script&)> after;
    const char* error;
  } cases[] = {
      {"no count", [](Script&) {}, "Read waypoints: E310 Packet read error"},
      {"not a count", [](Script& s) { s.Send(App(35, "x")); }, "Read waypoints: E313 Bad record count packet"},
      {"a short waypoint", [](Script& s) { s.Send(App(27, Le16(1))).Send(App(35, std::string(40, '\0'))); },
       "Read waypoints: E324 Bad waypoint data packet"},
      {"no waypoint", [](Script& s) { s.Send(App(27, Le16(1))); }, "Read waypoints: E321 Packet read error"},
      {"no transfer complete",
       [&launch](Script& s) { s.Send(App(27, Le16(1))).Send(App(35, launch)).Send(App(35, launch)); },
       "Read waypoints: E335 Bad transfer complete packet type or format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script s(true);
    s.Product();
    c.after(s);
    rig.ui.ClearRecords();
    EXPECT_EQ(Run(s, kReadWaypoints).result, -1);
    EXPECT_EQ(rig.Errors(), c.error);
  }
}

// With the option on, the job requests the waypoints before the track and finds the pilot's number
// in one of them. With it off, it goes straight to the track.
TEST_F(GarminUsbJob, CompetitionModeReadsTheIdentitiesOnlyWhenTheMenuOptionIsOn) {
  rig.state.settings.CompMode = 1;
  const auto identity = [] {
    // Pilot 123 spelled in coordinates.
    const LatLonSemi p = *EncodePilotId(123);
    // The name COMPID marks the waypoint, and its position carries the number. The two zeros end
    // the identifier and an empty comment.
    return Str(garmin_test::Variable(108, p.lat, p.lon, 0.0f, 0, std::string("COMPID\0\0", 8)).data);
  }();
  for (bool option : {true, false}) {
    SCOPED_TRACE(option ? "on" : "off");
    rig.state.garminUsbCheckWaypoints = option;
    Script s(true);
    s.Product();
    // Queued ahead of the track because the job reads the identities first. With the option off
    // these packets must be missing, or the job would take them for the answer to its track
    // request.
    if (option) s.Send(App(27, Le16(1))).Send(App(35, identity)).Send(Complete(7));
    // The count is 1 and no header packet comes: a track under A301 is accepted without one.
    s.Send(App(27, Le16(1))).Send(App(garmin_test::D301(1, 2, 3, 4.0f, false))).Send(Complete(6));
    const Outcome out = Run(s, kReadTrack);
    EXPECT_EQ(out.result, 0) << rig.Errors();
    EXPECT_EQ(out.points.size(), 1u);
    // Without the check the job reports -1, not the -2 that Outcome starts with.
    EXPECT_EQ(out.competitionId, option ? 123 : -1);
    EXPECT_EQ(s.Commanded(7), option);
  }
}

WaypointList Two() {
  WaypointList w(2);
  w[0].SetIdentifier("START");
  w[1].SetIdentifier("GOAL");
  w[1].latitude = 1000;
  return w;
}

// The scripts hold nothing beyond the product step, so an upload that waited for an answer would
// run into a time-out and fail.
TEST_F(GarminUsbJob, UploadsWriteTheirPacketsWithoutWaitingAndPowerOffWhenAsked) {
  rig.state.garminPowerOff = true;
  {
    Script s(false);
    s.Product();
    EXPECT_EQ(Run(s, kWriteWaypoints, Two()).result, 0) << rig.Errors();
    std::vector<std::uint16_t> ids;
    for (const auto& [id, data] : s.Written()) ids.push_back(id);
    // Product request, count, two waypoints, transfer complete and, last of all, the power-off
    // command, which must not cut the transfer short.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{254, 27, 35, 35, 12, 10}));
    // Index 0 is the product request, so 1 is the record count and 4 the transfer complete packet,
    // which names command 7.
    EXPECT_EQ(s.Written()[1].second, Le16(2));
    EXPECT_EQ(s.Written()[4].second, Le16(7));
    EXPECT_TRUE(s.Commanded(8)) << "the menu option switches the unit off after a waypoint upload";
    EXPECT_TRUE(rig.StatusSeen("Transfer completed"));
  }
  {
    Script s(false);
    s.Product();
    EXPECT_EQ(Run(s, kWriteWaypointsAsTrack, Two()).result, 0) << rig.Errors();
    std::vector<std::uint16_t> ids;
    for (const auto& [id, data] : s.Written()) ids.push_back(id);
    // The same frame as for waypoints, with the header 99 ahead of the points and no command at
    // the end, although garminPowerOff is still set.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{254, 27, 99, 34, 34, 12}));
    EXPECT_EQ(s.Written()[1].second, Le16(3)) << "two points and the header";
    // Two bytes, then START with its closing zero, 8 bytes in all; the name is the identifier of
    // the first waypoint.
    EXPECT_EQ(s.Written()[2].second, std::string("\x01\x00START\x00", 8));
    EXPECT_EQ(s.Written()[3].second.size(), 21u);
    EXPECT_FALSE(s.Commanded(8)) << "a track upload powers off only for PWROFF";
  }
  {
    Script s(false);
    s.Product();
    EXPECT_EQ(Run(s, kWriteWaypoints, {}).result, 0);
    // An empty list is a success that sends neither a count of 0 nor the power-off command.
    EXPECT_EQ(s.Written().size(), 1u) << "no waypoints: nothing after the product request";
  }
}

// Lets one chosen write fail and expects the code of the packet it carried. For two waypoints the
// upload writes the count (0), the waypoints (1 and 2) and the closing packet (3).
TEST_F(GarminUsbJob, AFailedWriteEndsTheUploadWithItsCode) {
  struct Case {
    int accessType;
    std::vector<std::pair<char, std::uint16_t>> protocols;
    std::size_t failingWrite;  // counted from the first write after the product request
    const char* error;
  } cases[] = {
      {kWriteWaypoints, kA301, 0, "Upload waypoints: E403 Bulk OUT error"},
      {kWriteWaypoints, kA301, 2, "Upload waypoints: E404 Bulk OUT error"},
      {kWriteWaypoints, kA301, 3, "Upload waypoints: E405 Bulk OUT error"},
      {kWriteWaypointsAsTrack, kA301, 0, "Upload track log: E503 Bulk OUT error"},
      {kWriteWaypointsAsTrack, kA301, 1, "Upload track log: E504 Bulk OUT error"},
      {kWriteWaypointsAsTrack, {{'L', 1}, {'A', 10}, {'A', 300}, {'D', 300}}, 1, "Upload track log: E505 Bulk OUT error"},
      {kWriteWaypointsAsTrack, kA301, 2, "Upload track log: E506 Bulk OUT error"},
      {kWriteWaypointsAsTrack, {{'L', 1}, {'A', 10}, {'A', 302}, {'D', 302}}, 3, "Upload track log: E507 Bulk OUT error"},
      {kWriteWaypointsAsTrack, kA301, 4, "Upload track log: E508 Bulk OUT error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Script s(false);
    s.Product(c.protocols);
    // Writes: start session, product request, then the upload's.
    s.unit->failWriteAt = static_cast<int>(2 + c.failingWrite);
    rig.ui.ClearRecords();
    EXPECT_EQ(Run(s, c.accessType, Two()).result, -1);
    EXPECT_EQ(rig.Errors(), c.error);
  }
}

// The unit could still be opened by its name but is no longer listed, and that alone ends the job.
// kUploadCtr is given no airspaces and yet fails with the same message, so the connection comes
// before any look at what is to be sent.
TEST_F(GarminUsbJob, WithoutAUnitEveryCellEndsWithOneMessage) {
  for (int type : {kReadTrack, kReadWaypoints, kWriteWaypoints, kWriteWaypointsAsTrack, kUploadCtr}) {
    SCOPED_TRACE(type);
    Script s(false);
    s.unit->names.clear();
    rig.ui.ClearRecords();
    EXPECT_EQ(Run(s, type, Two()).result, -1);
    EXPECT_EQ(rig.Errors(), "Connecting to GPS: Could not open USB port");
  }
}

}  // namespace
}  // namespace kx
