// The simulated Garmin unit on USB, driven packet by packet: the session
// start on each of its pipe routings, the transfers read back by this
// file's own decoding (neither the unit's nor the program's), uploads into
// the received GPX, power, abort, and the faults.
#include "sim/garmin_usb.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/flytec_files.h"  // ReadTextFile

namespace kx::sim {
namespace {

using Pipe = GarminUsbPipe;

// --- the test's own reading and writing of USB packets ---

std::uint32_t Le(const std::string& b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  // The lowest byte comes first: 42 EE FF C0 reads as 0xC0FFEE42. The cast to unsigned char keeps
  // bytes above 0x7F from spreading their sign into the higher bits, and at() throws when a packet
  // is too short for the field.
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + i))) << (8 * i);
  return v;
}
std::int32_t LeSigned(const std::string& b, std::size_t at) { return static_cast<std::int32_t>(Le(b, at, 4)); }
float LeFloat(const std::string& b, std::size_t at) {
  const std::uint32_t v = Le(b, at, 4);
  float f;
  // Copying the bytes takes over the bit pattern; a cast would convert the number instead.
  std::memcpy(&f, &v, 4);
  return f;
}
// 2^31 semicircles make 180 degrees, so 1073741824 is 90 and negative values are south or west.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// Writes the low `width` bytes of v, lowest first, and drops the rest: 0x1234 with width 2 becomes
// 34 12.
void Put(std::string& b, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutF(std::string& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  Put(b, v, 4);
}
// Rounds to the nearest step, where a plain cast would cut towards zero. Degrees must stay below
// 180: that would give 2147483648, one past the largest int32.
std::int32_t Semicircles(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 2147483648.0 / 180.0)); }

struct Seen {
  std::uint8_t type = 0;
  std::uint16_t id = 0;
  std::string data;
};

// One packet as a host sees it; its header must be well formed.
Seen Decode(const std::string& bytes) {
  // An EXPECT does not stop the function, so the return below is what keeps the later reads inside
  // the packet. A short packet then shows up as "0:0" in Ids.
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return {};
  // The 12-byte header is the type at 0, three zero bytes, the id at 4, two zero bytes and the
  // data size at 8.
  EXPECT_EQ(bytes.substr(1, 3), std::string(3, '\0'));
  EXPECT_EQ(bytes.substr(6, 2), std::string(2, '\0'));
  EXPECT_EQ(Le(bytes, 8, 4), bytes.size() - 12) << "the header's size";
  return {static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint16_t>(Le(bytes, 4, 2)), bytes.substr(12)};
}

std::string HostPacket(std::uint8_t type, std::uint16_t id, const std::string& data = {}) {
  std::string b;
  // Type and id are written four bytes wide, which fills the reserved bytes with zeros: type 20
  // and id 254 give 14 00 00 00 FE 00 00 00, then the size.
  Put(b, type, 4);
  Put(b, id, 4);
  Put(b, static_cast<std::uint32_t>(data.size()), 4);
  return b + data;
}
std::string App(std::uint16_t id, const std::string& data = {}) { return HostPacket(20, id, data); }
// A command is application packet 10 with a two-byte code: 6 asks for tracks, 7 for waypoints, 0
// aborts and 8 switches the unit off.
std::string Command(std::uint16_t code) {
  std::string d;
  Put(d, code, 2);
  return App(10, d);
}
const std::string kStartSession = HostPacket(0, 5);

// Everything queued on a pipe now.
std::vector<Seen> Drain(GarminUsbUnit& unit, Pipe pipe) {
  // Queued is asked before each Take because a Take on an empty pipe can itself be recorded as an
  // error, as the session restart test shows.
  std::vector<Seen> got;
  while (unit.Queued(pipe) > 0) got.push_back(Decode(unit.Take(pipe).value()));
  return got;
}

// Writes each packet as type:id, such as "0:6 20:255", so that one string comparison checks
// number, order and kind.
std::string Ids(const std::vector<Seen>& packets) {
  std::string s;
  for (const Seen& p : packets) s += (s.empty() ? "" : " ") + std::to_string(p.type) + ":" + std::to_string(p.id);
  return s;
}

