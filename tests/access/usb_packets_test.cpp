/*
 * Runs the sending, session start and packet reading code against a fake unit whose replies are
 * scripted for each pipe. A test fills the reply queues, calls the function on the fixture's job
 * and link, then checks the link, the bytes written, the trace and the message boxes. The link
 * carries the state from one call to the next: its bulkPipe flag decides which pipe the next
 * packet is read from. Replies are taken from the front of a queue, so what remains in it shows
 * what was not read.
 */
#include <gtest/gtest.h>

#include "access/usb_packets.h"
#include "usb_test_support.h"

namespace kx {
namespace {

using usb_test::Bytes;
using usb_test::Fail;
using usb_test::Packet;
using usb_test::Reply;
using usb_test::UsbJobFixture;

// Least significant byte first, so the tests expect this id back as 0x12345678.
const std::string kUnitId("\x78\x56\x34\x12", 4);
const std::string kStartSession = Packet(0, 5);

// Session packets have type 0 and application packets type 20; the tests below mix the two to see
// which ones a step accepts, skips or refuses.
std::string SessionStarted(const std::string& id = kUnitId) { return Packet(0, 6, id); }
std::string DataAvailable() { return Packet(0, 2); }
std::string App(std::uint16_t id, const std::string& data = "") { return Packet(20, id, data); }

bool Has(const std::string& trace, const std::string& text) { return trace.find(text) != std::string::npos; }

// The link's buffer may be longer than the packet in it. Only the first packetLength bytes belong
// to the last read.
std::string Kept(const UsbLink& link) {
  return std::string(link.packet.begin(), link.packet.begin() + static_cast<long>(link.packetLength));
}

// --- sending ---

TEST(UsbPackets, APacketIsItsLittleEndianHeaderAndData) {
  UsbJobFixture f;
  f.Opened();
  const std::uint8_t data[] = {'a', 'b', 'c'};
  ASSERT_EQ(SendUsbPacket(f.job, f.link, 20, 0x01FE, data, 3), 0);
  ASSERT_EQ(f.unit->written.size(), 1u);
  // The length 15 is given because the text holds zero bytes, at which a plain literal would end.
  // Type 20 is 0x14 at offset 0, the id 0x01FE is FE 01 at offset 4, the size 3 stands at offset 8
  // and the data follows the 12 header bytes.
  EXPECT_EQ(f.unit->written[0], std::string("\x14\0\0\0\xFE\x01\0\0\x03\0\0\0abc", 15));
  ASSERT_EQ(SendUsbPacket(f.job, f.link, 0, 5), 0);
  // Without data the packet is the bare header: twelve zero bytes but for the id 5 at offset 4.
  EXPECT_EQ(f.unit->written[1], std::string(12, '\0').replace(4, 1, "\x05"));
}

// The number shown is the step's base plus the read code: 214 + 7 gives E221 for a failed bulk
// read, 104 + 1 gives E105 for a failed interrupt read.
TEST(UsbPackets, TheReadErrorTextCountsFromTheStepsBase) {
  EXPECT_EQ(UsbPacketReadError(214, kUsbBulkReadFailed), "E221 Packet read error");
  EXPECT_EQ(UsbPacketReadError(104, kUsbInterruptReadFailed), "E105 Packet read error");
}

// --- session start ---

TEST(UsbSession, StartsOnTheInterruptPipe) {
  UsbJobFixture f;
  f.Opened();
  f.link.bulkPipe = true;  // left from nothing: a session starts on the interrupt pipe
  // An application packet ahead of the answer is skipped and does not fail the start.
  f.unit->interrupt = {Bytes(App(255, "old")), Bytes(SessionStarted())};
  std::uint32_t unitId = 0;
  ASSERT_EQ(StartUsbSession(f.job, f.link, unitId), 0);
  EXPECT_EQ(unitId, 0x12345678u);
  EXPECT_FALSE(f.link.bulkPipe);
  // One start packet in all: skipping a packet must not send the request again.
  EXPECT_EQ(f.unit->written, std::vector<std::string>{kStartSession});
  const std::string trace = f.Trace();
  // rfind from position 0 can match only at the very start, so this also checks the order: the
  // pipe is reset before the start packet is written.
  EXPECT_EQ(trace.rfind("Bulk pipe FALSE\r\nBulk OUT pipe:\r\n", 0), 0u);
  EXPECT_TRUE(Has(trace, "Session started\r\n"));
  EXPECT_TRUE(f.ui.Boxes().empty());
}

TEST(UsbSession, DataAvailableFirstMovesTheSessionToTheBulkPipeForGood) {
  UsbJobFixture f;
  f.Opened();
  // The second packet is bait. It must still be queued at the end, which shows that the interrupt
  // pipe was read just once.
  f.unit->interrupt = {Bytes(DataAvailable()), Bytes(App(99, "never read"))};
  // The first two replies are used up by the session start, which skips application packets on
  // this pipe too. The last two are left for the ReadUsbPacket calls below.
  f.unit->bulk = {Bytes(App(255, "skipped")), Bytes(SessionStarted()), Bytes(App(255, "product")),
                  Bytes(App(253, "protocols"))};
  std::uint32_t unitId = 0;
  ASSERT_EQ(StartUsbSession(f.job, f.link, unitId), 0);
  EXPECT_EQ(unitId, 0x12345678u);
  EXPECT_TRUE(f.link.bulkPipe);
  EXPECT_TRUE(Has(f.Trace(), "Bulk pipe TRUE\r\n"));

  // Every later packet of the job comes from the bulk pipe.
  for (const char* data : {"product", "protocols"}) {
    ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
    EXPECT_EQ(UsbHeaderOf(f.link).type, kUsbApplicationLayer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(UsbData(f.link)), UsbDataKept(f.link)), data);
  }
  EXPECT_EQ(f.unit->interrupt.size(), 1u);
}

TEST(UsbSession, ABulkTimeOutGoesBackToTheInterruptPipe) {
  UsbJobFixture f;
  f.Opened();
  f.unit->interrupt = {Bytes(DataAvailable()), Bytes(SessionStarted())};
  // With nothing on the bulk pipe the start must return to the interrupt pipe, where the real
  // answer is second in the queue.
  f.unit->bulk = {Fail(UsbStatus::kTimedOut)};
  std::uint32_t unitId = 0;
  ASSERT_EQ(StartUsbSession(f.job, f.link, unitId), 0);
  EXPECT_FALSE(f.link.bulkPipe);
  const std::string trace = f.Trace();
  // The second search begins at this position because the start already traces "Bulk pipe FALSE"
  // once before the switch; a search from the beginning would find that one and prove nothing.
  const auto on = trace.find("Bulk pipe TRUE\r\n");
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(trace.find("Bulk pipe FALSE\r\n", on), std::string::npos);
}

TEST(UsbSession, EachFailureIsOneCodedMessage) {
  // The number in brackets after E003 is the result of the bulk read, -1 for failed and -3 for
  // abandoned. E004 is an answer with two id bytes where four are needed, E005 a data notice that
  // carries data, and E006 a packet with an unexpected id or type. E007 repeats an application
  // packet without end, so the skipping must have a limit. E008 times out on the bulk pipe and
  // then again back on the interrupt pipe.
  const struct Case {
    const char* text;
    std::vector<Reply> interrupt;
    std::vector<Reply> bulk;
    std::vector<Reply> writes;
  } cases[] = {
      {"E001 Bulk OUT error", {Bytes(SessionStarted())}, {}, {Fail(UsbStatus::kFailed)}},
      {"E002 Start session error", {Fail(UsbStatus::kTimedOut)}, {}, {}},
      {"E003 Start session error (-1)", {Bytes(DataAvailable())}, {Fail(UsbStatus::kFailed)}, {}},
      {"E003 Start session error (-3)", {Bytes(DataAvailable())}, {Fail(UsbStatus::kAbandoned)}, {}},
      {"E004 Start session error", {Bytes(SessionStarted("\x01\x02"))}, {}, {}},
      {"E005 Start session error", {Bytes(Packet(0, 2, "xxxx"))}, {}, {}},
      {"E006 Start session error", {Bytes(Packet(0, 9))}, {}, {}},
      {"E006 Start session error", {Bytes(Packet(7, 6, kUnitId))}, {}, {}},
      {"E007 Start session error", {Reply{UsbStatus::kDone, App(255), 0, true}}, {}, {}},
      {"E008 Start session error",
       {Bytes(DataAvailable()), Fail(UsbStatus::kTimedOut)},
       {Fail(UsbStatus::kTimedOut)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UsbJobFixture f;
    f.Opened();
    f.unit->interrupt.assign(c.interrupt.begin(), c.interrupt.end());
    f.unit->bulk.assign(c.bulk.begin(), c.bulk.end());
    f.unit->writes.assign(c.writes.begin(), c.writes.end());
    std::uint32_t unitId = 0;
    EXPECT_EQ(StartUsbSession(f.job, f.link, unitId), -1);
    const auto boxes = f.ui.Boxes();
    // Fatal, since boxes[0] is read next and must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Read GPS product data");
  }
}

TEST(UsbSession, OpeningReadsTheVersionAndStartsTheSession) {
  UsbJobFixture f;
  // Opened() is not called here: the function under test finds and opens the unit itself, so the
  // unit has to be both listed and openable.
  f.unit->names = {"usb:003:002"};
  f.unit->openable = {"usb:003:002"};
  f.unit->interrupt = {Bytes(SessionStarted())};
  std::uint32_t unitId = 0;
  ASSERT_EQ(OpenGarminUsbSession(f.job, f.link, unitId), 0);
  EXPECT_EQ(unitId, 0x12345678u);
  const std::string trace = f.Trace();
  EXPECT_TRUE(Has(trace, "API version = 00010203\r\n"));
  EXPECT_TRUE(Has(trace, "Session started\r\nUnit ID = 12345678\r\n"));

  UsbJobFixture g;
  g.unit->names = {"usb:003:002"};
  g.unit->openable = {"usb:003:002"};
  g.unit->api = Fail(UsbStatus::kTimedOut);
  EXPECT_EQ(OpenGarminUsbSession(g.job, g.link, unitId), -1);
  ASSERT_EQ(g.ui.Boxes().size(), 1u);
  EXPECT_EQ(g.ui.Boxes()[0].text, "E100 Error reading API version");
  EXPECT_EQ(g.ui.Boxes()[0].caption, "Read GPS product data");
  // Nothing was written, so the version is read before the start packet goes out and a failure
  // there ends the sequence.
  EXPECT_TRUE(g.unit->written.empty());
}

// --- reading packets ---

TEST(UsbPackets, ReadingFollowsTheUnitToTheBulkPipe) {
  UsbJobFixture f;
  f.Opened();
  f.unit->interrupt = {Bytes(App(12, "on the interrupt pipe")), Bytes(DataAvailable()), Bytes(App(99))};
  f.unit->bulk = {Bytes(App(34, "on the bulk pipe")), Bytes(App(35, "and again"))};
  ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
  EXPECT_EQ(UsbHeaderOf(f.link).id, 12);
  EXPECT_FALSE(f.link.bulkPipe);
  // This single call takes two transfers: it reads the notice from the interrupt pipe, switches,
  // and returns the packet that waits on the bulk pipe. The notice itself is not handed to the
  // caller.
  ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
  EXPECT_EQ(UsbHeaderOf(f.link).id, 34);
  EXPECT_TRUE(f.link.bulkPipe);
  ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
  EXPECT_EQ(UsbHeaderOf(f.link).id, 35);
  EXPECT_EQ(Kept(f.link), App(35, "and again"));
  EXPECT_EQ(f.unit->interrupt.size(), 1u);
}

TEST(UsbPackets, ALongPacketKeepsItsHeaderAndTheFirstDataBytes) {
  UsbJobFixture f;
  f.Opened();
  f.link.bulkPipe = true;
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i));
  f.unit->bulk = {Bytes(App(34, data)), Bytes(App(12, "next"))};
  ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
  const UsbPacketHeader h = UsbHeaderOf(f.link);
  EXPECT_EQ(h.id, 34);
  // The header still gives the size that was sent, 300, while only 255 data bytes are held: 267
  // bytes of room less the 12 of the header. Code that walks the data must therefore go by
  // UsbDataKept, not by dataSize.
  EXPECT_EQ(h.dataSize, 300u);
  EXPECT_EQ(UsbDataKept(f.link), 255u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(UsbData(f.link)), 255), data.substr(0, 255));
  // The cut-off bytes are gone and not left over for the next read, which begins cleanly at the
  // next packet.
  ASSERT_EQ(ReadUsbPacket(f.job, f.link), 0);
  EXPECT_EQ(Kept(f.link), App(12, "next"));
}

