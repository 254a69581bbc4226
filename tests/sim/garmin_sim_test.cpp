// The simulated Garmin unit on a pseudo-terminal: the start-up exchange,
// acknowledges and NAKs both ways, the faults. The referee (gpsbabel) is in
// garmin_referee_long_test.cpp.
#include "sim/garmin_protocol.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/flytec_files.h"
#include "sim/sim_client.h"

#include "sim/garmin_sim_support.h"

namespace kx::sim {
namespace {

TEST(GarminSim, AnswersTheProductRequestAndItsProtocols) {
  GarminUnit unit;
  unit.trackType = 302;
  unit.waypointType = 110;
  unit.waypoints = {{"A", "a", 1, 2, 3}, {"B", "b", 4, 5, 6}, {"C", "c", 7, 8, 9}};
  Rig rig(unit);
  Host host(rig.wire->DevicePath());
  host.Send(kGarminProductRequest);
  auto got = host.Read();
  // Acknowledge, then the product data, which waits for its acknowledge.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kGarminAck);
  EXPECT_EQ(got[0].data, Ack(kGarminProductRequest));
  EXPECT_EQ(got[1].id, kGarminProductData);
  EXPECT_EQ(GetU16(got[1].data, 0), 404);
  EXPECT_EQ(GetU16(got[1].data, 2), 300);
  EXPECT_EQ(got[1].data.substr(4), unit.productText + '\0');
  host.Ack(kGarminProductData);
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kGarminProtocolArray);
  const std::string expected("P\0\0L\1\0A\12\0A\144\0D\156\0A\56\1D\70\1D\56\1", 24);
  EXPECT_EQ(got[0].data, expected);  // P000 L001 A010 A100 D110 A302 D312 D302
  host.Ack(kGarminProtocolArray);
  EXPECT_TRUE(host.Read().empty());
  EXPECT_TRUE(rig.wire->ProtocolErrors().empty());

  // A host NAK has the packet sent again.
  host.Send(kGarminCommand, std::string("\7\0", 2));
  got = host.Read();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].id, kGarminRecords);
  host.Send(kGarminNak, Ack(kGarminRecords));
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kGarminRecords);
  EXPECT_EQ(GetU16(got[0].data, 0), 3);
  // Abort: nothing more comes.
  host.Send(kGarminCommand, std::string("\0\0", 2));
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kGarminAck);
  host.Ack(kGarminRecords);
  host.Read();
  EXPECT_EQ(rig.wire->ProtocolErrors(), std::vector<std::string>{"acknowledge of packet 27 when nothing was sent"});
}

TEST(GarminSim, AnOldUnitSendsNoProtocolArray) {
  GarminUnit unit;
  unit.productId = 77;
  unit.softwareVersion = 350;
  unit.protocolArray = false;
  Rig rig(unit);
  Host host(rig.wire->DevicePath());
  host.Send(kGarminProductRequest);
  ASSERT_EQ(host.Read().size(), 2u);
  host.Ack(kGarminProductData);
  EXPECT_TRUE(host.Read(600).empty());  // the host's time-out is what tells it
}

TEST(GarminSim, FaultsAndMistakesOnBothSides) {
  GarminUnit unit;
  unit.nakPackets = {2};
  WireConfig line;
  line.badChecksumSentences = {1};
  Rig rig(unit, line);
  Host host(rig.wire->DevicePath());
  // The first packet sent (the product data) comes with a wrong checksum.
  host.Send(kGarminProductRequest);
  auto got = host.Read();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[1].checksumOk);
  host.Send(kGarminNak, Ack(kGarminProductData));
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].checksumOk);
  host.Ack(kGarminProductData);
  ASSERT_EQ(host.Read().size(), 1u);
  host.Ack(kGarminProtocolArray);
  // The second packet from the host is answered with a NAK and not acted on.
  host.Send(kGarminCommand, std::string("\6\0", 2));
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kGarminNak);
  EXPECT_EQ(got[0].data, Ack(kGarminCommand));
  // A host packet with a wrong checksum is NAKed and reported.
  std::string bad = GarminFrame(kGarminCommand, std::string("\6\0", 2), true);
  host.line.Write(bad);
  got = host.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kGarminNak);
  EXPECT_EQ(rig.wire->ProtocolErrors(), std::vector<std::string>{"packet 10 with a wrong checksum"});
  // Power off: the unit goes quiet.
  host.Send(kGarminCommand, std::string("\10\0", 2));
  ASSERT_EQ(host.Read().size(), 1u);
  EXPECT_TRUE(rig.protocol.PoweredOff());
  host.Send(kGarminProductRequest);
  EXPECT_TRUE(host.Read().empty());
}

// The referee: gpsbabel, run against the unit's device.
}  // namespace
}  // namespace kx::sim
