// The Graviter simulator's protocol against the tests' own reading of it:
// the identification, the frame of the memory image and its list of flight
// records, the first position record, and the name write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "sim/graviter_options.h"
#include "sim/graviter_protocol.h"
#include "sim/sim_client.h"
#include "sim/sim_error.h"
#include "sim/sim_options.h"
#include "sim/wire.h"

namespace kx {
namespace {

std::string Tri() { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc"; }

// protocol is declared before wire because wire is built on a reference to it, and members are
// destroyed in reverse order. The wire runs from the constructor to the destructor, so a test can
// open the device at once.
struct Played {
  explicit Played(sim::GraviterInstrument g) : protocol(std::move(g)), wire(Line(), protocol) { wire.Start(); }
  ~Played() { wire.Stop(); }
  static sim::WireConfig Line() {
    sim::WireConfig w;
    w.expectBaud = sim::kGraviterLineBaud;
    w.flowControl = sim::FlowControl::kNone;
    return w;
  }
  sim::GraviterProtocol protocol;
  sim::Wire wire;
};

simtest::SerialClient::Line Plain() { return {B38400, false}; }

std::uint32_t At(const std::string& image, std::uint32_t address) {
  // image[0] is the echoed 'y' and image[1] is address 1697, hence 1696. Address 131003 is at
  // index 129307. Addresses below 1696 would wrap to a huge index.
  return static_cast<unsigned char>(image[address - 1696]);
}
std::uint32_t PointerAt(const std::string& image, std::uint32_t address) {
  std::uint32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    v = v << 8 | At(image, address);
    // Flight memory is a ring from 1700 to 131071. The three bytes at 1697 to 1699, which point to
    // the first flight, lie outside it, so a step past the end goes to 1700.
    address = address == 131071 ? 1700 : address + 1;
  }
  return v;
}

TEST(GraviterSim, TheIdentificationIsFiveWordsOnALine) {
  Played p(sim::GraviterInstrument{});
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  c.Write("V");
  EXPECT_EQ(c.ReadUntilQuiet(300), "GRAVITER G2-PRO 2.14 40771 00\r\n");
  c.Write("?");
  c.ReadUntilQuiet(200);
  // The unknown letter is recorded once; whatever came back for it was read and dropped.
  EXPECT_EQ(p.wire.ProtocolErrors().size(), 1u);
}

TEST(GraviterSim, TheImageIsTheWholeMemoryFramedAndItsListEndsWithTheMark) {
  sim::GraviterInstrument g;
  g.recordings = {{"tri", *ReadWholeFile(Tri())}};
  g.emptyFlights = {{2021, 7, 4, 10, 30}};
  // Only 72 bytes are left from here to the end of memory, so the flight's records run on from
  // 1700 and the wrap is tested.
  g.layout.firstFlight = 131000;
  Played p(g);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  c.Write("y");
  const std::string image = c.ReadUntilQuiet(500);
  // The echoed letter, 129375 bytes of memory, then the asterisk, the check byte, CR and LF:
  // 129380 in all.
  ASSERT_EQ(image.size(), 1u + (131071 - 1697 + 1) + 4);
  EXPECT_EQ(image[0], 'y');
  EXPECT_EQ(image.substr(image.size() - 4, 1), "*");
  EXPECT_EQ(image.substr(image.size() - 2), "\r\n");
  unsigned char check = 0;
  // The check byte is the XOR of the memory alone; neither the echoed 'y' nor the asterisk is in
  // it.
  for (std::size_t i = 1; i < image.size() - 4; ++i) check ^= static_cast<unsigned char>(image[i]);
  EXPECT_EQ(static_cast<unsigned char>(image[image.size() - 3]), check);

  // The list: the flight, the flight without positions, the end mark.
  const std::uint32_t first = PointerAt(image, 1697);
  // A flight begins with three bytes pointing to the next one. Day, month, two-digit year, hour
  // and minute follow from offset 3, and the format is at offset 10.
  ASSERT_EQ(first, 131000u);
  // tri.igc: 2019-06-15 (HFDTE150619), from 11:57:27 on.
  EXPECT_EQ(At(image, 131003), 15u);
  EXPECT_EQ(At(image, 131004), 6u);
  EXPECT_EQ(At(image, 131005), 19u);
  EXPECT_EQ(At(image, 131006), 11u);
  EXPECT_EQ(At(image, 131007), 57u);
  EXPECT_EQ(At(image, 131010), 3u);  // format: positions follow
  const std::uint32_t second = PointerAt(image, first);
  const auto places = p.protocol.Flights();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(second, places[1].at);
  EXPECT_LT(second, first);  // past the end of the ring
  EXPECT_EQ(At(image, second + 10), 2u);
  const std::uint32_t end = PointerAt(image, second);
  // A flight's header is 13 bytes. This one has no positions, so the next entry follows it
  // directly; for the first flight the records start at 131000 + 13.
  EXPECT_EQ(end, second + 13);
  EXPECT_EQ(PointerAt(image, end), 0xFFFFFFu);

  // The first record: new altitude and time, the extension with new
  // latitude and longitude, least significant bit first.
  std::vector<std::uint8_t> bytes;
  // 20 bytes are 160 bits, more than the 113 read below even when every field has its longer form.
  for (std::uint32_t a = 131013, n = 0; n < 20; ++n, a = a == 131071 ? 1700 : a + 1) bytes.push_back(At(image, a));
  std::size_t bit = 0;
  // Reads the next n bits, the lowest bit of each byte first, and moves `bit` on. Fields need not
  // start on a byte.
  const auto take = [&](int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v |= static_cast<std::uint32_t>(bytes[bit / 8] >> (bit % 8) & 1) << i;
    return v;
  };
  const std::uint32_t flags = take(10) | take(8) << 10;
  EXPECT_EQ(flags & 0x301, 0x301u);
  EXPECT_EQ(flags & 0x3000, 0x3000u);
  // The fields up to the time are read only to move past them. Their widths depend on the flags,
  // and one wrong width would shift everything after it.
  take(16);                          // A
  take((flags & 2) ? 8 : 4);         // B
  take((flags & 4) ? 8 : 3);         // C
  take((flags & 8) ? 6 : 2);         // D
  // 11 * 3600 + 57 * 60 + 27 = 43047 seconds since midnight; 17 bits are enough for a whole day.
  EXPECT_EQ(take(17), 11u * 3600 + 57 * 60 + 27);  // T: the first fix's time of day
  take((flags & 0x800) ? 8 : 3);     // F
  std::uint32_t latBits = take(32);
  float lat;
  std::memcpy(&lat, &latBits, sizeof lat);
  // The field holds the size of the latitude in radians; its sign is in the flags.
  if (flags & 0x8000) lat = -lat;
  // Single precision: within half a unit in its last place (about 4e-6 degrees).
  EXPECT_NEAR(lat * 180.0 / 3.14159265358979323846, 45 + 18.412 / 60, 4e-6);
}

TEST(GraviterSim, TheNameIsWrittenOnlyAfterTAndItsAcknowledge) {
  sim::GraviterInstrument g;
  g.name = "ANNA BERG";
  Played p(g);
  simtest::SerialClient c(p.wire.DevicePath(), Plain());
  ASSERT_TRUE(c.ok());
  // The name always fills 20 characters, here 9 and 11 spaces.
  EXPECT_EQ(p.protocol.Name(), "ANNA BERG" + std::string(11, ' '));
  c.Write("T");
  EXPECT_EQ(c.ReadUntilQuiet(300), "!");
  // Each write is W, a six-digit address and a three-digit value: 090 is Z at 208 and 088 is X at
  // 209, so the first two letters of the name change.
  c.Write("W000208090W000209088");
  c.ReadUntilQuiet(200);
  EXPECT_EQ(p.protocol.Name(), "ZXNA BERG" + std::string(11, ' '));
  EXPECT_EQ(p.protocol.Writes(), 2);
  EXPECT_TRUE(p.wire.ProtocolErrors().empty());
  // 999 is more than a byte can hold.
  c.Write("W000208999");
  c.ReadUntilQuiet(200);
  EXPECT_EQ(p.wire.ProtocolErrors().size(), 1u);
}

TEST(GraviterSim, OptionsAreTakenAndBadValuesRefused) {
  // The --first-flight values try the edges: 131071 is the last address of the ring, 1699 is one
  // below its first.
  const struct {
    std::vector<std::string> args;
    bool good;
  } cases[] = {
      {{"--empty-flight", "2021-07-04-10:30", "--first-flight", "131071", "--list-loops", "--day-byte", "32"}, true},
      {{"--empty-flight", "2021-13-04-10:30"}, false},
      {{"--empty-flight", "yesterday"}, false},
      {{"--first-flight", "1699"}, false},
      {{"--ack", "!!"}, false},
  };
  for (const auto& c : cases) {
    // A new setup for each case, so no option carries over to the next.
    auto setup = sim::MakeGraviterSetup();
    sim::OptionReader in(c.args);
    bool good = true;
    try {
      while (!in.AtEnd()) {
        const std::string option = in.Next();
        // An unknown option makes this return false and fails the test. A bad value throws
        // SimError instead, here or in Build, and both are inside the try.
        ASSERT_TRUE(setup->TakeOption(option, in)) << option;
      }
      EXPECT_NE(setup->Build(), nullptr);
    } catch (const sim::SimError&) {
      good = false;
    }
    EXPECT_EQ(good, c.good) << c.args.front();
  }
  // A memory the flights do not fit.
  sim::GraviterInstrument big;
  // One copy of this flight fits, as the image test shows; five do not, and the constructor must
  // say so.
  for (int i = 0; i < 5; ++i) big.recordings.push_back({"tri", *ReadWholeFile(Tri())});
  EXPECT_THROW(sim::GraviterProtocol{big}, sim::SimError);
}

}  // namespace
}  // namespace kx
