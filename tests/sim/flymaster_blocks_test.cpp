// The Flymaster simulator's block encoding and its side of the
// conversation, checked against a third reading of the protocol: bytes
// spelled out here by hand, and a bare serial client on the terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/flymaster_sim.h"
#include "sim/flymaster_track.h"
#include "sim/sim_client.h"

namespace kx::sim {
namespace {

// Checks the Flymaster encoding from the bottom up: single blocks and payloads as hex, then whole
// tracks built from fixes, then fixes read from IGC text and the conversions of pressure and time.
// The last test plays the conversation over a serial line, where the track comes one block at a
// time and each 0xB1 from the client releases the next. `Hex` turns binary into text so that
// expected bytes can be spelled out and a mismatch can be read.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

TEST(FlymasterBlocks, ABlockIsTypeTwiceLengthPayloadAndTheXorOfLengthAndPayload) {
  // The checksum is 03 ^ 01 ^ 02 ^ 04 = 04; the two type bytes are not part of it.
  EXPECT_EQ(Hex(FmBlock(kFmDeltas, std::string("\x01\x02\x04", 3))), "A2A2030102040" "4");
  // The end of the track is a type sent twice and nothing more, with neither length nor checksum.
  EXPECT_EQ(Hex(FmEndOfTrack()), "A3A3");
  FmFix f;
  f.latitude = 0x01020304;
  f.longitude = -2;
  f.gnss = -1;
  f.pressure = 0x1234;
  f.time = 0xA1B2C3D4;
  // Numbers go low byte first and negative ones in two's complement, so -2 becomes FEFFFFFF. One
  // byte stands in front of the latitude.
  EXPECT_EQ(Hex(FmKeyPayload(f)), "00" "04030201" "FEFFFFFF" "FFFF" "3412" "D4C3B2A1");
  const std::string info = FmFlightInfoPayload(2, 31, 0x00ABCDEF);
  ASSERT_EQ(info.size(), 63u);
  EXPECT_EQ(Hex(info.substr(0, 8)), "021F0000EFCDAB00");
}

TEST(FlymasterBlocks, FixesBecomeAKeyAndDeltasUntilAChangeDoesNotFit) {
  std::vector<FmFix> fixes(4);
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    fixes[i].latitude = 2760000 + static_cast<int>(i);
    fixes[i].pressure = 9000;
    // 255 seconds is the largest step one byte can hold, so these fixes sit right on the limit.
    fixes[i].time = 1000 + static_cast<std::uint32_t>(i) * 255;
  }
  fixes[3].time = fixes[2].time + 256;  // one second more than a delta holds
  const FmTrack t = FmEncodeTrack(fixes, "t", 1, 2, 3);
  // Flight information, a key for the first fix, deltas for the next two, a new key for the
  // fourth, and the end.
  ASSERT_EQ(t.blocks.size(), 5u);
  EXPECT_EQ(static_cast<unsigned char>(t.blocks[0][0]), kFmFlightInfo);
  EXPECT_EQ(static_cast<unsigned char>(t.blocks[1][0]), kFmKey);
  // Length 0C is two deltas of six bytes, each with latitude +1 and time +255 (FF). The pairs of
  // 01 and FF cancel out in the XOR, which leaves the length as the checksum.
  EXPECT_EQ(Hex(t.blocks[2]), "A2A20C" "00010000" "00FF" "00010000" "00FF" "0C");
  EXPECT_EQ(static_cast<unsigned char>(t.blocks[3][0]), kFmKey);
  EXPECT_EQ(t.blocks[4], FmEndOfTrack());
  EXPECT_EQ(t.start, 1000u);
  EXPECT_EQ(t.duration, 255u * 2 + 256);
}

TEST(FlymasterBlocks, AnIgcFixKeepsItsThousandthsOfAMinuteWestPositive) {
  const std::string igc =
      "AXXX001\r\nHFDTE020304\r\n"
      "B2359594612345N00730500WA0150001600\r\n"
      "B0000014612345S00730500EA-001201600\r\n";
  const std::vector<FmFix> f = FmFixesOfIgc(igc, "x");
  ASSERT_EQ(f.size(), 2u);
  // Whole degrees count 60000 each, and the minutes 12.345 add 12345. Longitude is positive to the
  // west, so the W fix stays positive and the E fix turns negative.
  EXPECT_EQ(f[0].latitude, 46 * 60000 + 12345);
  EXPECT_EQ(f[0].longitude, 7 * 60000 + 30500);
  EXPECT_EQ(f[1].latitude, -(46 * 60000 + 12345));
  EXPECT_EQ(f[1].longitude, -(7 * 60000 + 30500));
  EXPECT_EQ(f[0].gnss, 1600);
  // The clock ran back across midnight: the next day.
  EXPECT_EQ(f[0].time, FmSecondsOf(2004, 3, 2, 86399));
  // From 23:59:59 to 00:00:01 is two seconds, although the file states only one date.
  EXPECT_EQ(f[1].time, f[0].time + 2);
  // A fix keeps the pressure and not the barometric altitude, so the altitude is checked by
  // converting back.
  EXPECT_EQ(FmAltitudeOf(f[0].pressure), 1500);
  EXPECT_EQ(FmAltitudeOf(f[1].pressure), -12);
  // Without a date line the fixes cannot be placed in time, and the text is refused.
  EXPECT_THROW(FmFixesOfIgc("B2359594612345N00730500WA0150001600\r\n", "x"), SimError);
}

TEST(FlymasterBlocks, PressuresOfTheStandardAtmosphere) {
  EXPECT_EQ(FmAltitudeOf(10133), 0);
  EXPECT_EQ(FmAltitudeOf(5000), 5572);
  // Pressure is stored in steps of 10 Pa, and near 9000 m one step is about two metres of air, so
  // the way there and back may be off by one metre.
  for (int m = -300; m <= 9000; m += 7) EXPECT_LE(std::abs(FmAltitudeOf(FmPressureFor(m)) - m), 1) << m;
  EXPECT_EQ(FmDateOf(FmSecondsOf(2024, 2, 29, 3723)).day, 29);
  EXPECT_EQ(FmSecondsOf(2000, 1, 1, 0), 0u);
}

TEST(FlymasterSimulatorLine, ItAnswersTheListAndSendsEachBlockOnlyAfterItsAcknowledgement) {
  FlymasterConfig c;
  c.log = nullptr;
  c.recordings = {{"f", "AXXX001\r\nHFDTE150619\r\nB1200004512345N00712345EA0100001000\r\n"
                        "B1200014512346N00712346EA0100101001\r\n"}};
  FlymasterSimulator sim(std::move(c));
  sim.Start();
  simtest::SerialClient client(sim.DevicePath(), {B57600, false});
  ASSERT_TRUE(client.ok());
  client.Write("$PBRSNP,*21\r\n");
  EXPECT_EQ(client.ReadUntilQuiet(), simtest::Frame("PBRSNP,F1,,10203,1.22"));
  client.Write("$PFMDNL,LST,*72\r\n");
  EXPECT_EQ(client.ReadUntilQuiet(), simtest::Frame("PFMLST,1,0,15.06.19,12:00:00,00:00:01"));
  // 2019-06-15 12:00:00; the checksum in lower case.
  const std::string body = "PFMDNL,190615120000,";
  unsigned x = 0;
  // The XOR is worked out here by hand because the lower-case digits are the point of this
  // request.
  for (char ch : body) x ^= static_cast<unsigned char>(ch);
  char cs[8];
  std::snprintf(cs, sizeof cs, "*%02x\r\n", x);
  client.Write("$" + body + cs);
  const std::string info = client.ReadUntilQuiet();
  // The read waits for the line to fall quiet, so a key sent before its acknowledgement would show
  // up here as extra bytes.
  EXPECT_EQ(info, FmBlock(kFmFlightInfo, FmFlightInfoPayload(1, 22, 10203)));
  client.Write("\xB1");
  const std::string key = client.ReadUntilQuiet();
  // Two type bytes, a length, 17 bytes of payload (11 hex) and a checksum.
  ASSERT_EQ(key.size(), 21u);
  EXPECT_EQ(Hex(key.substr(0, 3)), "A1A111");
  client.Write("\xB1");
  // One thousandth of a minute north and east (west positive: -1), a metre
  // up and 10 Pa less, one second.
  EXPECT_EQ(Hex(client.ReadUntilQuiet()), "A2A206" "0001FF01FF01" "07");
  client.Write("\xB1");
  EXPECT_EQ(Hex(client.ReadUntilQuiet()), "A3A3");
  EXPECT_EQ(sim.ProtocolErrors(), std::vector<std::string>{});
  sim.Stop();
}

}  // namespace
}  // namespace kx::sim
