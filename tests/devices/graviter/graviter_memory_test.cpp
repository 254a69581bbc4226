// The decoding of a Graviter memory image on hand-made memories: the frame
// checks, the bit-packed position records, the format codes, the ring and
// the guard against a list that loops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/graviter/graviter_memory.h"

namespace kx {
namespace {

// Bits least significant first, as the instrument packs them.
class Bits {
 public:
  Bits& Put(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used_ % 8 == 0) bytes.push_back(0);
      if (value >> i & 1u) bytes.back() = static_cast<std::uint8_t>(bytes.back() | 1u << (used_ % 8));
      ++used_;
    }
    return *this;
  }
  Bits& Float(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return Put(v, 32);
  }
  std::vector<std::uint8_t> bytes;

 private:
  int used_ = 0;
};

std::uint32_t Ring(std::uint32_t a) {
  return a > kGraviterRingLast ? a - kGraviterRingLast - 1 + kGraviterRingFirst : a;
}

// A memory of one flight record at `at` holding `records`, then the end of
// the list; header bytes as given.
struct Memory {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kGraviterBufferSize, 0);

  void Put(std::uint32_t at, std::uint8_t b) { bytes[Ring(at)] = b; }
  void Pointer(std::uint32_t at, std::uint32_t value) {
    Put(at, static_cast<std::uint8_t>(value >> 16));
    Put(Ring(at + 1), static_cast<std::uint8_t>(value >> 8));
    Put(Ring(at + 2), static_cast<std::uint8_t>(value));
  }
  // Returns the address after the record.
  std::uint32_t Flight(std::uint32_t at, std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& data,
                       int extra = 0) {
    std::uint32_t p = Ring(at + 3);
    for (std::uint8_t h : header) {
      Put(p, h);
      p = Ring(p + 1);
    }
    for (std::uint8_t d : data) {
      Put(p, d);
      p = Ring(p + 1);
    }
    p = Ring(p + static_cast<std::uint32_t>(extra));
    Pointer(at, p);
    Pointer(p, kGraviterNoFlight);
    return p;
  }
  int Decode(std::uint32_t first, std::vector<TrackPoint>& points, int* empties = nullptr) const {
    return DecodeGraviterFlights(bytes, first, points, [&](const GraviterFlightStart&) {
      if (empties) ++*empties;
    });
  }
};

