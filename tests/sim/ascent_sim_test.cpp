// The Ascent simulator's protocol against the tests' own reading of it:
// the status message, the flight list blocks and their end mark, the log
// blocks with the flight's header and first records, and the erase that
// empties the memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "sim/ascent_options.h"
#include "sim/ascent_protocol.h"
#include "sim/sim_client.h"
#include "sim/sim_error.h"
#include "sim/sim_options.h"
#include "sim/wire.h"

namespace kx {
namespace {

// Drives an `AscentProtocol` through a live wire: each test writes raw request bytes to the device
// path with a `SerialClient`, reads until the line falls quiet and checks the reply at fixed byte
// offsets. Most tests load one recording through `WithTri` and start it through `Played`, which
// keeps protocol and wire together. Replies are compared both with constants spelled out here and
// with what `Flights()` and `Sectors()` report, so the wire format and the simulator's own state
// have to agree. The last test leaves the wire out and feeds command-line words to the setup
// object.
std::string Tri() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

sim::AscentInstrument WithTri() {
  sim::AscentInstrument g;
  g.recordings.push_back({"tri", *ReadWholeFile(Tri())});
  return g;
}

// `wire` is constructed from `protocol`, and members are built in declaration order, so `protocol`
// has to stay declared first. In the tests the client is declared after this object and therefore
// goes away before the destructor stops the wire.
struct Played {
  explicit Played(sim::AscentInstrument g) : protocol(std::move(g)), wire(sim::WireConfig{}, protocol) {
    wire.Start();
  }
  ~Played() { wire.Stop(); }
  sim::AscentProtocol protocol;
  sim::Wire wire;
};

// The line's speed is the device tests' concern; any will do here.
simtest::SerialClient::Line Plain() { return {B38400, false}; }

// The cast keeps bytes above 127 from turning negative where char is signed, and `at` throws on a
// reply that is too short instead of reading past it.
int Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); }
// High byte first: 0x11 0xA6 gives 0x11A6, which is 4518.
int Be16(const std::string& s, std::size_t i) { return Byte(s, i) << 8 | Byte(s, i + 1); }

TEST(AscentSim, TheStatusMessageIsEighteenBytesWithTheSectorCount) {
  sim::AscentInstrument g = WithTri();
  g.sectorSize = 1000;
  Played p(g);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  c.Write("\x01");
  const std::string s = c.ReadUntilQuiet(300);
  ASSERT_EQ(s.size(), 18u);
  EXPECT_EQ(Byte(s, 0), 0x02);
  // The explicit length is needed because the expected bytes begin with a NUL, which would
  // otherwise end the string at once.
  EXPECT_EQ(s.substr(1, 4), std::string("\x00\x12\xAB\x3C", 4));
  EXPECT_EQ(Be16(s, 5), 3);
  EXPECT_EQ(Be16(s, 7), 1005);
  const std::size_t used = p.protocol.Flights()[0].log.size();
  // Sectors in use are rounded up, so 1000 bytes fill one sector of 1000 and 1001 bytes already
  // take two.
  EXPECT_EQ(Be16(s, 10), static_cast<int>((used + 999) / 1000));
  EXPECT_TRUE(p.wire.ProtocolErrors().empty());
}

TEST(AscentSim, TheListIsOneBlockPerFlightThenAnEmptyBlockZero) {
  Played p(WithTri());
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  c.Write("\x03\x05");
  const std::string b1 = c.ReadUntilQuiet(300);
  // Four bytes of frame, which are the type, a two-byte block number and the payload length, then
  // 81 bytes of payload.
  ASSERT_EQ(b1.size(), 85u);
  EXPECT_EQ(Byte(b1, 0), 0x05);
  EXPECT_EQ(Be16(b1, 1), 1);
  EXPECT_EQ(Byte(b1, 3), 81);
  // A block that carries a flight has a nonzero word here; the erase test below expects zero in
  // the same place once the memory is empty.
  EXPECT_NE(Be16(b1, 4), 0);
  EXPECT_EQ(Be16(b1, 6), 1);  // the flight number
  // tri.igc starts 2019-06-15 at 11:57:27 UTC.
  EXPECT_EQ(Byte(b1, 8), 11);
  EXPECT_EQ(Byte(b1, 9), 57);
  EXPECT_EQ(Byte(b1, 10), 15);
  EXPECT_EQ(Byte(b1, 11), 6);
  EXPECT_EQ(Byte(b1, 12), 19);
  const sim::AscentFlight f = p.protocol.Flights()[0];
  // The duration is in minutes, rounded up: 61 seconds count as 2.
  EXPECT_EQ(Be16(b1, 13), static_cast<int>((f.end - f.start + 59) / 60));
  // The same request again moves the list on by one block. With a single flight the second answer
  // is already the end mark, numbered 0 and full of zeros.
  c.Write("\x03\x05");
  const std::string b0 = c.ReadUntilQuiet(300);
  ASSERT_EQ(b0.size(), 85u);
  EXPECT_EQ(Be16(b0, 1), 0);
  EXPECT_EQ(b0.substr(4), std::string(81, '\0'));
}

