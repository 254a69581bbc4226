// The DSX simulator's protocol against the tests' own reading of it: the
// connection and its fault, the flight list line by line, a flight framed
// by "#" and "ZZZZ", and the pilot data it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "sim/dsx_options.h"
#include "sim/dsx_protocol.h"
#include "sim/sim_client.h"
#include "sim/sim_error.h"
#include "sim/sim_options.h"
#include "sim/wire.h"

namespace kx {
namespace {

// Talks to a `DsxProtocol` over a live wire with commands that end in a carriage return, and
// compares the replies as whole strings. A session has an order: V1 opens the connection, V4
// follows it, and only then are the list, flight and pilot data commands accepted; `Connect` does
// both steps for the tests that are not about them. What the recorder remembers, such as writes,
// farewells and connection replies, is read from the protocol object, while the program's mistakes
// are read from the wire. The last test builds the recorder from command-line options without a
// wire.
std::string Tri() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

struct Played {
  // `wire` is constructed from `protocol`, so the member order matters. `Line` is static because
  // it is called while the object is still being built.
  explicit Played(sim::DsxInstrument d) : protocol(std::move(d)), wire(Line(), protocol) { wire.Start(); }
  ~Played() { wire.Stop(); }
  static sim::WireConfig Line() {
    sim::WireConfig w;
    w.flowControl = sim::FlowControl::kNone;
    return w;
  }
  sim::DsxProtocol protocol;
  sim::Wire wire;
};

// The client opens its line at this speed and keeps it; no test switches it when V4 is sent.
simtest::SerialClient::Line Plain() { return {B38400, false}; }

// Opens the connection as the recorder wants it.
void Connect(simtest::SerialClient& c) {
  c.Write("V1\r");
  EXPECT_EQ(c.ReadUntilQuiet(300), "Conn\n\r\r\n#");
  // Without this step a list request is still a mistake after V1, as the test below shows.
  c.Write("V4\r");
}

TEST(DsxSim, CommandsBeforeTheConnectionAreMistakes) {
  Played p(sim::DsxInstrument{});
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  c.Write("FL\r");
  EXPECT_EQ(c.ReadUntilQuiet(200), "");
  c.Write("V1\r");
  c.ReadUntilQuiet(200);
  c.Write("FL\r");  // still at 9600
  EXPECT_EQ(c.ReadUntilQuiet(200), "");
  // Two commands in one write: the recorder has to split them at the carriage returns, and only
  // the second is a mistake.
  c.Write("V4\rXY\r");
  c.ReadUntilQuiet(200);
  const auto errors = p.wire.ProtocolErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("before the connection"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("38400"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("unknown command"), std::string::npos) << errors[2];
}

// The wrong reply has "x" where the right one has its first line feed. Length, beginning and the
// closing "#" are the same, so a program that looks only at those would accept it.
TEST(DsxSim, AWrongConnectionReplyDiffersInOneByteInTheMiddle) {
  sim::DsxInstrument d;
  // Counts replies from the start: the first is wrong, the second is right again, and
  // `ConnectReplies` counts both.
  d.badConnectReplies = 1;
  Played p(d);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  c.Write("V1\r");
  EXPECT_EQ(c.ReadUntilQuiet(300), "Connx\r\r\n#");
  c.Write("V1\r");
  EXPECT_EQ(c.ReadUntilQuiet(300), "Conn\n\r\r\n#");
  EXPECT_EQ(p.protocol.ConnectReplies(), 2);
}

TEST(DsxSim, TheListNamesEachFlightWithItsFixesAndAFlightEndsWithZzzz) {
  const auto tri = ReadWholeFile(Tri());
  ASSERT_TRUE(tri);
  sim::DsxInstrument d;
  d.firstNumber = 41;
  // The second recording has bare line feeds and an A record of its own. The reply below has CR LF
  // throughout and another A record in its place.
  d.recordings = {{"tri", *tri}, {"small", "AXXXABC\nHFDTE150619\nB1200004518000N00553000EA0090000950\n"}};
  d.extraListLines = {"junk"};
  Played p(d);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  Connect(c);
  c.Write("FL\r");
  // Numbers go up from `firstNumber` in three digits, and the count is of the fixes in each file.
  // The extra line comes after the flights and before the prompt.
  EXPECT_EQ(c.ReadUntilQuiet(300), "\r\n041 recs n.004514 15.06.19\r\n042 recs n.000001 15.06.19\r\njunk\r\n#");
  c.Write("F042\r");
  EXPECT_EQ(c.ReadUntilQuiet(300),
            "\r\n#AXDX001\r\nHFDTE150619\r\nB1200004518000N00553000EA0090000950\r\nZZZZ\r\n");
  c.Write("F041\r");
  const std::string flight = c.ReadUntilQuiet(500);
  ASSERT_GT(flight.size(), 10u);
  EXPECT_EQ(flight.substr(0, 3), "\r\n#");
  EXPECT_EQ(flight.substr(flight.size() - 6), "ZZZZ\r\n");
  // Every line of the file, each ended by CR LF.
  std::size_t lines = 0;
  // Starting at 3 skips the opening CR LF and the "#", so only line ends of the flight itself are
  // counted.
  for (std::size_t i = flight.find("\r\n", 3); i != std::string::npos; i = flight.find("\r\n", i + 2)) ++lines;
  std::size_t fileLines = 0;
  for (std::size_t i = 0; i < tri->size();) {
    std::size_t end = tri->find('\n', i);
    if (end == std::string::npos) end = tri->size();
    // A line with nothing but a carriage return does not count, since the recorder sends no blank
    // lines. The comparison adds 1 or 0.
    fileLines += tri->substr(i, end - i).find_first_not_of('\r') != std::string::npos;
    i = end + 1;
  }
  // The one line more is the end mark: the small flight above has three lines and sends four.
  EXPECT_EQ(lines, fileLines + 1);
  c.Write("F099\r");  // no such flight: an empty one
  EXPECT_EQ(c.ReadUntilQuiet(300), "\r\n#ZZZZ\r\n");
  c.Write("V0\r");
  c.ReadUntilQuiet(100);
  EXPECT_EQ(p.protocol.Farewells(), 1);
  EXPECT_TRUE(p.wire.ProtocolErrors().empty());
}

TEST(DsxSim, PilotDataIsReadAndWrittenFieldByField) {
  sim::DsxInstrument d;
  // Index 2 is what the command E3 reads: commands count the fields from 1, the array from 0.
  d.fields[2] = "CIVL 77";
  Played p(d);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  Connect(c);
  c.Write("E3\r");
  EXPECT_EQ(c.ReadUntilQuiet(300), "CIVL 77\r\n");
  // Three commands in one write, the last of them too long for its field. It must leave an error
  // and no entry among the writes.
  c.Write("H3Club\rC1+41 555\rH2" + std::string(7, 'x') + "\r");
  c.Write("E3\r");
  // The writes are not acknowledged here: a reply to them would stand in front of "Club".
  EXPECT_EQ(c.ReadUntilQuiet(300), "Club\r\n");
  const auto writes = p.protocol.Writes();
  ASSERT_EQ(writes.size(), 2u);
  // Command and value are kept apart; joined, they give back what was sent. C1 fills the sixth
  // field, at index 5.
  EXPECT_EQ(writes[0].command + writes[0].value, "H3Club");
  EXPECT_EQ(writes[1].command + writes[1].value, "C1+41 555");
  EXPECT_EQ(p.protocol.Fields()[5], "+41 555");
  // Seven characters do not fit the competition ID.
  ASSERT_EQ(p.wire.ProtocolErrors().size(), 1u);
  EXPECT_NE(p.wire.ProtocolErrors()[0].find("more than 6"), std::string::npos);
}

TEST(DsxSim, OptionsReachTheRecorder) {
  auto setup = sim::MakeDsxSetup();
  sim::OptionReader in({"--igc", Tri(), "--first-number", "7", "--list-line", "x", "--field", "2:AB-1", "--field",
                        "6:0123", "--no-field-reply", "--bad-connect", "2", "--resend-connect", "--no-end-mark", "--a-record", ""});
  while (!in.AtEnd()) {
    const std::string option = in.Next();
    ASSERT_TRUE(setup->TakeOption(option, in)) << option;
  }
  auto protocol = setup->Build();
  auto* dsx = dynamic_cast<sim::DsxProtocol*>(protocol.get());
  ASSERT_NE(dsx, nullptr);
  // `--field` counts from 1, so "2:AB-1" lands at index 1.
  EXPECT_EQ(dsx->Fields()[1], "AB-1");
  EXPECT_EQ(dsx->Fields()[5], "0123");
  EXPECT_EQ(dsx->FlightList().substr(0, 13), "\r\n007 recs n.");
  EXPECT_EQ(dsx->FlightText(7).find("ZZZZ"), std::string::npos);
  // The file's own A record, as --a-record "" asks.
  EXPECT_EQ(dsx->FlightText(7).substr(0, 9), "\r\n#AXSR\r\n");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--field", "7:x"}, {"--field", "nocolon"}, {"--first-number", "1000"}, {"--bad-connect"}}) {
    // A fresh setup for each case, and the refusal has to come from `TakeOption` itself, before
    // any build. 1000 has one digit more than the flight numbers in the list, and the last case
    // lacks its value.
    auto s = sim::MakeDsxSetup();
    sim::OptionReader r(bad);
    const std::string option = r.Next();
    EXPECT_THROW(s->TakeOption(option, r), sim::SimError) << bad[0];
  }
}

}  // namespace
}  // namespace kx