// 2021-07-04, 10:30 to 12:00, positions; the count given.
std::vector<std::uint8_t> Header(int count, std::uint8_t format = 3) {
  return {4, 7, 21, 10, 30, 12, 0, format, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

TEST(GraviterImage, TheFrameIsCheckedBeforeAnythingIsDecoded) {
  std::vector<std::uint8_t> good = {'y', 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 13; ++i) good.push_back(static_cast<std::uint8_t>(i * 37));
  std::uint8_t check = 0;
  for (std::size_t i = 1; i < good.size(); ++i) check ^= good[i];
  good.push_back('*');
  good.push_back(check);
  good.push_back('\r');
  good.push_back('\n');
  ASSERT_EQ(good.size(), 21u);
  EXPECT_EQ(CheckGraviterImage(good), 0);

  const struct {
    std::size_t at;
    std::uint8_t value;
    int code;
  } spoiled[] = {{0, 'Y', 2}, {17, '+', 2}, {19, '\n', 2}, {20, '\r', 2}, {18, static_cast<std::uint8_t>(check ^ 1), 3},
                 {5, 0x55, 3}};
  for (const auto& s : spoiled) {
    std::vector<std::uint8_t> image = good;
    image[s.at] = s.value;
    EXPECT_EQ(CheckGraviterImage(image), s.code) << s.at;
  }
  // 20 bytes are too few, whatever they hold.
  std::vector<std::uint8_t> shorter(good.begin() + 1, good.end());
  shorter[0] = 'y';
  EXPECT_EQ(CheckGraviterImage(shorter), 1);
}

TEST(GraviterRecords, NewValuesDeltasAndTheFlagExtensionAreReadAtTheirWidths) {
  // Flags 0x10F: new A, B, C, D (sign of D set) and T; no extension, no point.
  // Then 0x200 with the extension 0x0C: deltas of A (3), B (4), C (3), D (2),
  // T (3), F (3), and new latitude and longitude as floats: a point.
  // Then a third record of deltas only, the longitude's subtracted.
  const float lat = 0.8125f, lon = 0.1328125f;
  Bits r1;
  r1.Put(0x10F | 1u << 7, 10).Put(500, 16).Put(200, 8).Put(100, 8).Put(33, 6).Put(3600, 17);
  Bits r2;
  r2.Put(0x200, 10).Put(0x0C, 8).Put(5, 3).Put(9, 4).Put(1, 3).Put(2, 2).Put(2, 3).Put(7, 3).Float(lat).Float(lon);
  Bits r3;
  r3.Put(0x200 | 1u << 4, 10).Put(1u << 6, 8).Put(2, 3).Put(0, 4).Put(0, 3).Put(0, 2).Put(1, 3).Put(0, 3).Put(100, 7).Put(
      50, 7);
  std::vector<std::uint8_t> data = r1.bytes;
  data.insert(data.end(), r2.bytes.begin(), r2.bytes.end());
  data.insert(data.end(), r3.bytes.begin(), r3.bytes.end());
  Memory m;
  m.Flight(1700, Header(3), data);
  std::vector<TrackPoint> points;
  ASSERT_EQ(m.Decode(1700, points), kGraviterDecoded);
  ASSERT_EQ(points.size(), 2u);
  CalendarTime date;
  date.year = 2021;
  date.month = 7;
  date.day = 4;
  const TrackTime base = CalendarToTrackTime(date);
  EXPECT_EQ(points[0].time, base + 3602);
  EXPECT_EQ(points[0].altitude, 5050);
  EXPECT_EQ(points[0].pressureAltitude, 0);
  EXPECT_EQ(points[0].flags, kTrackPointStart);
  const LatLonSemi first = RadiansToSemicircles({lat, lon});
  EXPECT_EQ(points[0].latitude, first.lat);
  EXPECT_EQ(points[0].longitude, first.lon);
  EXPECT_EQ(points[1].time, base + 3603);
  EXPECT_EQ(points[1].altitude, 5030);
  EXPECT_EQ(points[1].flags, 0u);
  // Each step is 1e-7 in single precision, taken in double and kept as float.
  const float lat3 = static_cast<float>(static_cast<double>(lat) + 100 * static_cast<double>(1e-7f));
  const float lon3 = static_cast<float>(static_cast<double>(lon) - 50 * static_cast<double>(1e-7f));
  const LatLonSemi third = RadiansToSemicircles({lat3, lon3});
  EXPECT_EQ(points[1].latitude, third.lat);
  EXPECT_EQ(points[1].longitude, third.lon);
}

TEST(GraviterRecords, TwoRecordsOfTheSameTimeAndPlaceStoreOnePoint) {
  Bits r;
  r.Put(0x200 | 1u << 8, 10).Put(0x0C, 8).Put(0, 3).Put(0, 4).Put(0, 3).Put(0, 2).Put(7200, 17).Put(0, 3).Float(0.5f).Float(
      0.25f);
  Bits same;  // every value unchanged
  same.Put(0x200, 10).Put(0, 8).Put(0, 3 + 4 + 3 + 2 + 3 + 3 + 7 + 7);
  Bits later;  // a second on
  later.Put(0x200, 10).Put(0, 8).Put(0, 3 + 4 + 3 + 2).Put(1, 3).Put(0, 3 + 7 + 7);
  std::vector<std::uint8_t> data = r.bytes;
  for (const Bits* b : {&same, &same, &later, &same}) data.insert(data.end(), b->bytes.begin(), b->bytes.end());
  Memory m;
  m.Flight(1700, Header(5), data);
  std::vector<TrackPoint> points;
  ASSERT_EQ(m.Decode(1700, points), kGraviterDecoded);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].time, points[0].time + 1);
}

TEST(GraviterRecords, DataThatRunIntoTheNextRecordGiveTheCodeOfTheirField) {
  // A record with every field: new A, B, C, D, T, F and coordinates (bits
  // 0-3, 8, 9, 11-13), 18+16+8+8+6+17+8+32+32 = 145 bits; and one of deltas
  // only, 18+3+4+3+2+3+3+7+7 = 50 bits. The next record begins after `bytes`
  // of it.
  Bits full;
  full.Put(0x30F, 10).Put(0x0E, 8).Put(1, 16).Put(1, 8).Put(1, 8).Put(1, 6).Put(1, 17).Put(1, 8).Float(0.1f).Float(0.1f);
  Bits deltas;
  deltas.Put(0x200, 10).Put(0, 8).Put(0, 32);
  // B and D new, a new latitude (bits 1, 3, 9, 12): 83 bits.
  Bits mixed;
  mixed.Put(0x20A, 10).Put(0x04, 8).Put(0, 3).Put(1, 8).Put(0, 3).Put(1, 6).Put(0, 3).Put(0, 3).Float(0.1f).Put(0, 7);
  // A new, the rest deltas (bits 0, 9): 63 bits.
  Bits newAltitude;
  newAltitude.Put(0x201, 10).Put(0, 8).Put(1, 16).Put(0, 4 + 3 + 2 + 3 + 3 + 7 + 7);
  // B new, no position (bit 1): 29 bits.
  Bits newB;
  newB.Put(0x002, 10).Put(0, 3).Put(1, 8).Put(0, 3 + 2 + 3);
  // Records start at a byte, so a field that ends within the byte where the
  // data stop cannot run out (the A delta never does).
  const struct {
    const Bits* record;
    std::size_t bytes;
    int code;
  } cases[] = {
      {&full, 0, 20},         {&full, 1, 20},         {&full, 2, 21},         {&full, 3, 23},
      {&full, 5, 25},         {&full, 6, 27},         {&full, 9, 31},         {&full, 10, 33},
      {&full, 12, 35},        {&full, 14, 35},        {&full, 15, 37},        {&full, 18, 37},
      {&deltas, 2, 21},       {&deltas, 3, 24},       {&deltas, 4, 30},       {&deltas, 5, 34},
      {&deltas, 6, 36},       {&mixed, 4, 29},        {&mixed, 5, 30},        {&newAltitude, 5, 26},
      {&newAltitude, 6, 32},  {&newB, 3, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " after " << c.bytes);
    ASSERT_LE(c.bytes, c.record->bytes.size());
    Memory m;
    m.Flight(1700, Header(1), std::vector<std::uint8_t>(c.record->bytes.begin(), c.record->bytes.begin() + c.bytes));
    std::vector<TrackPoint> points;
    EXPECT_EQ(m.Decode(1700, points), c.code);
  }
  // Whole, each gives its point (the last has no position).
  for (const Bits* b : {&full, &deltas, &mixed, &newAltitude, &newB}) {
    Memory m;
    m.Flight(1700, Header(1), b->bytes);
    std::vector<TrackPoint> points;
    EXPECT_EQ(m.Decode(1700, points), kGraviterDecoded);
    EXPECT_EQ(points.size(), b == &newB ? 0u : 1u);
  }
}

