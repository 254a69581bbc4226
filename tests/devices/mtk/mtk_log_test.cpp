// The binary log's parse and the reply matching on hand-made bytes: the
// cases a simulator's log does not reach by itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devices/mtk/mtk_link.h"
#include "devices/mtk/mtk_log.h"

namespace kx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first: Put(b, 0x1234, 2) adds 34 12.
void Put(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A sector with its header at offset 0.
Bytes Sector(std::uint16_t count, std::uint32_t format) {
  // Filling with 0xFF leaves everything after the records laid later as unwritten memory, which is
  // where the parse of a sector with count 0xFFFF has to stop.
  Bytes s(kMtkSector, 0xFF);
  Bytes h;
  // The fields take 20 bytes: count at 0, format at 2, a two-byte field at 6, the period at 8 and
  // two four-byte zeros at 12 and 16.
  Put(h, count, 2);
  Put(h, format, 4);
  Put(h, 2, 2);
  Put(h, 10, 4);
  Put(h, 0, 4);
  Put(h, 0, 4);
  std::copy(h.begin(), h.end(), s.begin());
  // The header is accepted only with this mark at 506; the records start at 512, right after the
  // four 0xBB bytes.
  s[506] = '*';
  s[507] = 0;
  std::fill(s.begin() + 508, s.begin() + 512, 0xBB);
  return s;
}

// Bits of the format word. They decide which fields a record holds, in the order time, validity,
// latitude, longitude, height.
constexpr std::uint32_t kTime = 1, kValid = 2, kLat = 4, kLon = 8, kHeight = 16;

// A record of time (1 400 000 000 + i), validity, latitude 46.5 + i/1000,
// longitude 7.25 and height 1234.5, as the format has them.
Bytes Record(std::uint32_t format, int i, std::uint16_t validity = 2, bool holux = false) {
  Bytes r;
  if (format & kTime) Put(r, 1400000000u + static_cast<unsigned>(i), 4);
  if (format & kValid) Put(r, validity, 2);
  const double lat = 46.5 + i / 1000.0, lon = 7.25;
  // Both coordinates are written whatever the format says, so a format passed in must have kLat
  // and kLon set.
  for (double v : {lat, lon}) {
    if (holux) {
      float f = static_cast<float>(v);
      std::uint32_t b;
      std::memcpy(&b, &f, 4);
      Put(r, b, 4);
    } else {
      std::uint64_t b;
      std::memcpy(&b, &v, 8);
      Put(r, b, 8);
    }
  }
  if (format & kHeight) {
    float f = 1234.5f;
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    // The Holux height leaves out the lowest byte of the float: 1234.5 is 0x449A5000 and is stored
    // as 50 9A 44, here without loss because the dropped byte is zero.
    Put(r, holux ? b >> 8 : b, holux ? 3 : 4);
  }
  // The checksum is the XOR of the field bytes alone, taken before the '*' is added. Holux records
  // have no '*', only the checksum byte.
  std::uint8_t x = 0;
  for (std::uint8_t c : r) x ^= c;
  if (!holux) r.push_back('*');
  r.push_back(x);
  return r;
}

// Moves at past the bytes it copied, so calls in a row lay their pieces without a gap. The sector
// must have room for b, as nothing is grown.
void Lay(Bytes& sector, std::size_t& at, const Bytes& b) {
  std::copy(b.begin(), b.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
  at += b.size();
}

// A record of this format has 4 + 2 + 8 + 8 + 4 field bytes plus '*' and checksum, 28 in all.
constexpr std::uint32_t kFormat = kTime | kValid | kLat | kLon | kHeight;

TEST(MtkLog, TheHeaderCountLimitsTheRecordsAndFixesBecomePoints) {
  Bytes s = Sector(3, kFormat);
  std::size_t at = 512;
  // Five good records are laid but the header counts three, so the last two must be ignored.
  for (int i = 0; i < 5; ++i) Lay(s, at, Record(kFormat, i));
  std::vector<TrackPoint> points;
  const MtkParseResult r = ParseMtkLog(s, points);
  ASSERT_EQ(r.end, MtkParseEnd::kDone);
  ASSERT_EQ(points.size(), 3u);
  // Point times are the record's seconds less 631065600: 1400000000 becomes 768934400. Heights
  // become tenths of a metre, so 1234.5 gives 12345.
  EXPECT_EQ(points[0].time, 1400000000u - 631065600u);
  EXPECT_EQ(points[0].flags, kTrackPointStart);
  EXPECT_EQ(points[1].flags, 0u);
  EXPECT_EQ(points[0].altitude, 12345);
  EXPECT_EQ(points[0].pressureAltitude, 0);
  EXPECT_NEAR(points[2].latitude, 46.502 / 180.0 * 2147483648.0, 2);
  EXPECT_NEAR(points[2].longitude, 7.25 / 180.0 * 2147483648.0, 2);
}

TEST(MtkLog, ValidityDecidesWhichRecordsAreKept) {
  struct Case {
    std::uint32_t format;
    std::uint16_t validity;
    std::size_t kept;
  };
  // The first record has validity 2 and is kept each time. The second is dropped for validity 1,
  // kept for 2, and kept in the last case because that format has no validity field to judge by.
  for (const Case c : {Case{kFormat, 0x0001, 1}, Case{kFormat, 0x0002, 2}, Case{kFormat & ~kValid, 0x0001, 2}}) {
    SCOPED_TRACE(c.validity);
    Bytes s = Sector(0xFFFF, c.format);
    std::size_t at = 512;
    Lay(s, at, Record(c.format, 0));
    Lay(s, at, Record(c.format, 1, c.validity));
    std::vector<TrackPoint> points;
    ASSERT_EQ(ParseMtkLog(s, points).end, MtkParseEnd::kDone);
    EXPECT_EQ(points.size(), c.kept);
  }
}

TEST(MtkLog, ASeparatorChangesTheLayoutAndTheHoluxMarkerShortensTheFields) {
  Bytes s = Sector(0xFFFF, kFormat);
  std::size_t at = 512;
  Lay(s, at, Record(kFormat, 0));
  const std::uint32_t shorter = kTime | kLat | kLon;
  // A separator has 16 bytes: seven 0xAA, a type byte, the new four-byte value and four 0xBB. The
  // value here is a format word, which holds for the records that follow.
  Bytes sep(7, 0xAA);
  sep.push_back(2);
  Put(sep, shorter, 4);
  Put(sep, 0xBBBBBBBB, 4);
  Lay(s, at, sep);
  Lay(s, at, Record(shorter, 1));
  const std::string marker = "HOLUXGR241LOGGER    ";
  Lay(s, at, Bytes(marker.begin(), marker.end()));
  Lay(s, at, Record(shorter, 2, 2, true));
  std::vector<TrackPoint> points;
  ASSERT_EQ(ParseMtkLog(s, points).end, MtkParseEnd::kDone);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].altitude, 0);
  EXPECT_EQ(points[2].time, 1400000002u - 631065600u);
  // Single-precision degrees near 46.5 lie about 45 semicircles apart, so rounding alone can shift
  // the position by 23; the tolerance of 2 used for doubles would be too tight.
  EXPECT_NEAR(points[2].latitude, 46.502 / 180.0 * 2147483648.0, 60);
}