// Each fix lies 0.001 degrees north and 0.002 west of the one before, 3 m higher and 2 s later, so
// a lost or swapped fix shows in every field.
GarminTrackLog Flight(const std::string& name, int n, std::int64_t start, double lat) {
  GarminTrackLog log{name, {}};
  for (int i = 0; i < n; ++i) log.fixes.push_back({lat + i * 0.001, 7.5 - i * 0.002, 900.0 + 3 * i, start + 2 * i});
  return log;
}

constexpr std::int64_t kNoon = 1719835200;  // 2024-07-01 12:00 UTC
// Times on the wire count seconds from here: kNoon is sent as 1719835200 - 631065600 = 1088769600.
constexpr std::int64_t kGarminZero = 631065600;  // 1989-12-31 00:00 UTC

// --- session start ---

TEST(GarminUsbUnit, StartsItsSessionOnEachRouting) {
  struct Case {
    GarminUsbRouting routing;
    // The four strings are in the form Ids gives. Type 0 is the USB layer, where 6 is session
    // started and 2 is data available; type 20 carries the unit's own data, where 255 is the
    // product and 253 the protocol array.
    bool protocolArray;
    // After start session, then after the product request.
    const char* interruptAtStart;
    const char* bulkAtStart;
    const char* interruptAfterRequest;
    const char* bulkAfterRequest;
  } const cases[] = {
      {GarminUsbRouting::kInterrupt, true, "0:6", "", "20:255 20:253", ""},
      {GarminUsbRouting::kInterrupt, false, "0:6", "", "20:255", ""},
      {GarminUsbRouting::kBulkAfterNotice, true, "0:6", "", "0:2", "20:255 20:253"},
      {GarminUsbRouting::kNoticeBeforeSession, true, "0:2", "0:6", "", "20:255 20:253"},
      {GarminUsbRouting::kNoticeBeforeSession, false, "0:2", "0:6", "", "20:255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.routing));
    SCOPED_TRACE(c.protocolArray);
    GarminUnit u;
    u.protocolArray = c.protocolArray;
    if (!c.protocolArray) {
      u.productId = 13;
      u.trackType = 300;
      u.waypointType = 100;
    }
    GarminUsbConfig config;
    config.routing = c.routing;
    config.unitId = 0xC0FFEE42;
    GarminUsbUnit unit(u, config);
    unit.Write(kStartSession);
    // Both pipes are emptied before the next request, so the second pair of lists holds only what
    // that request brought.
    const auto interrupt = Drain(unit, Pipe::kInterrupt);
    const auto bulk = Drain(unit, Pipe::kBulk);
    EXPECT_EQ(Ids(interrupt), c.interruptAtStart);
    EXPECT_EQ(Ids(bulk), c.bulkAtStart);
    // The routing decides which pipe carries the session's answer, so both are searched for it.
    for (const auto* pipe : {&interrupt, &bulk}) {
      for (const Seen& p : *pipe) {
        if (p.id == 6) {
          // The unit id 0xC0FFEE42, lowest byte first.
          EXPECT_EQ(p.data, std::string("\x42\xEE\xFF\xC0", 4));
        }
        if (p.id == 2) {
          EXPECT_EQ(p.data, "");
        }
      }
    }

    unit.Write(App(254));
    const auto interrupt2 = Drain(unit, Pipe::kInterrupt);
    const auto bulk2 = Drain(unit, Pipe::kBulk);
    EXPECT_EQ(Ids(interrupt2), c.interruptAfterRequest);
    EXPECT_EQ(Ids(bulk2), c.bulkAfterRequest);
    // The product data leads on the interrupt pipe unless that pipe is empty or starts with the
    // data available notice; then it leads on the bulk pipe. at(0) throws if neither has it.
    const Seen& product = interrupt2.empty() || interrupt2[0].id == 2 ? bulk2.at(0) : interrupt2.at(0);
    EXPECT_EQ(Le(product.data, 0, 2), u.productId);
    EXPECT_EQ(Le(product.data, 2, 2), 300u);
    EXPECT_EQ(product.data.substr(4), u.productText + '\0');
    EXPECT_TRUE(unit.Errors().empty()) << unit.Errors().front();
    EXPECT_EQ(unit.Requests(), (std::vector<std::string>{"start session", "product request"}));
    EXPECT_EQ(unit.ApiVersion(), 0x00010002u);
  }
}

TEST(GarminUsbUnit, EachSessionStartGoesBackToTheInterruptPipe) {
  GarminUsbConfig config;
  config.routing = GarminUsbRouting::kBulkAfterNotice;
  GarminUsbUnit unit(GarminUnit{}, config);
  unit.Write(kStartSession);
  unit.Write(App(254));
  // The host leaves the product reply unread and starts again: what was
  // queued is gone, and the next reply is announced anew.
  unit.Write(kStartSession);
  // Only the new answer is here. The notice queued by the first product request went with the
  // restart.
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:6");
  EXPECT_EQ(Ids(Drain(unit, Pipe::kBulk)), "");
  unit.Write(App(254));
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:2");
  EXPECT_EQ(Ids(Drain(unit, Pipe::kBulk)), "20:255 20:253");
  EXPECT_TRUE(unit.Errors().empty());

  // Once data available was read, the interrupt pipe has nothing more to
  // say in this session: a host that reads it is wrong.
  EXPECT_FALSE(unit.Take(Pipe::kInterrupt).has_value());
  // Exactly one: the drains above took nothing from an empty pipe and so recorded nothing.
  ASSERT_EQ(unit.Errors().size(), 1u);
  EXPECT_EQ(unit.Errors()[0], "the interrupt pipe read after data available moved the session to the bulk pipe");
}

TEST(GarminUsbUnit, AReadWaitsForItsPacketUpToItsTimeOut) {
  GarminUsbUnit unit(GarminUnit{});
  const auto start = std::chrono::steady_clock::now();
  // Nothing has been written yet, so this read has to run its full 30 ms and come back empty.
  EXPECT_FALSE(unit.Take(Pipe::kInterrupt, std::chrono::milliseconds(30)).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // The packet is written from a second thread while Take is already waiting. The ten seconds
  // below are only a ceiling; Take should return soon after the write.
  std::thread host([&unit] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unit.Write(kStartSession);
  });
  const auto got = unit.Take(Pipe::kInterrupt, std::chrono::seconds(10));
  // Joined before the ASSERT, which leaves the test on failure: destroying a thread that is still
  // joinable ends the whole process.
  host.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(Decode(*got).id, 6);
}

// --- transfers ---

struct Point {
  double lat, lon, alt;
  std::int64_t time;
  bool newTrack;
};

// A track point as this test reads the D30x layouts.
Point ReadPoint(int type, const std::string& d) {
  // Latitude, longitude and time take 12 bytes. D300 adds the flag for 13, D301 two floats and the
  // flag for 21, D302 three floats and the flag for 25. D304 is 23 bytes and has no flag.
  const std::size_t size = type == 300 ? 13 : type == 301 ? 21 : type == 302 ? 25 : 23;
  EXPECT_EQ(d.size(), size) << "D" << type;
  if (d.size() < size) return {};
  Point p{Degrees(LeSigned(d, 0)), Degrees(LeSigned(d, 4)), 0, kGarminZero + Le(d, 8, 4), false};
  if (type != 300) p.alt = LeFloat(d, 12);
  // Where there is a new-track flag it is the last byte; -1 leaves newTrack false for D304.
  const int flagAt = type == 300 ? 12 : type == 301 ? 20 : type == 302 ? 24 : -1;
  if (flagAt >= 0) p.newTrack = d[static_cast<std::size_t>(flagAt)] != 0;
  return p;
}

TEST(GarminUsbUnit, SendsTheTrackLogAtOnceInEveryPointType) {
  const std::vector<GarminTrackLog> tracks = {Flight("MORNING", 3, kNoon, 46.1), Flight("EVENING", 2, kNoon + 18000, -33.2)};
  for (int type : {300, 301, 302, 304}) {
    SCOPED_TRACE(type);
    GarminUnit u;
    u.trackType = type;
    u.tracks = tracks;
    GarminUsbConfig config;
    config.routing = GarminUsbRouting::kNoticeBeforeSession;
    GarminUsbUnit unit(u, config);
    unit.Write(kStartSession);
    // Sent without reading the session's answer first, so that answer is still at the head of the
    // bulk pipe and becomes got[0].
    unit.Write(Command(6));
    ASSERT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:2");
    const auto got = Drain(unit, Pipe::kBulk);
    const bool headers = type != 300;
    // The count covers headers as well as points: 3 + 2 fixes and 2 headers make 7, or 5 for D300,
    // which has no headers. With session started, the records packet and transfer complete, 10 or
    // 8 packets come.
    const std::size_t records = 5 + (headers ? 2 : 0);
    ASSERT_EQ(got.size(), 3 + records);  // session started, records, the records, transfer complete
    EXPECT_EQ(got[1].type, 20);
    EXPECT_EQ(got[1].id, 27);
    EXPECT_EQ(Le(got[1].data, 0, 2), records);
    EXPECT_EQ(got.back().id, 12);
    // Transfer complete repeats the command it answers, here 6.
    EXPECT_EQ(got.back().data, std::string("\x06\x00", 2));

    // Past session started and the records packet, to the first header or point.
    std::size_t at = 2;
    for (const GarminTrackLog& t : tracks) {
      if (headers) {
        ASSERT_EQ(got[at].id, 99);
        const std::string& h = got[at++].data;
        EXPECT_EQ(h.substr(2), t.name + '\0');
      }
      for (std::size_t i = 0; i < t.fixes.size(); ++i) {
        ASSERT_EQ(got[at].id, 34);
        const Point p = ReadPoint(type, got[at++].data);
        EXPECT_NEAR(p.lat, t.fixes[i].latitude, 1e-6);
        EXPECT_NEAR(p.lon, t.fixes[i].longitude, 1e-6);
        EXPECT_EQ(p.time, t.fixes[i].time);
        if (type != 300) {
          // The altitude crossed the wire in single precision, so both sides are compared as
          // floats.
          EXPECT_FLOAT_EQ(static_cast<float>(p.alt), static_cast<float>(t.fixes[i].altitude));
        }
        if (type != 304) {
          // Only the first point of each track carries the flag. Without headers it is all that
          // parts one track from the next.
          EXPECT_EQ(p.newTrack, i == 0);
        }
      }
    }
    EXPECT_TRUE(unit.Errors().empty());
  }
}

TEST(GarminUsbUnit, SendsItsWaypointsWithTheIdentitiesLast) {
  GarminUnit u;
  u.waypointType = 108;
  u.waypoints = {{"LAUNCH", "Launch", 46.557722, 7.902517, 1580}, {"LZ", "Landing field", -33.6, -70.8, 570}};
  u.compId = 4711;
  GarminUsbUnit unit(u);
  unit.Write(kStartSession);
  // Discards the session's answer so that the list below starts with the records packet.
  Drain(unit, Pipe::kInterrupt);
  unit.Write(Command(7));
  const auto got = Drain(unit, Pipe::kInterrupt);
  ASSERT_EQ(Ids(got), "20:27 20:35 20:35 20:35 20:12");
  // The two waypoints and the one made from compId.
  EXPECT_EQ(Le(got[0].data, 0, 2), 3u);
  EXPECT_EQ(got[4].data, std::string("\x07\x00", 2));
  const char* idents[] = {"LAUNCH", "LZ", "COMPID"};
  for (int i = 0; i < 3; ++i) {
    // got[0] is the records packet, so waypoint i is at 1 + i.
    const std::string& d = got[1 + i].data;
    // D108: the position at 24 and 28, the identifier from 48.
    EXPECT_EQ(std::string(d.c_str() + 48), idents[i]);
    if (i < 2) {
      EXPECT_NEAR(Degrees(LeSigned(d, 24)), u.waypoints[i].latitude, 1e-6);
      EXPECT_NEAR(Degrees(LeSigned(d, 28)), u.waypoints[i].longitude, 1e-6);
    }
  }
}

TEST(GarminUsbUnit, AbortStopsATransferAndPowerOffSilencesTheUnitUntilItIsOpenedAgain) {
  GarminUnit u;
  u.tracks = {Flight("T", 4, kNoon, 45)};
  GarminUsbUnit unit(u);
  unit.Write(kStartSession);
  Drain(unit, Pipe::kInterrupt);
  unit.Write(Command(6));
  // Abort comes before anything was read, and drops the whole queued transfer, its transfer
  // complete included.
  unit.Write(Command(0));
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "");

  unit.Write(Command(8));
  EXPECT_TRUE(unit.PoweredOff());
  // Even a session start gets no answer while the power is off; Opened is what brings the unit
  // back.
  unit.Write(kStartSession);
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "");
  unit.Opened();
  EXPECT_FALSE(unit.PoweredOff());
  unit.Write(kStartSession);
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:6");
  EXPECT_TRUE(unit.Errors().empty());
}

