/*
 * Checks how a unit is searched for and opened, and how the version read, the bulk write and the
 * two packet reads turn single transfers into a result. The fake unit hands out scripted replies
 * and records the searches, open attempts, pipe calls and time-outs in order, which lets the tests
 * count retries. Results are judged by the return code, the packet left in the link and the exact
 * trace text. Tests of the pipes call Opened() first, because the operations work on the pipes
 * held by the link.
 */
#include <gtest/gtest.h>

#include "access/usb_pipes.h"
#include "usb_test_support.h"

namespace kx {
namespace {

using usb_test::Bytes;
using usb_test::Fail;
using usb_test::Reply;
using usb_test::UsbJobFixture;

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

bool Has(const std::string& trace, const std::string& text) { return trace.find(text) != std::string::npos; }

int Count(const std::string& trace, const std::string& text) {
  int n = 0;
  for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
  return n;
}

// --- opening ---

TEST(UsbOpen, TheFirstUnitThatOpensIsKept) {
  UsbJobFixture f;
  f.unit->names = {"usb:001:004", "usb:001:007", "usb:002:003"};
  f.unit->openable = {"usb:001:007", "usb:002:003"};
  ASSERT_EQ(OpenUsbDevice(f.job, f.link), 0);
  EXPECT_EQ(f.link.deviceName, "usb:001:007");
  EXPECT_NE(f.link.pipes, nullptr);
  // The third unit would open as well but is not tried: the search stops at the first success.
  EXPECT_EQ(f.unit->openTried, (std::vector<std::string>{"usb:001:004", "usb:001:007"}));
  // A name is traced before its open is tried, so the unit that refused appears too.
  EXPECT_EQ(f.Trace(), "USB device name:\r\nusb:001:004\r\nUSB device name:\r\nusb:001:007\r\n");
  EXPECT_TRUE(f.ui.Boxes().empty());
}

TEST(UsbOpen, UnitsThatNeverOpenEndWithOneMessageAfterTheAttempts) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  } cases[] = {{"no unit listed", {}}, {"listed but unplugged", {"usb:001:009"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsbJobFixture f;
    // Replaces the default number of attempts. The units are searched for afresh on each attempt,
    // hence three searches below, and the failure is reported once at the end and not per attempt.
    f.job.connectAttempts = 3;
    f.unit->names = c.names;
    EXPECT_EQ(OpenUsbDevice(f.job, f.link), -1);
    EXPECT_EQ(f.link.pipes, nullptr);
    EXPECT_EQ(f.unit->searches, 3);
    const auto boxes = f.ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not open USB port");
    EXPECT_EQ(boxes[0].caption, "Connecting to GPS");
    // The status shows the attempts still to go, counting the current one, so it runs 3, 2, 1.
    EXPECT_EQ(f.ui.StatusHistory(), (std::vector<std::string>{"Connecting to GPS (3)", "Connecting to GPS (2)",
                                                              "Connecting to GPS (1)"}));
  }
}

TEST(UsbOpen, ThirtyAttemptsWithoutAnUnattendedCount) {
  // Twenty times the fixture's usual speed-up, as this test goes through the full default of 30
  // attempts.
  UsbJobFixture f(20000);
  EXPECT_EQ(OpenUsbDevice(f.job, f.link), -1);
  EXPECT_EQ(f.unit->searches, 30);
  EXPECT_EQ(f.ui.StatusHistory().front(), "Connecting to GPS (30)");
}

TEST(UsbOpen, AnAbortEndsTheAttemptsWithoutABox) {
  UsbJobFixture f;
  f.unit->names = {"usb:001:004"};
  f.unit->openable = {"usb:001:004"};
  // Set before the call although the unit would open. That no search is made shows that the flag
  // is looked at before the first attempt.
  f.job.abort = 1;
  EXPECT_EQ(OpenUsbDevice(f.job, f.link), -1);
  EXPECT_EQ(f.unit->searches, 0);
  EXPECT_TRUE(f.ui.Boxes().empty());
  // The return value is the same -1 as for a unit not found; only this status and the absent box
  // tell an abort apart.
  EXPECT_EQ(f.ui.Status(), "Transfer aborted");
}

// This machine has no Garmin unit (and may have no USB at all): the
// system's search finds nothing and the open gives up with its message.
TEST(UsbOpen, TheSystemsUnitsWhenNoneIsConnected) {
  if (!FindUsbDevices().empty()) GTEST_SKIP() << "a Garmin unit is connected";
  UsbJobFixture f;
  // Without a source the open turns to the system's own devices, so the fake unit plays no part
  // here.
  f.link.source = nullptr;
  f.job.connectAttempts = 2;
  EXPECT_EQ(OpenUsbDevice(f.job, f.link), -1);
  ASSERT_EQ(f.ui.Boxes().size(), 1u);
  EXPECT_EQ(f.ui.Boxes()[0].text, "Could not open USB port");
  EXPECT_EQ(f.ui.Boxes()[0].caption, "Connecting to GPS");
}

// --- the pipes ---

TEST(UsbPipes, EachPipeWaitsItsOwnTimeOut) {
  UsbJobFixture f;
  // A steady clock replaces the scaled one because the time-outs are compared below as plain
  // milliseconds.
  f.job.clock = std::make_shared<SteadyJobClock>();
  f.Opened();
  f.unit->interrupt = {Bytes("ab")};
  f.unit->bulk = {Bytes("cd")};
  std::uint32_t version = 0;
  const std::uint8_t out[] = {1};
  ASSERT_EQ(UsbReadApiVersion(f.job, f.link, version), 0);
  ASSERT_EQ(UsbWriteBulk(f.job, f.link, out, 1), 0);
  ASSERT_EQ(UsbReadInterrupt(f.job, f.link), 0);
  ASSERT_EQ(UsbReadBulk(f.job, f.link), 0);
  EXPECT_EQ(f.unit->pipeCalls, (std::vector<std::string>{"api", "write", "int", "bulk"}));
  // Only the bulk read waits 3000 ms; the version read, the write and the interrupt read wait 500
  // ms each.
  EXPECT_EQ(f.unit->timeoutsMs, (std::vector<long>{500, 500, 500, 3000}));
}

TEST(UsbPipes, TheApiVersionIsFourLittleEndianBytes) {
  UsbJobFixture f;
  f.Opened();
  std::uint32_t version = 0;
  ASSERT_EQ(UsbReadApiVersion(f.job, f.link, version), 0);
  // The fake's default reply is 03 02 01 00, and the first byte is the lowest: 3 + 2 * 256 + 1 *
  // 65536 = 0x00010203.
  EXPECT_EQ(version, 0x00010203u);

  // Step 4 is a transfer that succeeded but brought three bytes; a version must have exactly its
  // four.
  const struct {
    Reply reply;
    const char* trace;
  } failures[] = {
      {Fail(UsbStatus::kFailed), "API read error 1\r\n"},
      {Fail(UsbStatus::kTimedOut), "API read error 2\r\n"},
      {Fail(UsbStatus::kRefused), "API read error 3\r\n"},
      {Bytes("\x01\x02\x03"), "API read error 4\r\n"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.trace);
    UsbJobFixture g;
    g.Opened();
    g.unit->api = c.reply;
    EXPECT_EQ(UsbReadApiVersion(g.job, g.link, version), -1);
    EXPECT_EQ(g.Trace(), c.trace);
  }
}

TEST(UsbPipes, ABulkWriteIsTracedBeforeItGoes) {
  UsbJobFixture f;
  f.Opened();
  std::string bytes;
  for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<char>(i));
  ASSERT_EQ(UsbWriteBulk(f.job, f.link, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  ASSERT_EQ(f.unit->written.size(), 1u);
  EXPECT_EQ(f.unit->written[0], bytes);
  // The dump puts 16 bytes on a line, each as a space and two hex digits, so 20 bytes make one
  // full line and one of four.
  EXPECT_EQ(f.Trace(),
            "Bulk OUT pipe:\r\n"
            " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
            " 10 11 12 13\r\n");
}

TEST(UsbPipes, BulkWriteFailuresTraceTheirStepAndCode) {
  // The system's error code is printed as an unsigned 32-bit number, so -4 appears as 0xfffffffc.
  // An abandoned write shares step 3 with a failed one, and only the code differs. A write that is
  // done but incomplete is an error of its own, with code 0.
  const struct {
    Reply reply;
    const char* trace;
  } cases[] = {
      {Fail(UsbStatus::kRefused, -4), "Bulk OUT error 1 (0xfffffffc)\r\n"},
      {Fail(UsbStatus::kTimedOut, -7), "Bulk OUT error 2 (0xfffffff9)\r\n"},
      {Fail(UsbStatus::kFailed, -1), "Bulk OUT error 3 (0xffffffff)\r\n"},
      {Fail(UsbStatus::kAbandoned, -4), "Bulk OUT error 3 (0xfffffffc)\r\n"},
      {Bytes("xy"), "Bulk OUT error 4 (0x00000000)\r\n"},  // two of three bytes went
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    UsbJobFixture f;
    f.Opened();
    f.unit->writes = {c.reply};
    const std::uint8_t out[] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(UsbWriteBulk(f.job, f.link, out, 3), -1);
    // The dump comes first even for a write that fails, so the trace shows what was to be sent.
    EXPECT_EQ(f.Trace(), std::string("Bulk OUT pipe:\r\n AA BB CC\r\n") + c.trace);
  }
}

TEST(UsbPipes, AnInterruptPacketRunsUntilAShortRead) {
  UsbJobFixture f;
  f.Opened();
  // A read that fills its 64 bytes means more may follow, and a shorter one ends the packet: 64 +
  // 64 + 10 = 138 bytes in three reads.
  f.unit->interrupt = {Bytes(Repeat('a', 64)), Bytes(Repeat('b', 64)), Bytes(Repeat('c', 10)), Bytes("next")};
  ASSERT_EQ(UsbReadInterrupt(f.job, f.link), 0);
  EXPECT_EQ(f.link.packetLength, 138u);
  EXPECT_EQ(std::string(f.link.packet.begin(), f.link.packet.begin() + 138), Repeat('a', 64) + Repeat('b', 64) + Repeat('c', 10));
  EXPECT_EQ(Count(f.Trace(), "Interrupt IN pipe:\r\n"), 3);
  EXPECT_EQ(f.unit->interrupt.size(), 1u);  // the next packet is left alone
}

TEST(UsbPipes, APacketLongerThanItsRoomIsReadWholeAndCut) {
  // Interrupt: five full reads and the empty one that ends them.
  UsbJobFixture f;
  f.Opened();
  std::string sent;
  // As 7 is odd, the pattern repeats only after 256 bytes. Neighbouring 64-byte reads thus differ,
  // and a block lost or stored in the wrong place would show.
  for (int i = 0; i < 320; ++i) sent.push_back(static_cast<char>(i * 7));
  for (int i = 0; i < 5; ++i) f.unit->interrupt.push_back(Bytes(sent.substr(i * 64, 64)));
  f.unit->interrupt.push_back(Bytes(""));
  f.unit->interrupt.push_back(Bytes("next"));
  ASSERT_EQ(UsbReadInterrupt(f.job, f.link), 0);
  // The room is 267 bytes: a 12-byte header and 255 of data. packetReceived counts on past it, so
  // a caller can tell that the packet was cut.
  EXPECT_EQ(f.link.packetLength, 267u);
  EXPECT_EQ(f.link.packetReceived, 320u);
  EXPECT_EQ(std::string(f.link.packet.begin(), f.link.packet.end()), sent.substr(0, 267));
  EXPECT_EQ(f.unit->interrupt.size(), 1u);

  // Bulk: one full read and the rest.
  UsbJobFixture g;
  g.Opened();
  std::string big;
  for (int i = 0; i < 4096 + 300; ++i) big.push_back(static_cast<char>(i * 13));
  g.unit->bulk = {Bytes(big.substr(0, 4096)), Bytes(big.substr(4096))};
  ASSERT_EQ(UsbReadBulk(g.job, g.link), 0);
  EXPECT_EQ(g.link.packetLength, 267u);
  EXPECT_EQ(g.link.packetReceived, big.size());
  EXPECT_EQ(std::string(g.link.packet.begin(), g.link.packet.end()), big.substr(0, 267));
  EXPECT_TRUE(g.unit->bulk.empty());
  // Every byte that came is in the trace, kept or not.
  EXPECT_EQ(Count(g.Trace(), "Bulk IN pipe:\r\n"), 2);
  // Two headings of 15 characters, three characters for each of the 4396 bytes, and a
  // two-character line end for each of the 256 full lines of the first read and the 19 lines of
  // the second: 30 + 13188 + 512 + 38 = 13768.
  EXPECT_EQ(g.job.trace->Position(), 2 * 15 + (4096 + 300) * 3 + (4096 / 16) * 2 + (300 / 16 + 1) * 2);
}

TEST(UsbPipes, EmptyReadsBeforeAPacketAreWaitedOutFiftyTimes) {
  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "interrupt");
    UsbJobFixture f;
    f.Opened();
    auto& queue = bulk ? f.unit->bulk : f.unit->interrupt;
    // With 49 empty reads in front, the data comes on the fiftieth, the last one allowed. One
    // empty read more and the call would fail, as the silent pipe below does.
    for (int i = 0; i < 49; ++i) queue.push_back(Bytes(""));
    queue.push_back(Bytes("late"));
    ASSERT_EQ(bulk ? UsbReadBulk(f.job, f.link) : UsbReadInterrupt(f.job, f.link), 0);
    EXPECT_EQ(std::string(f.link.packet.begin(), f.link.packet.begin() + 4), "late");

    UsbJobFixture g;
    g.Opened();
    auto& silent = bulk ? g.unit->bulk : g.unit->interrupt;
    // This reply stays at the head of its queue, so the pipe keeps completing with no bytes and
    // does not time out.
    silent.push_back(Reply{UsbStatus::kDone, "", 0, true});
    EXPECT_EQ(bulk ? UsbReadBulk(g.job, g.link) : UsbReadInterrupt(g.job, g.link), bulk ? kBulkReadNothing : -1);
    EXPECT_EQ(g.unit->pipeCalls.size(), 50u);
    EXPECT_EQ(g.Trace(), bulk ? "Bulk IN error 5\r\n" : "INT pipe error 5\r\n");
  }
}

TEST(UsbPipes, ReadFailuresGiveTheirCodeAndTrace) {
  // The bulk read returns a separate code for each status, as its callers react differently to
  // them. The interrupt read gives -1 throughout and traces abandoned and failed waits as step 1,
  // like a plain failure.
  const struct {
    UsbStatus status;
    int bulkResult;
    const char* bulkTrace;
    const char* interruptTrace;
  } cases[] = {
      {UsbStatus::kFailed, kBulkReadFailed, "Bulk IN error 1\r\n", "INT pipe error 1\r\n"},
      {UsbStatus::kTimedOut, kBulkReadTimedOut, "Bulk IN error 2\r\n", "INT pipe error 2\r\n"},
      {UsbStatus::kAbandoned, kBulkReadAbandoned, "Bulk IN error 3\r\n", "INT pipe error 1\r\n"},
      {UsbStatus::kWaitFailed, kBulkReadWaitFailed, "Bulk IN error 4\r\n", "INT pipe error 1\r\n"},
      {UsbStatus::kRefused, kBulkReadRefused, "Bulk IN error 5\r\n", "INT pipe error 3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bulkTrace);
    UsbJobFixture f;
    f.Opened();
    // A failure halfway through a packet fails the packet.
    f.unit->bulk = {Bytes(Repeat('x', 4096)), Fail(c.status)};
    f.unit->interrupt = {Bytes(Repeat('y', 64)), Fail(c.status)};
    EXPECT_EQ(UsbReadBulk(f.job, f.link), c.bulkResult);
    // The trace is searched and not compared whole, since it also holds the dump of the first
    // block and both reads write to the same one.
    EXPECT_TRUE(Has(f.Trace(), c.bulkTrace));
    EXPECT_EQ(UsbReadInterrupt(f.job, f.link), -1);
    EXPECT_TRUE(Has(f.Trace(), c.interruptTrace));
  }
}

}  // namespace
}  // namespace kx
