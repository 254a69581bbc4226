// kestrix-sim mlr and logit against a third reading of their protocols:
// commands framed here, replies and dump frames decoded here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/mlr_sim.h"
#include "sim/sim_client.h"

namespace kx::sim {
namespace {

using simtest::SerialClient;

// Three fixes on 2019-06-15 from 12:00:00.
const char kFlight[] =
    "AXXXABC\r\nHFDTE150619\r\n"
    "B1200004518000N00553000EA0090000950\r\n"
    "B1200304518500S00553500WA0091000960\r\n"
    "B1201054519000N00554000EA-001201000\r\n";

// 2019-06-15 12:00:00 UTC since 1980-01-06.
constexpr std::uint32_t kFirstFix = 1560600000u - 315964800u;

struct Frame {
  int sequence = 0;
  std::string kind;                // "DEBUT", "FIN", "RESTART", or "data"
  std::vector<std::uint8_t> body;  // a data frame's records
};

std::uint32_t Be(const std::uint8_t* b, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// Every frame of a dump, each checked: mark, letter, type, sum, CR LF.
std::vector<Frame> Frames(const std::string& bytes, char letter, std::size_t recordSize) {
  std::vector<Frame> out;
  std::size_t i = bytes.find('\x8B');
  while (i != std::string::npos && i + 4 < bytes.size()) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Frame f;
    f.sequence = b[i + 1];
    EXPECT_EQ(bytes[i + 2], letter);
    std::size_t end = i + 4;
    if (b[end] == 0) {
      const std::size_t count = b[end + 1];
      f.kind = "data";
      f.body.assign(b + end + 2, b + end + 2 + count * recordSize);
      end += 2 + count * recordSize;
    } else {
      for (const char* k : {"DEBUT", "FIN", "RESTART"}) {
        if (bytes.compare(end, std::string(k).size(), k) == 0) f.kind = k;
      }
      end += f.kind.size();
    }
    unsigned sum = 0;
    for (std::size_t k = i; k < end; ++k) sum += b[k];
    EXPECT_EQ(Be(b + end, 2), sum & 0xFFFF) << "frame " << out.size();
    EXPECT_EQ(bytes.substr(end + 2, 2), "\r\n");
    out.push_back(f);
    i = bytes.find('\x8B', end + 4);
  }
  return out;
}

TEST(MlrSim, IdentifiesAndDumpsTheFlightInNumberedFramesAfterItsSpeedChange) {
  MlrConfig c;
  c.recordings.push_back({"three", kFlight});
  c.trackPerFrame = 2;
  c.firstSequence = 255;
  c.switchSeconds = 0.05;
  c.log = nullptr;
  MlrSimulator sim(c);
  sim.Start();
  SerialClient client(sim.DevicePath(), {B4800, false});
  ASSERT_TRUE(client.ok());
  client.Write("$PMLR,26,01,01,0339\r\n");
  EXPECT_EQ(client.ReadUntilQuiet(), simtest::Frame("PMLR,IDGPS,01,SP24 XC,,24017,2.72,GPS"));
  client.Write("$PMLR,24,02,0101,0399\r\n");
  const std::vector<Frame> frames = Frames(client.ReadUntilQuiet(), 'T', 18);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].kind, "DEBUT");
  EXPECT_EQ(frames[0].sequence, 255);
  EXPECT_EQ(frames[1].sequence, 0);
  EXPECT_EQ(frames[3].kind, "FIN");
  const std::uint8_t* r = frames[1].body.data();
  EXPECT_EQ(Be(r, 2), 1u);
  EXPECT_EQ(Be(r + 2, 4), kFirstFix);
  // 45 degrees 18.000 minutes north as semicircles; the GPS altitude, 950 m,
  // as decimetres (not the pressure altitude before it).
  EXPECT_EQ(static_cast<std::int32_t>(Be(r + 6, 4)), static_cast<std::int32_t>(std::llround(45.3 * 2147483648.0 / 180)));
  EXPECT_EQ(Be(r + 14, 3), 9500u);
  EXPECT_EQ(Be(frames[1].body.data() + 18, 2), 2u);
  EXPECT_EQ(Be(frames[2].body.data(), 2), 3u);
  // The third fix is at 12:01:05.
  EXPECT_EQ(Be(frames[2].body.data() + 2, 4), kFirstFix + 65);
  sim.Stop();
  EXPECT_TRUE(sim.ProtocolErrors().empty());
}

TEST(LogItSim, ChecksCommandsAndResumesFromThePointAsked) {
  LogItConfig c;
  c.tracklogger = true;
  c.recordings.push_back({"three", kFlight});
  c.perFrame = 1;
  c.switchSeconds = 0.05;
  c.log = nullptr;
  LogItSimulator sim(c);
  sim.Start();
  SerialClient client(sim.DevicePath(), {B4800, false});
  ASSERT_TRUE(client.ok());
  client.Write("$PMLR,58,00,02B0\r\n");
  EXPECT_EQ(client.ReadUntilQuiet(), simtest::Frame("PMLR,NUMTRACKPOINTS,3"));
  // "$PMLR,59,2," sums to 0x0283.
  client.Write("$PMLR,59,2,0283\r\n");
  client.Write("$PMLR,24,02,0102,039A\r\n");
  const std::vector<Frame> frames = Frames(client.ReadUntilQuiet(), 'T', 18);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].kind, "RESTART");
  // Numbered from 1 again, starting at the second fix.
  EXPECT_EQ(Be(frames[1].body.data(), 2), 1u);
  EXPECT_EQ(Be(frames[1].body.data() + 2, 4), kFirstFix + 30);
  EXPECT_EQ(frames[3].kind, "FIN");
  EXPECT_TRUE(sim.ProtocolErrors().empty());
  // A wrong check is the program's mistake.
  client.Write("$PMLR,99,00,02B6\r\n");
  client.ReadUntilQuiet(100);
  sim.Stop();
  ASSERT_EQ(sim.ProtocolErrors().size(), 1u);
  EXPECT_NE(sim.ProtocolErrors()[0].find("wrong check"), std::string::npos);
  EXPECT_EQ(sim.Instrument_().Erases(), 0);
}

}  // namespace
}  // namespace kx::sim
