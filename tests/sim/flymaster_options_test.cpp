// kestrix-sim flymaster's own options reach the instrument, and the list
// request is answered with the checksum programs in the field send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/flymaster_protocol.h"
#include "sim/flymaster_sim.h"
#include "sim/sim_client.h"
#include "sim/sim_command_line.h"

namespace kx::sim {
namespace {

// Follows command-line options into the built Flymaster protocol and checks the tracks and the
// list text it would send. `ParseInstrumentOptions` gives a command line whose setup builds the
// protocol, and `Built` casts it back to the concrete type so that its tracks can be reached. A
// second test uses a serial line to see which checksums the list request may carry.
const FlymasterProtocol& Built(std::unique_ptr<Protocol>& p) { return dynamic_cast<const FlymasterProtocol&>(*p); }

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

TEST(FlymasterOptions, BrokenTracksAndTheListCountReachTheInstrument) {
  const InstrumentRow* flymaster = FindInstrument("flymaster");
  ASSERT_NE(flymaster, nullptr);
  SimCommandLine cl = ParseInstrumentOptions(
      *flymaster, {"--broken-track", "wrapping-delta", "--broken-track", "no-positions", "--broken-track",
                   "short-delta", "--list-count", "5", "--firmware", "2.3", "--serial", "77"});
  auto p = cl.setup->Build();
  const FlymasterProtocol& f = Built(p);
  ASSERT_EQ(f.TrackCount(), 3u);
  // "2.3" becomes the two numbers 2 and 3, and the same information block is expected to open the
  // tracks compared below.
  const std::string info = FmBlock(kFmFlightInfo, FmFlightInfoPayload(2, 3, 77));
  // 179 59.950' W, then 100 thousandths of a minute further west.
  const FmTrack& wrap = f.Track(0);
  ASSERT_EQ(wrap.blocks.size(), 4u);
  EXPECT_EQ(wrap.blocks[0], info);
  // Skips the two type bytes and the length. 00A4CB4E is 10799950, that is 179 * 60000 + 59950,
  // only 50 short of 180 degrees.
  EXPECT_EQ(Hex(wrap.blocks[1].substr(3, 9)), "00" "401D2A00" "4ECBA400");
  // 64 hex is 100, which takes the longitude to 10800050 and so past 180 degrees. The checksum is
  // 06 ^ 64 ^ 01 = 63.
  EXPECT_EQ(Hex(wrap.blocks[2]), "A2A206" "000064000001" "63");
  EXPECT_EQ(wrap.blocks[3], FmEndOfTrack());
  EXPECT_EQ(f.Track(1).blocks, (std::vector<std::string>{info, FmEndOfTrack()}));
  ASSERT_EQ(f.Track(2).blocks.size(), 4u);
  // Ten bytes of payload are one delta of six and a piece of another. The block's length and
  // checksum still match, so only the delta count gives it away.
  EXPECT_EQ(Hex(f.Track(2).blocks[2]), "A2A20A" "00000000000000000000" "0A");
  // Each track an hour after the one before, every line stating five.
  EXPECT_EQ(f.Track(1).start, f.Track(0).start + 3600);
  const std::string list = f.TrackListText();
  // The stated total is 5 although three tracks exist, while the index in each line still runs
  // from 0.
  EXPECT_EQ(list.find("$PFMLST,5,0,01.01.20,12:00:00,00:01:00*"), 0u) << list;
  EXPECT_NE(list.find("$PFMLST,5,2,01.01.20,14:00:00,00:01:00*"), std::string::npos) << list;

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--broken-track", "wrap"}, {"--list-count", "-1"}, {"--list-count"}}) {
    // Parsing and building both stand inside the check, as either may be the step that refuses.
    EXPECT_THROW(
        {
          SimCommandLine bad = ParseInstrumentOptions(*flymaster, args);
          bad.setup->Build();
        },
        SimError)
        << args[0];
  }
}

TEST(FlymasterSimulatorLine, TheListRequestIsAnsweredWithItsWrittenChecksumAndItsTrueOne) {
  FlymasterConfig c;
  c.log = nullptr;
  c.recordings = {{"f", "AXXX001\r\nHFDTE150619\r\nB1200004512345N00712345EA0100001000\r\n"}};
  FlymasterSimulator sim(std::move(c));
  sim.Start();
  simtest::SerialClient client(sim.DevicePath(), {B57600, false});
  ASSERT_TRUE(client.ok());
  const std::string answer = simtest::Frame("PFMLST,1,0,15.06.19,12:00:00,00:00:00");
  // "*72" is what is sent in the field; 56 is the XOR of the body.
  for (const char* request : {"$PFMDNL,LST,*72\r\n", "$PFMDNL,LST,*56\r\n"}) {
    client.Write(request);
    EXPECT_EQ(client.ReadUntilQuiet(), answer) << request;
  }
  EXPECT_EQ(sim.ProtocolErrors(), std::vector<std::string>{});
  client.Write("$PFMDNL,LST,*73\r\n");
  EXPECT_EQ(client.ReadUntilQuiet(), "");
  EXPECT_EQ(sim.ProtocolErrors(), std::vector<std::string>{"bad checksum: $PFMDNL,LST,*73"});
  sim.Stop();
}

}  // namespace
}  // namespace kx::sim