// --- uploads ---

class GarminUsbUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kestrix-usb-unit-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// A D108 waypoint as this test writes it.
std::string D108(const std::string& ident, const std::string& comment, double lat, double lon, float alt) {
  // 48 bytes of fixed fields come first, then the texts, each ended by a zero byte.
  std::string d(48, '\0');
  d[1] = static_cast<char>(0xFF);
  d[3] = 0x60;
  d[4] = 18;
  for (std::size_t i = 12; i < 24; ++i) d[i] = static_cast<char>(0xFF);
  std::string pos;
  Put(pos, static_cast<std::uint32_t>(Semicircles(lat)), 4);
  Put(pos, static_cast<std::uint32_t>(Semicircles(lon)), 4);
  PutF(pos, alt);
  // Three fields of four bytes replace twelve bytes, so the fixed part stays 48 long and the
  // identifier stays where it belongs.
  d.replace(24, 12, pos);
  // After the comment's own terminator come four more zero bytes, which are four empty texts.
  return d + ident + '\0' + comment + '\0' + '\0' + '\0' + '\0' + '\0';
}

// Five fields of four bytes and the flag make the 21 bytes that ReadPoint expects of this type.
std::string D301(double lat, double lon, std::int64_t time, float alt, bool newTrack) {
  std::string d;
  Put(d, static_cast<std::uint32_t>(Semicircles(lat)), 4);
  Put(d, static_cast<std::uint32_t>(Semicircles(lon)), 4);
  Put(d, static_cast<std::uint32_t>(time - kGarminZero), 4);
  PutF(d, alt);
  PutF(d, 1e25f);
  d.push_back(newTrack ? 1 : 0);
  return d;
}

