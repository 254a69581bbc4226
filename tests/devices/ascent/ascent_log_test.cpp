// The decoding of an Ascent flight log from hand-made bytes: the header's
// checks, the time and location records, and the positions' hemispheres.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/ascent/ascent_link.h"
#include "devices/ascent/ascent_tracks.h"

namespace kx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Nine bytes, with the flight number in the second and third, high byte first: 300 would be 0x01,
// 0x2C. A time record opens with 0xFE too, so only its place at the start makes this a header.
Bytes Header(int flight) {
  return {0xFE, static_cast<std::uint8_t>(flight >> 8), static_cast<std::uint8_t>(flight), 0, 0, 0, 0, 0, 0};
}
// 2021-06-01 at h:m:s.
Bytes Time(int h, int m, int s) {
  return {0xFE, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s), 1, 6, 21};
}
// 46 34.1000, 7 05.0000, 1234 m.
Bytes Location(std::uint8_t type, std::int16_t altitude = 1234) {
  // Through the unsigned type a negative height splits into plain bytes: -12 is 0xFFF4, sent as
  // 0xFF, 0xF4.
  const auto a = static_cast<std::uint16_t>(altitude);
  // Thirteen bytes. 0x121A is 4634, degrees times 100 plus whole minutes, and 0x03E8 is 1000
  // ten-thousandths of a minute; 0x02C1 is 705 with no fraction.
  return {type, 0x12, 0x1A, 0x03, 0xE8, 0x02, 0xC1, 0x00, 0x00,
          static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), 0, 0};
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 46 34.1000' is 27941000 ten-thousandths of a minute, x 2^31 / 108000000.
constexpr std::int32_t kLat = 555581857;
// 7 05.0000' is 4250000.
constexpr std::int32_t kLon = 84507458;

// Bit 0 of the type makes the latitude negative, and a clear bit 1 the longitude: 0xF8 gives kLat,
// -kLon and 0xFB gives -kLat, kLon.
TEST(AscentLogDecode, RecordTypesGiveTheHemispheresAndTheTimeCountsOnBySeconds) {
  std::vector<TrackPoint> points;
  const Bytes log = Join({Header(7), Time(10, 0, 58), Location(0xF8, -12), Location(0xF9), Location(0xFA),
                          Location(0xFB)});
  ASSERT_EQ(DecodeAscentLog(log, 7, points), AscentLogFault::kNone);
  ASSERT_EQ(points.size(), 4u);
  const struct {
    std::int32_t lat, lon;
  } expected[] = {{kLat, -kLon}, {-kLat, -kLon}, {kLat, kLon}, {-kLat, kLon}};
  CalendarTime c{};
  // Starting at second 58 carries the count over the minute: the third point falls on 10:01:00.
  c.year = 2021, c.month = 6, c.day = 1, c.hour = 10, c.minute = 0, c.second = 58;
  const TrackTime start = CalendarToTrackTime(c);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(points[i].latitude, expected[i].lat) << i;
    EXPECT_EQ(points[i].longitude, expected[i].lon) << i;
    EXPECT_EQ(points[i].time, start + i) << i;
    EXPECT_EQ(points[i].pressureAltitude, 0);
    EXPECT_EQ(points[i].flags, i == 0 ? kTrackPointStart : 0u);
  }
  // Heights come out as ten times the metres of the record, sign kept: -12 gives -120.
  EXPECT_EQ(points[0].altitude, -120);
  EXPECT_EQ(points[1].altitude, 12340);
  EXPECT_EQ(AscentSemicircles(4634, 1000), kLat);
}

TEST(AscentLogDecode, PositionsBeforeTheFirstTimeAreSkippedAndLaterTimesChangeNothing) {
  std::vector<TrackPoint> points;
  // Three positions give two points: the first has no time yet and the second takes 12:00:00. The
  // third is 12:00:01, although 15:30:00 stands before it.
  const Bytes log = Join({Header(1), Location(0xF8), Time(12, 0, 0), Location(0xF8), Time(15, 30, 0), Location(0xF8)});
  ASSERT_EQ(DecodeAscentLog(log, 1, points), AscentLogFault::kNone);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].time, points[0].time + 1);
  EXPECT_EQ(TrackTimeToCalendar(points[0].time).hour, 12);
}

TEST(AscentLogDecode, EachFaultOfTheLogHasItsOwnMessage) {
  const Bytes good = Join({Header(1), Time(12, 0, 0), Location(0xF8)});
  Bytes badType = good;
  badType[0] = 0xFD;
  Bytes badRecord = good;
  // Nine header bytes and seven time bytes lie before the position, so index 16 is its type.
  badRecord[9 + 7] = 0xF7;
  // The good log has 9 + 7 + 13 = 29 bytes; the cut ones keep 8, 15 and 28, each one byte short of
  // completing a header, time or position.
  const struct {
    Bytes log;
    int flight;
    AscentLogFault fault;
    const char* text;
  } cases[] = {
      {Bytes(good.begin(), good.begin() + 8), 1, AscentLogFault::kIncompleteHeader, "Incomplete Log data flash header"},
      {badType, 1, AscentLogFault::kBadHeaderType, "Bad Log data flash header type"},
      {good, 2, AscentLogFault::kBadFlightNumber, "Bad flight number in Log data flash header"},
      {Bytes(good.begin(), good.begin() + 9 + 6), 1, AscentLogFault::kTruncatedTime, "Truncated time record"},
      {Bytes(good.begin(), good.end() - 1), 1,
       AscentLogFault::kTruncatedLocation, "Truncated location record"},
      {badRecord, 1, AscentLogFault::kBadRecordType, "Bad Log data record type"},
  };
  for (const auto& c : cases) {
    std::vector<TrackPoint> points;
    EXPECT_EQ(DecodeAscentLog(c.log, c.flight, points), c.fault) << c.text;
    EXPECT_EQ(AscentLogFaultText(c.fault), c.text);
  }
  // A header alone is a flight without points, not a fault.
  std::vector<TrackPoint> points;
  EXPECT_EQ(DecodeAscentLog(Header(1), 1, points), AscentLogFault::kNone);
  EXPECT_TRUE(points.empty());
}

TEST(AscentStatusMessage, OnlyEighteenBytesOfTypeTwoAreOne) {
  Bytes s = {0x02, 0x00, 0x12, 0xAB, 0x3C, 0x00, 0x03, 0x03, 0xED, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0};
  const auto status = DecodeAscentStatus(s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->sectors, 258);
  EXPECT_EQ(AscentProductLine(*status), "Ascent, SNR 0012AB3C, SW 1.5, HW 3");
  // Length and type are spoiled one at a time: 17 bytes with the right type, then 18 bytes with
  // type 3.
  EXPECT_FALSE(DecodeAscentStatus(std::span<const std::uint8_t>(s).first(17)).has_value());
  s[0] = 0x03;
  EXPECT_FALSE(DecodeAscentStatus(s).has_value());
}

}  // namespace
}  // namespace kx
