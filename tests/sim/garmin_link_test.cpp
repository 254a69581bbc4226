// The simulated Garmin unit's own packet link and records: frames come out
// stuffed and checksummed as a host expects and are read back whole, broken
// frames are dropped without taking the next one with them, and every data
// type reads back what it was written with.
#include "sim/garmin_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/garmin_records.h"
#include "sim/sim_error.h"

namespace kx::sim {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(GarminLink, FramesAreStuffedAndChecksummed) {
  // Product request: nothing to stuff; checksum = -(254 + 0).
  EXPECT_EQ(GarminFrame(254, ""), Bytes({0x10, 254, 0, 0x02, 0x10, 0x03}));
  // An acknowledge of packet 16: its data byte 0x10 is doubled.
  EXPECT_EQ(GarminFrame(6, Bytes({0x10, 0})), Bytes({0x10, 6, 2, 0x10, 0x10, 0, 0xE8, 0x10, 0x03}));
  // A size of 16 is doubled too, and so is a checksum that comes out 0x10:
  // id 0xE0 + size 16 = 0xF0, whose complement is 0x10.
  EXPECT_EQ(GarminFrame(0xE0, std::string(16, '\0')).substr(0, 4), Bytes({0x10, 0xE0, 0x10, 0x10}));
  const std::string frame = GarminFrame(0xE0, std::string(16, '\0'));
  EXPECT_EQ(frame.substr(frame.size() - 4), Bytes({0x10, 0x10, 0x10, 0x03}));
  // A spoilt checksum is off by one.
  EXPECT_EQ(GarminFrame(254, "", true), Bytes({0x10, 254, 0, 0x03, 0x10, 0x03}));
}

TEST(GarminLink, FramesReadBackWholeHoweverTheBytesArrive) {
  const std::vector<GarminPacket> sent = {
      {254, "", true},
      {6, Bytes({0x10, 0}), true},
      {0xE0, std::string(16, '\0'), true},
      {35, std::string(200, '\x10'), true},
      {34, Bytes({0x10, 0x03, 0x10, 0x10, 0x03}), true},
  };
  std::string stream;
  for (const GarminPacket& p : sent) stream += GarminFrame(p.id, p.data);
  for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    GarminDeframer d;
    std::vector<GarminPacket> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) d.Feed(std::string_view(stream).substr(at, chunk), got);
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].id, sent[i].id) << i;
      EXPECT_EQ(got[i].data, sent[i].data) << i;
      EXPECT_TRUE(got[i].checksumOk) << i;
    }
    EXPECT_EQ(d.BrokenFrames(), 0u);
    EXPECT_EQ(d.StrayBytes(), 0u);
  }
}

TEST(GarminLink, BrokenFramesAreDroppedAndTheNextOneIsRead) {
  const std::string good = GarminFrame(10, Bytes({7, 0}));
  struct Case {
    const char* what;
    std::string before;
    std::size_t broken, stray;
    bool checksumOk;
  };
  const Case cases[] = {
      {"line noise", "abc", 0, 3, true},
      {"a lone DLE in the data", Bytes({0x10, 35, 2, 0x10, 0x41, 0, 0x10, 0x03}), 1, 2, true},
      {"no DLE ETX at the end", Bytes({0x10, 10, 0, 0xF6, 0x41}), 1, 0, true},
      {"DLE without ETX at the end", Bytes({0x10, 10, 0, 0xF6, 0x10, 0x41}), 1, 0, true},
      {"the tail of a frame", Bytes({0x10, 0x03}), 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GarminDeframer d;
    std::vector<GarminPacket> got;
    d.Feed(c.before + good, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 10);
    EXPECT_EQ(got[0].data, Bytes({7, 0}));
    EXPECT_EQ(d.BrokenFrames(), c.broken);
    EXPECT_EQ(d.StrayBytes(), c.stray);
  }
  // A wrong checksum is handed on flagged, so the unit can answer it with a
  // NAK, and the frame after it is read as usual.
  GarminDeframer d;
  std::vector<GarminPacket> got;
  d.Feed(GarminFrame(27, Bytes({3, 0}), true) + good, got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].checksumOk);
  EXPECT_EQ(got[0].data, Bytes({3, 0}));
  EXPECT_TRUE(got[1].checksumOk);
}

TEST(GarminRecords, TrackPointsReadBackInEveryType) {
  const GarminFix fix{46.5, -7.25, 1234.0, 1560600000};
  const struct {
    int type;
    std::size_t size;
    bool carriesFlag;
  } types[] = {{300, 13, true}, {301, 21, true}, {302, 25, true}, {304, 23, false}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const std::string data = EncodeTrackPoint(t.type, fix, true);
    EXPECT_EQ(data.size(), t.size);
    EXPECT_EQ(GetU32(data, 8), 1560600000u - 631065600u);  // seconds since 1989-12-31
    bool newTrack = false;
    const auto back = DecodeTrackPoint(t.type, data, &newTrack);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->latitude, fix.latitude, 1e-7);
    EXPECT_NEAR(back->longitude, fix.longitude, 1e-7);
    EXPECT_EQ(back->time, fix.time);
    EXPECT_EQ(back->altitude, t.type == 300 ? 0 : 1234.0);
    EXPECT_EQ(newTrack, t.carriesFlag);
    EXPECT_FALSE(DecodeTrackPoint(t.type, data.substr(0, t.size - 1)));
  }
  EXPECT_EQ(ToSemicircles(180.0), INT32_MIN);  // wraps to -180, the same meridian
  EXPECT_EQ(ToSemicircles(-90.0), -(1 << 30));
  EXPECT_EQ(*DecodeTrackHeader(EncodeTrackHeader("tri")), "tri");
}

