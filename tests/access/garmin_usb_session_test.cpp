// The program's USB packet layer against the simulated Garmin unit through
// its pipes: the session start on every routing the unit has, the move to
// the bulk pipe for the rest of the job, packets whose length falls on a
// read's end or past what a job keeps, and the unit's faults as the layer's
// step codes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access/usb_packets.h"
#include "devices/garmin/garmin_usb_sim.h"
#include "usb_test_support.h"

namespace kx {
namespace {

using garmin_test::SimUsbSource;
using sim::GarminUsbConfig;
using sim::GarminUsbRouting;
using sim::GarminUsbUnit;

bool Has(const std::string& trace, const std::string& text) { return trace.find(text) != std::string::npos; }

std::string Data(const UsbLink& link) {
  return std::string(reinterpret_cast<const char*>(UsbData(link)), UsbDataKept(link));
}

sim::GarminUnit DemoUnit() {
  sim::GarminUnit u;
  u.trackType = 301;
  sim::GarminTrackLog t{"DEMO", {}};
  for (int i = 0; i < 5; ++i) t.fixes.push_back({46.0 + i * 0.001, 7.0, 1000.0 + i, 1719835200 + i});
  u.tracks = {t};
  return u;
}

// A job whose USB source is the simulated unit.
struct SimJob {
  explicit SimJob(GarminUsbConfig config, sim::GarminUnit unit = DemoUnit())
      : unit(std::make_shared<GarminUsbUnit>(std::move(unit), std::move(config))) {
    source = std::make_shared<SimUsbSource>(this->unit);
    f.link.source = source;
  }
  int Open() { return OpenGarminUsbSession(f.job, f.link, unitId); }
  int Send(std::uint8_t type, std::uint16_t id, const std::string& data = {}) {
    return SendUsbPacket(f.job, f.link, type, id, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }
  int Read() { return ReadUsbPacket(f.job, f.link); }

  std::shared_ptr<GarminUsbUnit> unit;
  std::shared_ptr<SimUsbSource> source;
  usb_test::UsbJobFixture f;
  std::uint32_t unitId = 0;
};

TEST(GarminUsbSession, EveryRoutingStartsTheSessionAndCarriesAWholeTrackLog) {
  struct Case {
    GarminUsbRouting routing;
    bool bulkAfterSession;  // the pipe flag once the session started
  } const cases[] = {
      {GarminUsbRouting::kInterrupt, false},
      {GarminUsbRouting::kBulkAfterNotice, false},
      {GarminUsbRouting::kNoticeBeforeSession, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.routing));
    GarminUsbConfig config;
    config.routing = c.routing;
    config.unitId = 0x89ABCDEF;
    config.apiVersion = 0x01020304;
    SimJob j(config);
    ASSERT_EQ(j.Open(), 0) << (j.f.ui.Boxes().empty() ? "" : j.f.ui.Boxes()[0].text);
    EXPECT_EQ(j.unitId, 0x89ABCDEFu);
    EXPECT_EQ(j.f.link.bulkPipe, c.bulkAfterSession);
    const std::string afterSession = j.f.Trace();
    EXPECT_TRUE(Has(afterSession, "API version = 01020304\r\n"));
    EXPECT_TRUE(Has(afterSession, "Session started\r\nUnit ID = 89ABCDEF\r\n"));
    // Data available before session started moves the session start
    // itself to the bulk pipe.
    EXPECT_EQ(Has(afterSession, "Bulk pipe TRUE\r\n"), c.bulkAfterSession);

    ASSERT_EQ(j.Send(kUsbApplicationLayer, 254), 0);
    ASSERT_EQ(j.Read(), 0);
    EXPECT_EQ(UsbHeaderOf(j.f.link).id, 255);
    EXPECT_EQ(Data(j.f.link).substr(4), j.unit->Unit().productText + '\0');
    ASSERT_EQ(j.Read(), 0);
    EXPECT_EQ(UsbHeaderOf(j.f.link).id, 253);
    EXPECT_EQ(j.f.link.bulkPipe, c.routing != GarminUsbRouting::kInterrupt);

    ASSERT_EQ(j.Send(kUsbApplicationLayer, 10, std::string("\x06\x00", 2)), 0);
    std::vector<int> ids;
    do {
      ASSERT_EQ(j.Read(), 0);
      ids.push_back(UsbHeaderOf(j.f.link).id);
    } while (ids.back() != 12);
    EXPECT_EQ(ids, (std::vector<int>{27, 99, 34, 34, 34, 34, 34, 12}));
    // Once announced, the bulk pipe carries the rest of the job: the
    // interrupt pipe is never read again.
    const std::string trace = j.f.Trace();
    const std::size_t moved = trace.find("Bulk pipe TRUE\r\n");
    if (c.routing == GarminUsbRouting::kInterrupt) {
      EXPECT_EQ(moved, std::string::npos);
      EXPECT_FALSE(Has(trace, "Bulk IN pipe:"));
    } else {
      ASSERT_NE(moved, std::string::npos);
      EXPECT_EQ(trace.find("Interrupt IN pipe:", moved), std::string::npos);
      EXPECT_EQ(trace.find("Bulk pipe TRUE", moved + 1), std::string::npos) << "announced once";
    }
    EXPECT_TRUE(j.unit->Errors().empty()) << j.unit->Errors().front();
    EXPECT_EQ(j.unit->Requests(), (std::vector<std::string>{"start session", "product request",
                                                            "command 6 (transfer tracks)"}));
    EXPECT_TRUE(j.f.ui.Boxes().empty());
  }
}

TEST(GarminUsbSession, PacketsEndingOnAReadsEdgeOrPastWhatIsKeptReadWhole) {
  struct Case {
    const char* what;
    GarminUsbRouting routing;
    std::size_t dataSize;  // of the product data, padded by the unit
    std::size_t kept;
  } const cases[] = {
      // 12 + 52 bytes: one full interrupt read, then an empty one.
      {"exactly one interrupt read", GarminUsbRouting::kInterrupt, 52, 64},
      {"longer than kept, on the interrupt pipe", GarminUsbRouting::kInterrupt, 300, 267},
      {"longer than kept, on the bulk pipe", GarminUsbRouting::kBulkAfterNotice, 300, 267},
      // 12 + 4084 bytes: one full bulk read, then an empty one.
      {"exactly one bulk read", GarminUsbRouting::kNoticeBeforeSession, 4084, 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GarminUsbConfig config;
    config.routing = c.routing;
    config.longPacket = c.routing == GarminUsbRouting::kInterrupt ? 2 : 3;  // the product data
    config.longPacketData = c.dataSize;
    SimJob j(config);
    ASSERT_EQ(j.Open(), 0);
    ASSERT_EQ(j.Send(kUsbApplicationLayer, 254), 0);
    ASSERT_EQ(j.Read(), 0);
    const UsbPacketHeader h = UsbHeaderOf(j.f.link);
    EXPECT_EQ(h.id, 255);
    EXPECT_EQ(h.dataSize, c.dataSize);
    EXPECT_EQ(j.f.link.packetLength, c.kept);
    EXPECT_EQ(j.f.link.packetReceived, 12 + c.dataSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(UsbData(j.f.link)) + 4), j.unit->Unit().productText);
    // Nothing of it is left to spoil the next packet.
    ASSERT_EQ(j.Read(), 0);
    EXPECT_EQ(UsbHeaderOf(j.f.link).id, 253);
    EXPECT_EQ(j.f.link.packetReceived, j.f.link.packetLength);
    EXPECT_EQ(UsbDataKept(j.f.link), UsbHeaderOf(j.f.link).dataSize);
  }
}

TEST(GarminUsbSession, TheUnitsFaultsComeOutAsTheLayersStepCodes) {
  struct Case {
    const char* what;
    GarminUsbRouting routing;
    std::optional<unsigned> silentAfter, wrongType;
    int read;  // of the product data
  } const cases[] = {
      {"silent on the interrupt pipe", GarminUsbRouting::kInterrupt, 1, {}, kUsbInterruptReadFailed},
      {"silent after data available", GarminUsbRouting::kBulkAfterNotice, 2, {}, kUsbBulkAfterNoticeFailed},
      {"silent on the bulk pipe", GarminUsbRouting::kNoticeBeforeSession, 2, {}, kUsbBulkReadFailed},
      {"a wrong type on the interrupt pipe", GarminUsbRouting::kInterrupt, {}, 2, kUsbUnknownPacketType},
      {"a wrong type after data available", GarminUsbRouting::kBulkAfterNotice, {}, 3, kUsbBulkAfterNoticeNotApp},
      {"a wrong type on the bulk pipe", GarminUsbRouting::kNoticeBeforeSession, {}, 3, kUsbBulkNotApplication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GarminUsbConfig config;
    config.routing = c.routing;
    config.silentAfter = c.silentAfter;
    config.wrongTypePacket = c.wrongType;
    SimJob j(config);
    ASSERT_EQ(j.Open(), 0);
    ASSERT_EQ(j.Send(kUsbApplicationLayer, 254), 0);
    EXPECT_EQ(j.Read(), c.read);
  }
}

TEST(GarminUsbSession, ASessionStartThatGoesWrongIsReported) {
  struct Case {
    const char* what;
    GarminUsbRouting routing;
    std::optional<unsigned> silentAfter, wrongType;
    const char* error;
  } const cases[] = {
      {"no answer", GarminUsbRouting::kInterrupt, 0, {}, "E002 Start session error"},
      {"session started of a wrong type", GarminUsbRouting::kInterrupt, {}, 1, "E006 Start session error"},
      // The announced session never comes on the bulk pipe; back on the
      // interrupt pipe there is nothing either.
      {"silent after data available", GarminUsbRouting::kNoticeBeforeSession, 1, {}, "E008 Start session error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GarminUsbConfig config;
    config.routing = c.routing;
    config.silentAfter = c.silentAfter;
    config.wrongTypePacket = c.wrongType;
    SimJob j(config);
    EXPECT_EQ(j.Open(), -1);
    ASSERT_EQ(j.f.ui.Boxes().size(), 1u);
    EXPECT_EQ(j.f.ui.Boxes()[0].text, c.error);
    EXPECT_EQ(j.f.ui.Boxes()[0].caption, "Read GPS product data");
  }
}

TEST(GarminUsbSession, AnUnpluggedUnitIsNotFound) {
  SimJob j(GarminUsbConfig{});
  j.source->SetPlugged(false);
  j.f.job.connectAttempts = 2;
  EXPECT_EQ(j.Open(), -1);
  ASSERT_EQ(j.f.ui.Boxes().size(), 1u);
  EXPECT_EQ(j.f.ui.Boxes()[0].text, "Could not open USB port");
  EXPECT_EQ(j.source->Opens(), 0);
}

}  // namespace
}  // namespace kx
