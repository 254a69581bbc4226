// kestrix-sim digifly against a third reading of the protocol: requests
// framed here, replies decoded here, the memory layout checked against the
// flight it was filled from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "sim/digifly_sim.h"
#include "sim/flytec_files.h"
#include "sim/sim_command_line.h"
#include "sim/sim_client.h"

namespace kx::sim {
namespace {

using simtest::Frame;
using simtest::SerialClient;

// Three fixes on 2019-06-15 from 12:00:00, the last past a minute boundary.
const char kFlight[] =
    "AXXXABC\r\nHFDTE150619\r\n"
    "B1200004518000N00553000EA0090000950\r\n"
    "B1200304518500S00553500WA0091000960\r\n"
    "B1201054519000N00554000EA-001201000\r\n";

// 2019-06-15 12:00:00 UTC in the instrument's epoch (1980-01-06).
constexpr std::uint32_t kFirstFix = 1560600000u - 315964800u;

// Two digits make one byte, so "0A1F" gives 10 and 31. A last digit without a partner is dropped,
// and empty text gives an empty vector.
std::vector<std::uint8_t> HexBytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}
// The data of a "$ID,hex*hh\r\n" reply, after checking its checksum.
std::vector<std::uint8_t> ReplyData(const std::string& reply, const std::string& id) {
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(reply.rfind("$" + id + ",", 0), 0u) << reply;
  const std::size_t star = reply.find('*');
  EXPECT_NE(star, std::string::npos);
  // Without the star the lengths worked out below would mean nothing, so the helper returns no
  // data and the caller's size check fails as well.
  if (star == std::string::npos) return {};
  // Framing the text between "$" and "*" again and comparing the whole reply checks the checksum
  // and the line end together, and also that nothing follows them.
  EXPECT_EQ(reply, Frame(reply.substr(1, star - 1)));
  // The data starts after "$", the identifier and a comma. In "$PDGFRMM,0000*" that is position 9,
  // the star is at 13, and 13 - 7 - 2 leaves the four digits.
  return HexBytes(reply.substr(id.size() + 2, star - id.size() - 2));
}
// Low byte first. The top byte is widened to unsigned before its shift, since as a plain int a
// value of 128 or more would be shifted into the sign bit.
std::uint32_t Le32(const std::uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24; }
// The four bytes are the bit pattern of a 32-bit float, low byte first; memcpy moves the pattern
// over without a conversion of the number.
double Float(const std::uint8_t* b) {
  const std::uint32_t v = Le32(b);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// Positions are kept in radians, while the tests compare degrees.
double Degrees(const std::uint8_t* b) { return Float(b) * 180.0 / 3.14159265358979323846; }

DigiflyConfig Config() {
  DigiflyConfig c;
  c.recordings = {{"small", kFlight}};
  // Records are 23 bytes long. The first takes offsets 4060 to 4082 of page 7; the second would
  // end at 4105, so it starts at offset 0 of the next page.
  c.trackStart = {7, 4060};  // the second record goes to page 8
  c.userWaypoints = {{"LAUNCH", "Launch above lake", 46.5, 7.9, 1580}};
  c.log = nullptr;
  return c;
}

TEST(DigiflySim, ProductListAndTrackRecordsAreAsTheFlightSays) {
  DigiflySimulator sim(Config());
  sim.Start();
  SerialClient client(sim.DevicePath(), {B115200, false});
  ASSERT_TRUE(client.ok());
  client.Write(Frame("PDGFVID"));
  EXPECT_EQ(client.ReadUntilQuiet(), Frame("PDGFVID,DIGIFLY AIR,3.12,40123,DEMO PILOT"));

  client.Write(Frame("PDGFFLL"));
  const std::string list = client.ReadUntilQuiet();
  ASSERT_EQ(list.rfind("$PDGFFLL,1,", 0), 0u) << list;
  // "$PDGFFLL,1," is 11 characters long, and the entry after it is 14 bytes written as 28 hex
  // digits.
  const auto entry = HexBytes(list.substr(11, 28));
  ASSERT_EQ(entry.size(), 14u);
  EXPECT_EQ(Le32(&entry[0]), kFirstFix);
  EXPECT_EQ(entry[4], 7);
  // Byte orders are mixed within one entry: times go low byte first, the offsets within a page
  // high byte first.
  EXPECT_EQ(entry[5] << 8 | entry[6], 4060);
  // The last fix is at 12:01:05, 65 seconds after the first.
  EXPECT_EQ(Le32(&entry[7]), kFirstFix + 65);
  EXPECT_EQ(entry[11], 8);
  EXPECT_EQ(entry[12] << 8 | entry[13], 2 * 23 - 1);  // the last byte of the third record

  // The arguments are the kind of memory, the page, the offset in it and the number of bytes. Here
  // that is exactly the first record of the flight.
  client.Write(Frame("PDGFRMM,2,7,4060,23"));
  const auto first = ReplyData(client.ReadUntilQuiet(), "PDGFRMM");
  ASSERT_EQ(first.size(), 23u);
  EXPECT_EQ(first[0], 1);  // the segment start
  EXPECT_EQ(Le32(&first[1]), kFirstFix);
  EXPECT_NEAR(Degrees(&first[5]), 45.3, 1e-6);
  EXPECT_NEAR(Degrees(&first[9]), 5.8833333, 1e-6);
  // The altitudes are high byte first, unlike the time and the floats before them: the pressure
  // altitude at 13 and the GNSS altitude at 21.
  EXPECT_EQ(first[13] << 8 | first[14], 900);
  EXPECT_EQ(first[21] << 8 | first[22], 950);

  // The record at offset 23 is read before the one at offset 0, so a read must depend on its own
  // arguments and not on where the last one ended.
  client.Write(Frame("PDGFRMM,2,8,23,23"));
  const auto third = ReplyData(client.ReadUntilQuiet(), "PDGFRMM");
  ASSERT_EQ(third.size(), 23u);
  EXPECT_EQ(third[0], 0);
  EXPECT_EQ(Le32(&third[1]), kFirstFix + 65);
  // The cast to 16 signed bits brings back altitudes below zero: the bytes FF F4 are 65524
  // unsigned and -12 signed.
  EXPECT_EQ(static_cast<std::int16_t>(third[13] << 8 | third[14]), -12);
  EXPECT_EQ(third[21] << 8 | third[22], 1000);

  client.Write(Frame("PDGFRMM,2,8,0,23"));
  const auto second = ReplyData(client.ReadUntilQuiet(), "PDGFRMM");
  ASSERT_EQ(second.size(), 23u);
  // This fix is south and west, and both signs have to survive: 45 degrees 18.500 minutes S is
  // -45.308333.
  EXPECT_NEAR(Degrees(&second[5]), -45.308333, 1e-6);
  EXPECT_NEAR(Degrees(&second[9]), -5.891666, 1e-6);
  // The message after the check is evaluated only when the check fails, so `front()` is not called
  // on an empty list.
  EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();
}

TEST(DigiflySim, AWaypointWriteIsStoredReadBackAndSavedAsGpx) {
  access_test::TempDir home;
  DigiflyConfig c = Config();
  c.receivedPath = home / "received.gpx";
  DigiflySimulator sim(c);
  sim.Start();
  SerialClient client(sim.DevicePath(), {B115200, false});
  // Kind 1 addresses waypoints, which are 44 bytes each; this is the first one, at the start of
  // page 230.
  client.Write(Frame("PDGFRMM,1,230,0,44"));
  const auto launch = ReplyData(client.ReadUntilQuiet(), "PDGFRMM");
  ASSERT_EQ(launch.size(), 44u);
  EXPECT_EQ(std::string(launch.begin(), launch.begin() + 6), "LAUNCH");
  EXPECT_NEAR(Degrees(&launch[6]), 46.5, 1e-6);
  // In a waypoint the altitude is low byte first, the opposite of a track record.
  EXPECT_EQ(launch[14] | launch[15] << 8, 1580);
  EXPECT_EQ(launch[16], 3);
  // The name field holds 16 characters, so the configured name loses its last letter.
  EXPECT_EQ(std::string(launch.begin() + 17, launch.begin() + 33), "Launch above lak");

  // A record: "TOP", 2.0 and -1.0 radians, 2340 m, an airfield.
  std::string record = "TOP   ";
  for (float f : {2.0f, -1.0f}) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    // Shifting by 0, 8, 16 and 24 bits appends the float low byte first, as the instrument keeps
    // it.
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>(v >> (8 * i)));
  }
  // 0x24 0x09 is 0x0924, or 2340. With 6 bytes of identifier, 8 of position, 3 here, 16 of name
  // and 11 of padding the record comes to 44.
  record += std::string("\x24\x09\x01", 3) + "Summit          " + std::string(11, '\0');
  std::string hex;
  for (char ch : record) {
    char b[4];
    // Through unsigned char a byte such as 0xBF prints as two digits; a negative char would be
    // widened to an int and print as eight.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(ch));
    hex += b;
  }
  client.Write(Frame("PDGFWMM,1,231,44," + std::to_string(record.size()) + "," + hex));
  // The checksum is the XOR of the seven letters: the two Ms cancel out, and P, D, G, F and W
  // leave 42 hex.
  EXPECT_EQ(client.ReadUntilQuiet(), "$PDGFWMM*42\r\n");
  client.Write(Frame("PDGFRMM,1,231,44,44"));
  EXPECT_EQ(ReplyData(client.ReadUntilQuiet(), "PDGFRMM"), std::vector<std::uint8_t>(record.begin(), record.end()));
  // The area is named by its first page, 230, yet takes in the record just written to page 231.
  // Identifier and name come back without their padding.
  const auto area = sim.AreaWaypoints(230);
  ASSERT_EQ(area.size(), 2u);
  EXPECT_EQ(area[1].id, "TOP");
  EXPECT_EQ(area[1].name, "Summit");
  // The simulator was given a copy of the configuration, so the path can still be read from `c`.
  // The file holds the waypoint loaded at the start as well as the received one.
  const std::string gpx = ReadTextFile(c.receivedPath);
  EXPECT_NE(gpx.find("<name>TOP</name>"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<name>LAUNCH</name>"), std::string::npos) << gpx;
  EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();
}

TEST(DigiflySim, EmptyRecordsRefusedWritesAndStrayTailsAreAsConfigured) {
  DigiflyConfig c = Config();
  c.userWaypoints.push_back({"SECOND", "", 46.0, 7.0, 400});
  // Records count from 0, so this is the second one, at offset 44. Refused writes count from 1, so
  // the line below means the very first write.
  c.emptyRecords = {1};
  c.refusedWrites = {1};
  c.replyTail = 5;
  DigiflySimulator sim(c);
  sim.Start();
  SerialClient client(sim.DevicePath(), {B115200, false});
  // The second waypoint passes over the empty record 1.
  client.Write(Frame("PDGFRMM,1,230,44,44"));
  std::string reply = client.ReadUntilQuiet();
  // An empty record reads as 44 bytes of FF, which is 88 letters F.
  const std::string empty = Frame("PDGFRMM," + std::string(88, 'F'));
  // The stray tail stands between the checksum and the line end, hence the cut two characters
  // before the end of the frame.
  EXPECT_EQ(reply, empty.substr(0, empty.size() - 2) + "ZZZZZ\r\n");
  client.Write(Frame("PDGFRMM,1,230,88,6"));
  reply = client.ReadUntilQuiet();
  EXPECT_EQ(reply.substr(0, 21), "$PDGFRMM,5345434F4E44") << reply;  // "SECOND"
  EXPECT_EQ(reply.substr(reply.size() - 7), "ZZZZZ\r\n");

  // The first write is refused and keeps nothing; the second is taken.
  const std::string write = Frame("PDGFWMM,1,230,44,44," + std::string(88, '0'));
  client.Write(write);
  // The refusal is compared as a complete frame: the stray tail seen on the read replies is not
  // expected on write replies.
  EXPECT_EQ(client.ReadUntilQuiet(), Frame("PDGFWMM,ERR"));
  EXPECT_EQ(sim.AreaWaypoints(230).size(), 2u);
  client.Write(write);
  EXPECT_EQ(client.ReadUntilQuiet(), "$PDGFWMM*42\r\n");
  client.Write(Frame("PDGFRMM,1,230,44,2"));
  EXPECT_EQ(client.ReadUntilQuiet(), Frame("PDGFRMM,0000").insert(Frame("PDGFRMM,0000").size() - 2, "ZZZZZ"));
  // The count takes in the refused write too.
  EXPECT_EQ(sim.Writes(), 2);
  EXPECT_TRUE(sim.ProtocolErrors().empty()) << sim.ProtocolErrors().front();
}

TEST(DigiflySim, TheProgramsMistakesAreNamedAndUnanswered) {
  const std::vector<std::string> wrong = {
      "$PDGFVID*00\r\n",                  // a wrong checksum
      Frame("PDGFRMM,2,7,4090,23"),       // across the end of a page
      Frame("PDGFRMM,2,7,0,101"),         // more than a reply carries
      Frame("PDGFRMM,1,7,0,44"),          // waypoint kind on a track page
      Frame("PDGFWMM,1,7,0,1,00"),        // a write outside the waypoint pages
      "\x11" + Frame("PDGFVID"),          // an XON: the line has no flow control
  };
  for (const std::string& w : wrong) {
    SCOPED_TRACE(w);
    // Each mistake gets a simulator of its own, because errors gather in the simulator and one
    // left by an earlier case would satisfy the check.
    DigiflySimulator sim(Config());
    sim.Start();
    SerialClient client(sim.DevicePath(), {B115200, false});
    client.Write(w);
    const std::string reply = client.ReadUntilQuiet(200);
    // Only replies to memory reads and writes are ruled out; an answer to the product request that
    // follows the XON would still pass.
    EXPECT_TRUE(reply.find("PDGFRMM") == std::string::npos && reply.find("PDGFWMM") == std::string::npos) << reply;
    EXPECT_FALSE(sim.ProtocolErrors().empty());
  }
}

TEST(DigiflyOptions, TheVariantSetsTheSpeedAndBadValuesAreRefused) {
  const InstrumentRow* row = FindInstrument("digifly");
  ASSERT_NE(row, nullptr);
  {
    SimCommandLine cl = ParseInstrumentOptions(*row, {});
    EXPECT_EQ(cl.wire.expectBaud, 115200u);
    EXPECT_EQ(cl.wire.flowControl, FlowControl::kNone);
  }
  {
    SimCommandLine cl =
        ParseInstrumentOptions(*row, {"--empty-records", "0,5", "--refuse-write", "3", "--refuse-write", "4",
                                      "--reply-tail", "9", "--compid", "7"});
    auto p = cl.setup->Build();
    // A cast to a reference throws `std::bad_cast` if the setup built some other protocol, which
    // fails the test.
    const auto& protocol = dynamic_cast<const DigiflyProtocol&>(*p);
    const auto comp = protocol.AreaWaypoints(kDigiflyCompArea);
    ASSERT_EQ(comp.size(), 1u);  // in record 1, past the empty record 0
  }
  {
    SimCommandLine cl = ParseInstrumentOptions(*row, {"--leonardo", "--track-start", "3:100", "--compid", "7"});
    // The option has to reach two places that must agree: the speed the wire expects and the speed
    // the protocol reports.
    EXPECT_EQ(cl.wire.expectBaud, 38400u);
    auto p = cl.setup->Build();
    const auto& protocol = dynamic_cast<const DigiflyProtocol&>(*p);
    EXPECT_EQ(protocol.Baud(), 38400u);
    const auto comp = protocol.AreaWaypoints(kDigiflyCompArea);
    ASSERT_EQ(comp.size(), 1u);
    EXPECT_EQ(comp[0].id, "COMPID");
  }
  // These are refused while the options are read, before anything is built. The page is a single
  // byte in the flight list, so 256 cannot be one, and writes count from 1, so there is no write
  // 0.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--track-start", "256:0"}, {"--track-start", "1"}, {"--compid", "-1"}, {"--igc", "/nonexistent.igc"},
           {"--empty-records", "186"}, {"--empty-records", "1,x"}, {"--refuse-write", "0"}, {"--reply-tail", "-1"}}) {
    EXPECT_THROW(ParseInstrumentOptions(*row, args), SimError) << args[0];
  }
  // Flights that would run into the waypoint pages.
  DigiflyInstrument full;
  full.recordings = {{"small", kFlight}};
  // The start page alone is not the mistake; it takes the flight's records as well to reach the
  // waypoint pages, and so the refusal is expected from the constructor.
  full.trackStart = {227, 4080};
  EXPECT_THROW(DigiflyProtocol{full}, SimError);
}

}  // namespace
}  // namespace kx::sim