// Two bytes serve for both uses below: the number of records announced in packet 27, and the
// command that packet 12 says is complete.
std::string Count(std::uint16_t n) {
  std::string d;
  Put(d, n, 2);
  return d;
}

TEST_F(GarminUsbUpload, WaypointsAndTracksArriveInTheReceivedFile) {
  GarminUnit u;
  u.receivedPath = dir_ + "/received.gpx";
  GarminUsbConfig config;
  config.routing = GarminUsbRouting::kBulkAfterNotice;
  GarminUsbUnit unit(u, config);
  unit.Write(kStartSession);
  unit.Write(App(27, Count(2)));
  unit.Write(App(35, D108("TP01", "North gate", 46.5, 7.25, 1200)));
  unit.Write(App(35, D108("TP02", "Lake & hut", -12.25, -70.5, 35)));
  // The file is read straight after this packet, so it must be written by the time Write returns.
  unit.Write(App(12, Count(7)));
  EXPECT_EQ(unit.ReceivedWaypoints().size(), 2u);
  std::string gpx = ReadTextFile(u.receivedPath);
  EXPECT_NE(gpx.find("<name>TP01</name>"), std::string::npos) << gpx;
  // The ampersand must be escaped or the file would not be valid XML.
  EXPECT_NE(gpx.find("<cmt>Lake &amp; hut</cmt>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("lat=\"-12.2500000\" lon=\"-70.5000000\""), std::string::npos) << gpx;

  // One header and two points.
  unit.Write(App(27, Count(3)));
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and the C of CTR is one.
  unit.Write(App(99, std::string("\x01\xFF", 2) + "CTR ZONE" + '\0'));
  unit.Write(App(34, D301(46.0, 7.0, kNoon, 1500, true)));
  unit.Write(App(34, D301(46.01, 7.02, kNoon + 60, 1510, false)));
  unit.Write(App(12, Count(6)));
  const auto tracks = unit.ReceivedTracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].name, "CTR ZONE");
  ASSERT_EQ(tracks[0].fixes.size(), 2u);
  EXPECT_EQ(tracks[0].fixes[1].time, kNoon + 60);
  gpx = ReadTextFile(u.receivedPath);
  EXPECT_NE(gpx.find("<name>TP02</name>"), std::string::npos) << "earlier uploads stay";
  EXPECT_NE(gpx.find("<trk>\n    <name>CTR ZONE</name>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<time>2024-07-01T12:01:00Z</time>"), std::string::npos) << gpx;
  EXPECT_TRUE(unit.Errors().empty()) << unit.Errors().front();
  // Nothing is answered on USB, so nothing waits on either pipe but the
  // session start's answer.
  EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:6");
  EXPECT_EQ(Ids(Drain(unit, Pipe::kBulk)), "");
}