TEST(GarminRecords, WaypointsReadBackInEveryType) {
  const SimWaypoint w{"LZ-1", "Landing field", 46.63495, 7.867233, 570};
  const struct {
    int type;
    std::size_t size;  // of the fixed part
    bool altitude;
  } types[] = {{100, 58, false}, {101, 63, false}, {102, 64, false}, {103, 60, false}, {104, 65, false},
               {107, 65, false}, {108, 48, true},  {109, 52, true},  {110, 62, true},  {151, 124, true},
               {152, 124, true}, {154, 126, true}, {155, 127, true}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const std::string data = EncodeWaypoint(t.type, w);
    const bool variable = t.type >= 108 && t.type <= 110;
    // Variable types: ident, comment and four empty texts after the fixed part.
    EXPECT_EQ(data.size(), variable ? t.size + w.id.size() + w.name.size() + 6 : t.size);
    const auto back = DecodeWaypoint(t.type, data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, variable ? "LZ-1" : "LZ-1");
    EXPECT_EQ(back->name, variable ? "Landing field" : "LANDING FIELD");
    EXPECT_NEAR(back->latitude, w.latitude, 1e-7);
    EXPECT_NEAR(back->longitude, w.longitude, 1e-7);
    EXPECT_EQ(back->altitude, t.altitude ? 570 : 0);
    EXPECT_FALSE(DecodeWaypoint(t.type, data.substr(0, t.size - 1)));
  }
  // The marks the program checks in D109 and D110.
  EXPECT_EQ(EncodeWaypoint(109, w)[3], 0x70);
  EXPECT_EQ(static_cast<unsigned char>(EncodeWaypoint(110, w)[3]), 0x80);
  std::string wrong = EncodeWaypoint(109, w);
  wrong[3] = 0x60;
  EXPECT_FALSE(DecodeWaypoint(109, wrong));
  // An unknown altitude is 0.
  std::string unknown = EncodeWaypoint(108, w);
  PutFloat(unknown, 32, 1.0e25f);
  EXPECT_EQ(DecodeWaypoint(108, unknown)->altitude, 0);
}

TEST(GarminRecords, IgcFlightsBecomeDatedFixes) {
  const std::string igc =
      "AXXX001\r\nHFDTE150619\r\n"
      "B2359594518412N00553275EA0092300950\r\n"
      "B2359594518412N0055327\r\n"                // too short: passed over
      "B0000014518412S00553275WA0092300000\r\n";  // past midnight; no GPS altitude
  const GarminTrackLog log = ReadIgcTrack(igc, "t.igc", "t");
  ASSERT_EQ(log.fixes.size(), 2u);
  EXPECT_NEAR(log.fixes[0].latitude, 45 + 18.412 / 60, 1e-9);
  EXPECT_NEAR(log.fixes[0].longitude, 5 + 53.275 / 60, 1e-9);
  EXPECT_EQ(log.fixes[0].altitude, 950);
  EXPECT_EQ(log.fixes[0].time, 1560643199);  // 2019-06-15 23:59:59 UTC
  EXPECT_EQ(log.fixes[1].time, 1560643201);
  EXPECT_LT(log.fixes[1].latitude, 0);
  EXPECT_LT(log.fixes[1].longitude, 0);
  EXPECT_EQ(log.fixes[1].altitude, 923);  // the pressure altitude stands in

  for (const char* bad : {"B2359594518412N00553275EA0092300950\r\n", "HFDTE150619\r\nLXXX\r\n", "HFDTExx\r\n"}) {
    EXPECT_THROW(ReadIgcTrack(bad, "bad.igc", "bad"), SimError) << bad;
  }
}

TEST(GarminRecords, OldUnitsHaveTheirProductsTypes) {
  const struct {
    int product, version, waypointType;
    bool track;
  } cases[] = {{7, 300, 100, false}, {29, 400, 102, true}, {29, 399, 101, true}, {77, 300, 100, true},
               {77, 301, 103, true}, {112, 100, 152, true}, {15, 100, 151, false}};
  for (const auto& c : cases) {
    GarminOldUnit old;
    ASSERT_TRUE(LookUpOldUnit(c.product, c.version, old)) << c.product;
    EXPECT_EQ(old.waypointType, c.waypointType) << c.product;
    EXPECT_EQ(old.hasTrackLog, c.track) << c.product;
  }
  GarminOldUnit old;
  EXPECT_FALSE(LookUpOldUnit(404, 300, old));
}

}  // namespace
}  // namespace kx::sim