TEST(UsbPackets, EachReadFailureHasItsStepCode) {
  // The same fault has a different code on each route: straight from the interrupt pipe, from the
  // bulk pipe right after a notice, or with the link already on the bulk pipe. The short packets
  // have 8 and 11 bytes, both less than the 12-byte header. A bulk pipe that returns nothing but
  // empty reads counts as a failed read.
  const struct Case {
    int code;
    bool onBulk;
    std::vector<Reply> interrupt;
    std::vector<Reply> bulk;
  } cases[] = {
      {kUsbInterruptReadFailed, false, {Fail(UsbStatus::kTimedOut)}, {}},
      {kUsbOtherProtocolPacket, false, {Bytes(SessionStarted())}, {}},
      {kUsbBulkAfterNoticeFailed, false, {Bytes(DataAvailable())}, {Fail(UsbStatus::kTimedOut)}},
      {kUsbBulkAfterNoticeNotApp, false, {Bytes(DataAvailable())}, {Bytes(DataAvailable())}},
      {kUsbBulkAfterNoticeShort, false, {Bytes(DataAvailable())}, {Bytes(App(1).substr(0, 8))}},
      {kUsbUnknownPacketType, false, {Bytes(Packet(3, 1))}, {}},
      {kUsbBulkReadFailed, true, {}, {Fail(UsbStatus::kFailed)}},
      {kUsbBulkReadFailed, true, {}, {Reply{UsbStatus::kDone, "", 0, true}}},
      {kUsbBulkNotApplication, true, {}, {Bytes(Packet(0, 6, kUnitId))}},
      {kUsbBulkShort, true, {}, {Bytes(App(1).substr(0, 11))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    UsbJobFixture f;
    f.Opened();
    f.link.bulkPipe = c.onBulk;
    f.unit->interrupt.assign(c.interrupt.begin(), c.interrupt.end());
    f.unit->bulk.assign(c.bulk.begin(), c.bulk.end());
    EXPECT_EQ(ReadUsbPacket(f.job, f.link), c.code);
    EXPECT_TRUE(f.ui.Boxes().empty());  // the routine reports, with its own number
  }
}

}  // namespace
}  // namespace kx