TEST_F(GarminUsbUpload, WhatTheProgramGetsWrongIsRecorded) {
  struct Case {
    // Written in order to a fresh unit. The third case cuts "ab" short: 12 header bytes and one
    // data byte remain of the two announced. The last two are well formed and wrong only as a
    // sequence, so the unit must follow the upload to notice.
    std::vector<std::string> packets;
    const char* error;
  } const cases[] = {
      {{std::string(8, '\0')}, "a packet of 8 bytes, shorter than its header"},
      {{HostPacket(0, 5) .replace(2, 1, "\x01")}, "a packet whose reserved header byte 2 is 0x01"},
      {{HostPacket(20, 254, "ab").substr(0, 13)}, "a packet whose header says 2 data bytes and that carries 1"},
      {{HostPacket(3, 254)}, "a packet of type 3"},
      {{HostPacket(0, 9)}, "USB protocol packet 9 from the program"},
      {{App(27, Count(2)), App(35, D108("A", "", 1, 2, 3)), App(12, Count(7))},
       "the upload announced 2 records and sent 1"},
      {{App(27, Count(1)), App(34, D301(1, 2, kNoon, 3, true)), App(12, Count(7))},
       "transfer complete with command 7 after a track upload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    GarminUsbUnit unit(GarminUnit{});
    for (const std::string& p : c.packets) unit.Write(p);
    // The whole list is compared, so a second complaint fails the case too. No session was
    // started, and that must not be reported.
    EXPECT_EQ(unit.Errors(), std::vector<std::string>{c.error});
  }
}

// --- faults ---

TEST(GarminUsbUnit, FaultsFallOnTheNthPacketSent) {
  GarminUnit u;
  u.tracks = {Flight("T", 3, kNoon, 45)};
  {
    // Session started, product data, then silence.
    GarminUsbConfig config;
    // Packets count from 1: session started is the first and product data the second, so the
    // protocol array that would follow never comes.
    config.silentAfter = 2;
    GarminUsbUnit unit(u, config);
    unit.Write(kStartSession);
    unit.Write(App(254));
    EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:6 20:255");
    unit.Write(Command(6));
    // A new session does not end the silence, unlike a power-off, which Opened clears.
    unit.Write(kStartSession);
    EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "");
    EXPECT_EQ(unit.PacketsSent(), 2u);
  }
  {
    // The notice counts: the third packet is the product data on the bulk pipe.
    GarminUsbConfig config;
    config.routing = GarminUsbRouting::kBulkAfterNotice;
    // Only the type byte changes, 20 to 7; the id stays 255 and the next packet is normal again.
    config.wrongTypePacket = 3;
    GarminUsbUnit unit(u, config);
    unit.Write(kStartSession);
    unit.Write(App(254));
    EXPECT_EQ(Ids(Drain(unit, Pipe::kInterrupt)), "0:6 0:2");
    EXPECT_EQ(Ids(Drain(unit, Pipe::kBulk)), "7:255 20:253");
  }
  {
    GarminUsbConfig config;
    config.longPacket = 2;
    GarminUsbUnit unit(u, config);
    unit.Write(kStartSession);
    unit.Write(App(254));
    const auto got = Drain(unit, Pipe::kInterrupt);
    ASSERT_EQ(Ids(got), "0:6 20:255 20:253");
    ASSERT_EQ(got[1].data.size(), 300u);
    // The product record itself is intact; the rest comes after its text.
    EXPECT_EQ(std::string(got[1].data.c_str() + 4), u.productText);
    // Only the packet chosen is lengthened; the one after it has the size it has without the
    // fault.
    EXPECT_EQ(got[2].data.size(), GarminApplication(u).ProtocolArrayData().size());
  }
}

}  // namespace
}  // namespace kx::sim