TEST(MtkLog, BrokenRecordsAndHeadersAreRefused) {
  std::vector<TrackPoint> points;
  // A record that would run past the sector's end.
  Bytes s = Sector(0xFFFF, kFormat);
  std::size_t at = kMtkSector - 10;
  Bytes tail = Record(kFormat, 0);
  std::copy(tail.begin(), tail.begin() + 10, s.begin() + static_cast<std::ptrdiff_t>(at));
  // Keep the record area before it non-empty so the parse reaches it.
  for (std::size_t p = 512; p < at;) Lay(s, p, Record(kFormat, 0));
  MtkParseResult r = ParseMtkLog(s, points);
  // Records of 29 bytes do not end exactly at kMtkSector - 10: the parse
  // meets the cut record one way or another.
  EXPECT_EQ(r.end, MtkParseEnd::kBadRecord);

  for (const int code : {2, 3}) {
    SCOPED_TRACE(code);
    Bytes t = Sector(1, kFormat);
    Bytes rec = Record(kFormat, 0);
    // Detail 2 stands for a wrong byte in the place of the '*', detail 3 for a checksum that does
    // not match.
    if (code == 2) rec[rec.size() - 2] = '#';
    else rec.back() ^= 0x40;
    std::size_t p = 512;
    Lay(t, p, rec);
    points.clear();
    r = ParseMtkLog(t, points);
    EXPECT_EQ(r.end, MtkParseEnd::kBadRecord);
    EXPECT_EQ(r.detail, code);
  }
  for (const int bad : {0, 1}) {
    Bytes h = Sector(1, kFormat);
    if (bad == 0) h[506] = ' ';
    else h[11] = 1;  // period's upper half
    points.clear();
    EXPECT_EQ(ParseMtkLog(h, points).end, MtkParseEnd::kBadHeader);
  }
  // An empty sector and a sector of count 0 are passed over.
  Bytes two(2 * kMtkSector, 0xFF);
  Bytes zero = Sector(0, kFormat);
  std::copy(zero.begin(), zero.end(), two.begin() + kMtkSector);
  points.clear();
  EXPECT_EQ(ParseMtkLog(two, points).end, MtkParseEnd::kDone);
  EXPECT_TRUE(points.empty());
}