TEST(GraviterRecords, HeaderAndPointerFaultsGiveTheirCodes) {
  const struct {
    std::size_t at;     // header byte changed
    std::uint8_t value;
    int code;
  } cases[] = {{0, 0, 12}, {0, 32, 12}, {1, 0, 13}, {1, 13, 13}, {3, 24, 14}, {4, 60, 15},
               {5, 24, 16}, {6, 60, 17}, {7, 1, 18}, {7, 4, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::uint8_t> header = Header(0);
    header[c.at] = c.value;
    Memory m;
    m.Flight(1700, header, {});
    std::vector<TrackPoint> points;
    EXPECT_EQ(m.Decode(1700, points), c.code);
  }
  std::vector<TrackPoint> points;
  Memory outside;
  outside.Pointer(1700, 1699);
  EXPECT_EQ(outside.Decode(1700, points), 10);
  Memory beyond;
  beyond.Pointer(1700, 131072);
  EXPECT_EQ(beyond.Decode(1700, points), 10);
  // A header cut short by the next record.
  Memory cut;
  cut.Pointer(1700, 1708);
  cut.Pointer(1708, kGraviterNoFlight);
  EXPECT_EQ(cut.Decode(1700, points), 11);
  // The first pointer itself.
  Memory empty;
  EXPECT_EQ(empty.Decode(kGraviterNoFlight, points), kGraviterDecoded);
  EXPECT_EQ(empty.Decode(1699, points), 4);
  EXPECT_EQ(empty.Decode(131072, points), 4);
  EXPECT_TRUE(points.empty());
}

TEST(GraviterRecords, FlightsWithoutPointsAreToldAndDecodingGoesOn) {
  Bits noPosition;  // a record without flag bit 9
  noPosition.Put(0, 10).Put(0, 3 + 4 + 3 + 2 + 3);
  Memory m;
  std::uint32_t at = m.Flight(1700, Header(0, 2), {});          // format 2
  at = m.Flight(at, Header(0), {});                             // no records
  at = m.Flight(at, Header(1), noPosition.bytes);               // none with a position
  Bits r;
  r.Put(0x200 | 1u << 8, 10).Put(0x0C, 8).Put(0, 3 + 4 + 3 + 2).Put(100, 17).Put(0, 3).Float(0.5f).Float(0.25f);
  m.Flight(at, Header(1), r.bytes, 5);  // padding after the records is skipped
  std::vector<TrackPoint> points;
  int empties = 0;
  ASSERT_EQ(m.Decode(1700, points, &empties), kGraviterDecoded);
  EXPECT_EQ(empties, 3);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].flags, kTrackPointStart);
}

TEST(GraviterRecords, RecordsAndPointersWrapAtTheEndOfTheRing) {
  Bits r;
  r.Put(0x200 | 1u << 8 | 1u, 10).Put(0x0C, 8).Put(1234, 16).Put(0, 4 + 3 + 2).Put(100, 17).Put(0, 3).Float(0.5f).Float(
      0.25f);
  for (std::uint32_t at : {131060u, 131069u, 131071u}) {
    SCOPED_TRACE(at);
    Memory m;
    m.Flight(at, Header(1), r.bytes);
    std::vector<TrackPoint> points;
    ASSERT_EQ(m.Decode(at, points), kGraviterDecoded);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].altitude, 12340);
  }
}

TEST(GraviterRecords, AListThatLeadsBackToARecordAlreadyReadStops) {
  std::vector<TrackPoint> points;
  Memory self;  // a record whose successor is itself
  self.Pointer(1700, 1700);
  EXPECT_EQ(self.Decode(1700, points), kGraviterListLoops);

  Memory back;  // the third record points to the first
  std::uint32_t second = back.Flight(1700, Header(0), {});
  std::uint32_t third = back.Flight(second, Header(0), {});
  back.Flight(third, Header(0), {});
  back.Pointer(third, 1700);
  int empties = 0;
  EXPECT_EQ(back.Decode(1700, points, &empties), kGraviterListLoops);
  EXPECT_EQ(empties, 2);
}

}  // namespace
}  // namespace kx
