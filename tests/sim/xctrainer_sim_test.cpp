// The demo XC Trainer / Top Navigator read a third way: the lines of its
// logs and its waypoint records as the protocols lay them out, and the
// line each choice of what the pilot sends puts on the wire.
#include <gtest/gtest.h>

#include <string>

#include "sim/instruments.h"
#include "sim/sim_command_line.h"
#include "sim/xctrainer_protocol.h"

namespace kx::sim {
namespace {

unsigned XorOf(const std::string& s) {
  unsigned x = 0;
  // The cast matters for the binary waypoint records: a negative char would be sign-extended and
  // set bits above the lowest eight.
  for (char c : s) x ^= static_cast<unsigned char>(c);
  return x;
}

TEST(XcTrainerSim, MxpLinesCarryTheirLengthsAndChecksums) {
  XctInstrument x;
  x.mxp = true;
  const std::string text = XctProtocol(x).MxpText();
  const std::string header = text.substr(0, text.find("\r\n"));
  ASSERT_EQ(header.size(), 38u);
  EXPECT_EQ(header.substr(0, 3), "@xc");
  EXPECT_EQ(header.substr(25, 2), "01") << "the datum";
  // The last two of the 38 characters are the checksum in hex, taken over the 36 before them.
  EXPECT_EQ(std::stoul(header.substr(36, 2), nullptr, 16), XorOf(header.substr(0, 36)));
  // 40 is the header's 38 characters and its CR LF, where the first fix line begins.
  const std::string first = text.substr(40, text.find("\r\n", 40) - 40);
  ASSERT_EQ(first.size(), 32u) << "format 2: both altitudes";
  EXPECT_EQ(first.substr(0, 4), "0001");
  EXPECT_EQ(std::stoul(first.substr(30, 2), nullptr, 16), XorOf(first.substr(0, 30)));
}

TEST(XcTrainerSim, TncmLogHasAHeaderOfSeventyEightAndBlocksOfThirty) {
  XctInstrument x;
  const std::string text = XctProtocol(x).TncmText();
  const std::size_t at = text.find("@TN");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find("\r\n", at) - at, 78u);
  std::size_t blocks = 0;
  // Searching on from p + 1 finds each marker once. Four blocks for 120 seconds make 30 seconds a
  // block.
  for (std::size_t p = text.find("AC0\r\n"); p != std::string::npos; p = text.find("AC0\r\n", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 4u) << "120 seconds of the demo flight";
  EXPECT_EQ(text.substr(text.size() - 6), "@EOF\r\n");
}

TEST(XcTrainerSim, WaypointRecordsAreThirtyOneBytesWithTheirChecksum) {
  XctInstrument x;
  x.waypoints = {{"LAUNCH", "", -46.5, 7.9, 1580}};
  const auto items = XctProtocol(x).WaypointItems();
  ASSERT_EQ(items.size(), 1u);
  const std::string& r = items[0];
  ASSERT_EQ(r.size(), 31u);
  EXPECT_EQ(r.substr(0, 4), "@@WP");
  // The checksum is a raw byte here, not hex. It covers bytes 2 to 27, from "WP" on, and leaves
  // out the two leading "@".
  EXPECT_EQ(static_cast<unsigned char>(r[28]), XorOf(r.substr(2, 26)));
  EXPECT_EQ(r.substr(29), "\r\n");
  // Three bytes, lowest first, in two's complement. -46.5 × 6000 is -279000, stored as 0xFBBE28,
  // that is 28 BE FB. Taking off 0x1000000 restores the sign, which is right only for a negative
  // latitude.
  const int lat = static_cast<unsigned char>(r[22]) | (static_cast<unsigned char>(r[23]) << 8) |
                  (static_cast<unsigned char>(r[24]) << 16);
  EXPECT_EQ(lat - 0x1000000, -279000) << "-46.5 degrees in 1/6000";
}

TEST(XcTrainerSim, WhatThePilotSendsSetsTheLine) {
  const InstrumentRow* row = FindInstrument("xctrainer");
  ASSERT_NE(row, nullptr);
  struct Case {
    std::vector<std::string> args;
    unsigned baud;
    FlowControl flow;
  } cases[] = {
      {{}, 57600, FlowControl::kXonXoff},
      {{"--topnav"}, 9600, FlowControl::kNone},
      {{"--topnav", "--mxp"}, 57600, FlowControl::kNone},
      {{"--push", "waypoints"}, 9600, FlowControl::kNone},
      {{"--push", "none"}, 9600, FlowControl::kXonXoff},
  };
  for (const Case& c : cases) {
    const SimCommandLine cl = ParseInstrumentOptions(*row, c.args);
    // The argument count is only a label to help find the failing case.
    EXPECT_EQ(cl.wire.expectBaud, c.baud) << c.args.size();
    EXPECT_EQ(cl.wire.flowControl, c.flow) << c.args.size();
  }
}

}  // namespace
}  // namespace kx::sim