TEST(AscentSim, TheLogStartsWithItsHeaderAndTheTimeThenOnePositionASecond) {
  Played p(WithTri());
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  // The last two bytes are the flight number, high byte first. The length is given because the
  // third byte is a NUL.
  c.Write(std::string("\x03\x03\x00\x01", 4));
  const std::string b = c.ReadUntilQuiet(300);
  ASSERT_EQ(b.size(), 259u);
  EXPECT_EQ(Byte(b, 0), 0x04);
  EXPECT_EQ(Be16(b, 1), 1);
  EXPECT_EQ(Byte(b, 3), 255);
  const std::string log = b.substr(4);
  EXPECT_EQ(Byte(log, 0), 0xFE);
  EXPECT_EQ(Be16(log, 1), 1);
  // 11:57:27 on 15.06.2019.
  EXPECT_EQ(log.substr(9, 7), std::string("\xFE\x0B\x39\x1B\x0F\x06\x13", 7));
  // B1157274518412N00553275E, 923 m GNSS: 45 18.412 N, 5 53.275 E.
  EXPECT_EQ(Byte(log, 16), 0xFA);
  // Degrees and whole minutes share one decimal number, 45 * 100 + 18, and the next word holds the
  // rest of the minute in ten-thousandths: 0.412 becomes 4120. Longitude follows the same scheme
  // with 553 and 2750.
  EXPECT_EQ(Be16(log, 17), 4518);
  EXPECT_EQ(Be16(log, 19), 4120);
  EXPECT_EQ(Be16(log, 21), 553);
  EXPECT_EQ(Be16(log, 23), 2750);
  EXPECT_EQ(Be16(log, 25), 923);
  // Asking for a flight memory does not hold is the program's mistake.
  c.Write(std::string("\x03\x03\x00\x09", 4));
  // The answer itself is not checked; reading until quiet gives the simulator time to take the
  // request before its errors are counted.
  c.ReadUntilQuiet(200);
  EXPECT_EQ(p.wire.ProtocolErrors().size(), 1u);
}

TEST(AscentSim, EachEraseEmptiesOneSectorUntilTheMemoryIsEmpty) {
  sim::AscentInstrument g = WithTri();
  // Sectors of 32768 bytes make the recording span at least two of them, so the loop below sees
  // the count fall step by step.
  g.sectorSize = 1 << 15;
  Played p(g);
  const int sectors = p.protocol.Sectors();
  ASSERT_GE(sectors, 2);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  // Each erase is answered with a status message whose word at offset 10 is the sectors still in
  // use. Starting from 3 sectors the loop expects 2, 1 and 0.
  for (int left = sectors - 1; left >= 0; --left) {
    c.Write("\x03\x02");
    const std::string s = c.ReadUntilQuiet(300);
    ASSERT_EQ(s.size(), 18u);
    EXPECT_EQ(Be16(s, 10), left);
  }
  EXPECT_TRUE(p.protocol.Flights().empty());
  c.Write("\x03\x05");
  const std::string b = c.ReadUntilQuiet(300);
  ASSERT_EQ(b.size(), 85u);
  EXPECT_EQ(Be16(b, 1), 1);
  EXPECT_EQ(Be16(b, 4), 0) << "an empty memory lists no flight";
}

TEST(AscentSim, TheOptionsSetTheInstrumentAndRefuseBadValues) {
  const struct {
    std::vector<std::string> args;
    bool good;
  } cases[] = {
      {{"--igc", Tri(), "--serial", "DEADbeef", "--software", "2010", "--first-flight", "65535", "--overlap",
        "--short-status", "1", "--status-type-03", "2", "--list-from-block-2", "--list-skips-block", "--stuck-erase",
        "--time-every", "5", "--location-before-time", "--sector-size", "100"},
       true},
      {{"--serial", "12345"}, false},
      {{"--serial", "1234567G"}, false},
      {{"--first-flight", "0"}, false},
      {{"--sector-size", "0"}, false},
  };
  for (const auto& c : cases) {
    auto setup = sim::MakeAscentSetup();
    sim::OptionReader in(c.args);
    bool good = true;
    // A bad value may be refused while the option is taken or only when the instrument is built,
    // so both calls stand inside the try.
    try {
      while (!in.AtEnd()) {
        const std::string option = in.Next();
        // An option the setup does not know returns false and fails the test here, so it cannot
        // pass for a refused value.
        ASSERT_TRUE(setup->TakeOption(option, in)) << option;
      }
      EXPECT_NE(setup->Build(), nullptr);
    } catch (const sim::SimError&) {
      good = false;
    }
    EXPECT_EQ(good, c.good) << c.args.front() << " " << c.args[1];
  }
}

}  // namespace
}  // namespace kx
