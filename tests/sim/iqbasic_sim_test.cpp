// The IQ Basic simulator's protocol against the tests' own reading of it:
// the parameter values, the track list and tracks, the waypoint lines and
// the upload that lands in the received file.
#include <gtest/gtest.h>

#include <string>

#include "access/access_test_support.h"
#include "core/files.h"
#include "sim/flytec_files.h"
#include "sim/iqbasic_options.h"
#include "sim/iqbasic_protocol.h"
#include "sim/sim_client.h"
#include "sim/sim_command_line.h"
#include "sim/wire.h"

namespace kx {
namespace {

std::string Tri() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

// The protocol is declared before the wire because members are built in declaration order and the
// wire is constructed from it; on the way out the wire is stopped, then destroyed first.
struct Played {
  explicit Played(sim::IqBasicInstrument q, sim::WireConfig w = {}) : protocol(std::move(q)), wire(Line(w), protocol) {
    wire.Start();
  }
  ~Played() { wire.Stop(); }
  // Replaces only the baud and the flow control, so whatever else a test sets in its WireConfig
  // still counts.
  static sim::WireConfig Line(sim::WireConfig w) {
    w.expectBaud = sim::kIqBasicBaud;
    w.flowControl = sim::FlowControl::kNone;
    return w;
  }
  // Adds the last CR LF itself, so a request of several lines carries only the line ends between
  // them. The reply is taken to end when the line falls quiet, not at a terminator, so replies of
  // several lines come back whole.
  std::string Ask(simtest::SerialClient& c, const std::string& text) {
    c.Write(text + "\r\n");
    return c.ReadUntilQuiet(300);
  }
  sim::IqBasicProtocol protocol;
  sim::Wire wire;
};

simtest::SerialClient::Line Plain() { return {B57600, false}; }

TEST(IqBasicSim, ParameterRepliesAreLittleEndianHexBytePairs) {
  sim::IqBasicInstrument q;
  q.deviceType = 0;
  Played p(q);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  // 1137 is 0x0471, sent low byte first and filled up to four bytes: 71 04 00 00.
  EXPECT_EQ(p.Ask(c, "RPA_00"), "RPA_00_71040000\r\n");  // 1137
  EXPECT_EQ(p.Ask(c, "RPA_01"), "RPA_01_00000000\r\n");
  EXPECT_EQ(p.Ask(c, "RPA_02"), "RPA_02_51040000\r\n");  // 1105
  EXPECT_TRUE(p.wire.ProtocolErrors().empty());
  // A request without its CR is the program's mistake.
  c.Write("RPA_00\n");
  // The reply is thrown away: the read gives the simulator time to judge the line before its
  // errors are counted.
  c.ReadUntilQuiet(200);
  ASSERT_EQ(p.wire.ProtocolErrors().size(), 1u);
}

TEST(IqBasicSim, TheTrackListNamesEachFlightAndItsNumberFetchesIt) {
  sim::IqBasicInstrument q;
  q.recordings = {{"tri", *ReadWholeFile(Tri())}};
  q.firstTrackNumber = 300;
  Played p(q);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  const std::string list = p.Ask(c, "ACT_20_  ");
  // The list writes 15 June 2019 year first, as 19.06.15, while the track's HFDTE line below has
  // the day first.
  EXPECT_EQ(list.rfind("300;19.06.15;11:57:27;", 0), 0u) << list;
  EXPECT_NE(list.find(";01:15:16\r\n"), std::string::npos) << list;
  // 300 is 0x012C, and the request carries its low byte, 2C.
  const std::string track = p.Ask(c, "ACT_21_2C");
  EXPECT_EQ(track, p.protocol.Track(0).text);
  EXPECT_EQ(track.rfind("AFLY001", 0), 0u);
  EXPECT_NE(track.find("\r\nHFDTE150619\r\n"), std::string::npos);
  // Lower-case digits are not the instrument's form.
  c.Write("ACT_21_2c\r\n");
  c.ReadUntilQuiet(200);
  EXPECT_EQ(p.wire.ProtocolErrors().size(), 1u);
}

TEST(IqBasicSim, WaypointsGoOutAsLinesAndUploadsLandInTheReceivedFile) {
  access_test::TempDir dir;
  sim::IqBasicInstrument q;
  // 0.557722 degrees times 60 is 33.463 minutes, and the negative longitude becomes W. The name is
  // padded with spaces to 16 characters.
  q.waypoints = {{"", "Launch west", 46.557722, -7.902517, 1580}};
  q.receivedFile = dir / "in.gpx";
  Played p(q);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(p.Ask(c, "ACT_31_00"), "Launch west     ;N  46'33.463;W 007'54.151;  1580;   400\r\nDone\r\n");
  // The waypoint goes in the same write as the command. S 01'30.000 must come back as -1.5 and E
  // 010'15.500 as 10 + 15.5/60 = 10.258333, with the name's padding gone.
  EXPECT_EQ(p.Ask(c, "ACT_32_00\r\nSummit          ;S  01'30.000;E 010'15.500;  -200;   400"), " Done\r\n");
  const auto got = sim::ParseGpxWaypoints(sim::ReadTextFile(q.receivedFile), q.receivedFile);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Summit");
  EXPECT_NEAR(got[0].latitude, -1.5, 1e-6);
  EXPECT_NEAR(got[0].longitude, 10.258333, 1e-6);
  EXPECT_EQ(got[0].altitude, -200);
  EXPECT_TRUE(p.wire.ProtocolErrors().empty()) << p.wire.ProtocolErrors().front();
}

TEST(IqBasicSim, TheCommandLineSetsTheLineAndRefusesBadValues) {
  const sim::InstrumentRow* row = sim::FindInstrument("iqbasic");
  ASSERT_NE(row, nullptr);
  const sim::SimCommandLine cl = sim::ParseInstrumentOptions(*row, {"--model", "6015", "--first-track", "300"});
  EXPECT_EQ(cl.wire.expectBaud, 57600u);
  EXPECT_EQ(cl.wire.flowControl, sim::FlowControl::kNone);
  // Bad values are refused while the options are parsed, before any protocol is built.
  EXPECT_THROW(sim::ParseInstrumentOptions(*row, {"--model", "5030"}), sim::SimError);
  EXPECT_THROW(sim::ParseInstrumentOptions(*row, {"--answer", "RPA_07=x"}), sim::SimError);
}

}  // namespace
}  // namespace kx
