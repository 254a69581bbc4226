// The demo Magellan receiver against a host written here: its version
// reply, the track log and waypoint streams, uploads kept and written,
// handshake answers, and the program's mistakes it reports.
#include "sim/magellan_protocol.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "sim/flytec_files.h"
#include "sim/instruments.h"
#include "sim/sim_client.h"

namespace kx::sim {
namespace {

using simtest::Frame;
using simtest::SerialClient;

// Polls because a write returns before the simulator has dealt with it. The condition is tried
// before the deadline, so one that already holds returns true at once; after 30 seconds the answer
// is false.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The wire must be started before the host opens its device, and the host is closed before the
// wire stops. The protocol comes first among the members since the wire is built from it.
struct Rig {
  explicit Rig(MagellanUnit unit, WireConfig line = {}) : protocol(std::move(unit)) {
    wire = std::make_unique<Wire>(std::move(line), protocol);
    wire->Start();
    host = std::make_unique<SerialClient>(wire->DevicePath(), SerialClient::Line{B9600, false});
  }
  ~Rig() {
    host.reset();
    wire->Stop();
  }
  // Frame supplies the sentence's checksum and line end, so tests pass only the body. All
  // sentences that arrive before the line falls quiet are returned together.
  std::string Ask(const std::string& body) {
    host->Write(Frame(body));
    return host->ReadUntilQuiet(300);
  }
  MagellanProtocol protocol;
  std::unique_ptr<Wire> wire;
  std::unique_ptr<SerialClient> host;
};

TEST(MagellanSim, AnswersTheVersionAndStreamsTheTransfersEndedByTheEndCommand) {
  MagellanUnit unit;
  unit.version = "3.10";
  // 0.468717 degrees times 60 is 28.123 minutes, giving 4728.123. The altitude 1234.4 goes out as
  // 01234 and -3 as 00000, and 1437739290 is 12:01:30 on 24 July 2015.
  unit.tracks.push_back({"T", {{47.468717, 8.5576, 1234.4, 1437739290}, {-33.5, -70.25, -3, 1437739291}}});
  unit.waypoints = {{"LZ", "Landing", -33.634950, -70.867233, 570}};
  // A compId adds one more waypoint, COMPID, after the unit's own and before the end command.
  unit.compId = 4711;
  Rig rig(unit);
  ASSERT_TRUE(rig.host->ok());
  EXPECT_EQ(rig.Ask("PMGNCMD,VERSION"), Frame("PMGNVER,24,3.10,Demo Magellan"));
  EXPECT_EQ(rig.Ask("PMGNCMD,TRACK,2"), Frame("PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.00,A,,240715") +
                                            Frame("PMGNTRK,3330.000,S,07015.000,W,00000,M,120131.00,A,,240715") +
                                            Frame("PMGNCMD,END"));
  EXPECT_EQ(rig.Ask("PMGNCMD,WAYPOINT"), Frame("PMGNWPL,3338.097,S,07052.034,W,0570,M,LZ,Landing,a") +
                                             Frame("PMGNWPL,0701.017,N,00000.067,E,0000,M,COMPID,COMPID 4711,a") +
                                             Frame("PMGNCMD,END"));
  EXPECT_TRUE(rig.wire->ProtocolErrors().empty()) << rig.wire->ProtocolErrors().front();
}

TEST(MagellanSim, KeepsUploadsAndWritesThemWholeAfterEachWaypoint) {
  // The process id keeps test runs at the same time from sharing a file.
  const std::string path = (std::filesystem::temp_directory_path() / ("kx-magellan-sim-received-" + std::to_string(::getpid()) + ".gpx")).string();
  // A file left by an earlier run could satisfy the wait for two waypoints below.
  std::filesystem::remove(path);
  MagellanUnit unit;
  unit.receivedPath = path;
  Rig rig(unit);
  // Both sentences go in one write, so the receiver has to split them itself. The second has an
  // empty name and its altitude in feet.
  rig.host->Write(Frame("PMGNWPL,3330.000,S,15112.500,E,0057,M,SYD,Harbour,a") +
                  Frame("PMGNWPL,4633.463,N,00754.151,E,0187,F,LAUNCH,,a"));
  ASSERT_TRUE(WaitUntil([&] { return rig.protocol.ReceivedWaypoints().size() == 2; }));
  const std::vector<SimWaypoint> got = rig.protocol.ReceivedWaypoints();
  EXPECT_EQ(got[0].id, "SYD");
  EXPECT_EQ(got[0].name, "Harbour");
  EXPECT_NEAR(got[0].latitude, -33.5, 1e-9);
  EXPECT_NEAR(got[0].longitude, 151.208333, 1e-6);
  // 187 times 0.3048 is 56.998, rounded to 57 metres.
  EXPECT_EQ(got[1].altitude, 57);  // 187 feet
  // The file is waited for separately, since the list in memory may be complete before the file
  // is.
  ASSERT_TRUE(WaitUntil([&] { return ParseGpxWaypoints(ReadTextFile(path), path).size() == 2; }));
  // No .part file may remain beside the finished one.
  EXPECT_EQ(access((path + ".part").c_str(), F_OK), -1);
  std::filesystem::remove(path);
}

TEST(MagellanSim, AnswersWithTheChecksumSentenceWhenHandshakingAndReportsBadSentences) {
  MagellanUnit unit;
  unit.handshake = true;
  Rig rig(unit);
  // Built here only to read its checksum: the last four characters are two hex digits, CR and LF.
  // The receiver must echo those digits in PMGNCSM before it sends the reply itself.
  const std::string request = Frame("PMGNCMD,VERSION");
  EXPECT_EQ(rig.Ask("PMGNCMD,VERSION"),
            Frame("PMGNCSM," + request.substr(request.size() - 4, 2)) + Frame("PMGNVER,24,3.14,Demo Magellan"));
  // One more than the right checksum, 28.
  rig.host->Write("$PMGNCMD,VERSION*29\r\n");
  // This line lacks both checksum and CR; the missing CR is what must be reported.
  rig.host->Write("$PMGNCMD,TRACK\n");
  ASSERT_TRUE(WaitUntil([&] { return rig.wire->ProtocolErrors().size() >= 2; }));
  const std::vector<std::string> errors = rig.wire->ProtocolErrors();
  EXPECT_NE(errors[0].find("wrong checksum 29 (should be 28)"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("without CR"), std::string::npos) << errors[1];
}

TEST(MagellanSim, TheCommandLineChoosesTheVersionAndRefusesTextsThatBreakASentence) {
  const InstrumentRow* row = FindInstrument("magellan");
  ASSERT_NE(row, nullptr);
  {
    auto setup = row->make();
    OptionReader in({"3.10", "X"});
    EXPECT_TRUE(setup->TakeOption("--version", in));
    OptionReader product({"30"});
    EXPECT_TRUE(setup->TakeOption("--product", product));
    auto protocol = setup->Build();
    // A cast to a reference throws if Build made another kind of protocol, so no null check is
    // needed. The unit belongs to the protocol, which has to stay alive while it is read.
    const auto& unit = dynamic_cast<MagellanProtocol&>(*protocol).Unit();
    EXPECT_EQ(unit.version, "3.10");
    EXPECT_EQ(unit.product, 30);
    // No waypoints were given, so Build supplies its own three.
    EXPECT_EQ(unit.waypoints.size(), 3u) << "the demo waypoints";
  }
  auto setup = row->make();
  // A comma separates the fields of a sentence, so a version holding one would shift every field
  // after it in PMGNVER.
  OptionReader bad({"3,10"});
  EXPECT_THROW(setup->TakeOption("--version", bad), SimError);
  WireConfig wire;
  setup->LineDefaults(wire);
  EXPECT_EQ(wire.expectBaud, 9600u);
  EXPECT_EQ(wire.flowControl, FlowControl::kNone);
}

}  // namespace
}  // namespace kx::sim