TEST(MtkReplies, ChunkCommandAndReplyMatching) {
  EXPECT_EQ(MtkChunkCommand(0x100), "$PMTK182,7,00000100,00000100*22\r\n");
  std::vector<std::string> values;
  std::array<std::uint8_t, kMtkChunk> chunk{};
  bool bad = false;
  // The reply must have the name and the fixed fields 3 and 8; the one field after them is handed
  // back as the value.
  MtkExpect used{MtkExpect::kFields, "PMTK182", {"3", "8"}, 1, 0};
  EXPECT_TRUE(MatchMtkReply("PMTK182,3,8,00001234*1a", used, values, chunk, bad));
  EXPECT_EQ(values, std::vector<std::string>{"00001234"});
  values.clear();
  // A reply without any checksum is accepted, but one that has a '*' must carry two digits that
  // match. A mismatch also sets the bad flag.
  EXPECT_TRUE(MatchMtkReply("PMTK182,3,8,00001234", used, values, chunk, bad));
  EXPECT_EQ(values, std::vector<std::string>{"00001234"});
  EXPECT_FALSE(MatchMtkReply("PMTK182,3,7,2", used, values, chunk, bad));
  EXPECT_FALSE(MatchMtkReply("PMTK182,3,8,1*4", used, values, chunk, bad));  // one checksum character
  EXPECT_FALSE(MatchMtkReply("PMTK182,3,8,1*00", used, values, chunk, bad));
  EXPECT_TRUE(bad);
  MtkExpect ack{MtkExpect::kFields, "PMTK001", {"182", "5", "3"}, 0, 0};
  EXPECT_TRUE(MatchMtkReply("PMTK001,182,5,3", ack, values, chunk, bad));
  EXPECT_FALSE(MatchMtkReply("PMTK001,182,5,2", ack, values, chunk, bad));
  MtkExpect data{MtkExpect::kChunk, "PMTK182", {}, 0, 0x100};
  EXPECT_TRUE(MatchMtkReply("PMTK182,8,00000100,0102ab", data, values, chunk, bad));
  EXPECT_EQ(chunk[0], 1);
  EXPECT_EQ(chunk[2], 0xAB);
  // Data shorter than a chunk is filled up with 0xFF. The array began as zeros, so this value can
  // only come from the match.
  EXPECT_EQ(chunk[3], 0xFF);
  EXPECT_FALSE(MatchMtkReply("PMTK182,8,00000200,0102", data, values, chunk, bad));
  EXPECT_FALSE(MatchMtkReply("PMTK182,8,00000100,01G2", data, values, chunk, bad));
  // 514 digits are 257 bytes, one more than a chunk holds.
  EXPECT_FALSE(MatchMtkReply("PMTK182,8,00000100," + std::string(514, '0'), data, values, chunk, bad));
}

TEST(MtkReplies, LinesStartAfterTheFirstLineFeedAndOverlongOnesAreDropped) {
  MtkLineAssembler a;
  std::vector<std::string> lines;
  // The first sentence is lost because no line feed came before it, but its own line feed opens
  // the second. The 3001 characters are dropped without harm to the last line, which ends without
  // a carriage return.
  const std::string input = "$PMTK001,1*00\r\n$PMTK705,A,B\r\n$" + std::string(3001, 'x') + "\r\n$PMTK001,2\n";
  for (char c : input) {
    if (a.Push(static_cast<std::uint8_t>(c))) lines.push_back(a.Line());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"PMTK705,A,B", "PMTK001,2"}));
}

}  // namespace
}  // namespace kx
