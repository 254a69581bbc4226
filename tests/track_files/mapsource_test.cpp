// MapSource files: the records the writer lays out, the framing faults the
// reader names with their offset, and tracks that go out and come back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "track_files/mapsource.h"
#include "track_files/mapsource_test_support.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

using testing::Cal;
using testing::F64;
using testing::FileOf;
using testing::Record;
using testing::U32;
using testing::Z;

// One point as stored in a file. The flags are independent of the values, so a test can put
// nonsense behind a cleared flag and check that it is ignored.
struct RawPoint {
  std::int32_t lat, lon;
  bool hasAlt;
  double metres;
  bool hasTime;
  std::uint32_t unix;
};

// Always 31 bytes: 4 + 4 for the position, 1 + 8 for the altitude, 1 + 4 for the time and 9 zeros.
// The altitude and time are written even when their flags are 0.
std::string PointBytes(const RawPoint& p) {
  return U32(static_cast<std::uint32_t>(p.lat)) + U32(static_cast<std::uint32_t>(p.lon)) +
         static_cast<char>(p.hasAlt ? 1 : 0) + F64(p.metres) + static_cast<char>(p.hasTime ? 1 : 0) + U32(p.unix) +
         std::string(9, '\0');
}

std::string TrackRecord(const char* name, const std::vector<RawPoint>& pts) {
  // The explicit length 5 is needed because the literal contains zero bytes. The body is the name
  // and its zero, these 5 bytes, a 4-byte count and 31 bytes a point.
  std::string body = Z(name) + std::string("\1\xFF\0\0\0", 5) + U32(static_cast<std::uint32_t>(pts.size()));
  for (const auto& p : pts) body += PointBytes(p);
  return Record('T', body);
}

TrackFileRead Read(const std::string& data) { return ReadMapSourceTrack(data, TrackReadContext{}); }

TrackPoint Pt(TrackTime t, std::int32_t lat, std::int32_t lon, std::int32_t dm) {
  TrackPoint p;
  p.time = t;
  p.latitude = lat;
  p.longitude = lon;
  p.altitude = dm;
  return p;
}

// Compares the whole file byte by byte in three pieces: head, track record and closing record.
TEST(MapSourceWriter, LaysOutHeadTrackAndTail) {
  const TrackTime t = CalendarToTrackTime(Cal(2007, 8, 10, 10, 0, 0));
  const std::vector<TrackPoint> pts = {Pt(t, -123456789, 987654321, 12345), Pt(t + 1, 5, -6, -15)};
  const std::string f = WriteMapSourceTrack(pts, TrackWriteContext{});
  // The 27 is the length of the 'A' body: 2 bytes, then 4, 12 and 9 for the three texts with their
  // zeros.
  const std::string head = Z("MsRcd") + U32(2) + "Di" + '\0' + U32(27) + 'A' + std::string("\xF8\x01", 2) +
                           Z("SQA") + Z("Nov  6 2003") + Z("16:01:32");
  // Stops here if the file is too short, because substr throws when its start lies past the end.
  ASSERT_GE(f.size(), head.size());
  EXPECT_EQ(f.substr(0, head.size()), head);
  // 37 is the fixed part of the body: 28 for the name with its zero, 5 bytes and 4 for the count.
  // Two points of 31 bytes make 99. Altitudes go from decimetres to metres, 12345 to 1234.5, and
  // times gain 631065600 s to become Unix time.
  const std::string track = U32(37 + 31 * 2) + 'T' + Z("Kestrix track log source   ") +
                            std::string("\1\0\0\0\0", 5) + U32(2) +
                            PointBytes({-123456789, 987654321, true, 1234.5, true, 555674400u + 631065600u}) +
                            PointBytes({5, -6, true, -1.5, true, 555674401u + 631065600u});
  EXPECT_EQ(f.substr(head.size(), track.size()), track);
  // Taken to the end of the file, so surplus bytes after the closing record fail as well.
  EXPECT_EQ(f.substr(head.size() + track.size()), U32(2) + 'V' + std::string("\0\1", 2));
}

TEST(MapSourceRoundTrip, WhatTheWriterWritesReadsBack) {
  std::vector<TrackPoint> pts = testing::GridTrack(400, CalendarToTrackTime(Cal(2021, 7, 31, 23, 30)));
  // Values that do not end in a whole metre, one of them negative: -15 must come back as -10 and
  // 19 as 10.
  pts[1].altitude = -15;
  pts[2].altitude = 19;
  // The extreme coordinates must pass through without overflow or a change of sign.
  pts[3].latitude = INT32_MIN;
  pts[3].longitude = INT32_MAX;
  // Zero stands for no time and has to return as zero.
  pts[4].time = 0;
  pts[5].flags = kTrackPointStart;  // one record: one segment
  const TrackFileRead r = Read(WriteMapSourceTrack(pts, TrackWriteContext{}));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(r.points[i].latitude, pts[i].latitude) << i;
    EXPECT_EQ(r.points[i].longitude, pts[i].longitude) << i;
    EXPECT_EQ(r.points[i].time, pts[i].time) << i;
    // The reader keeps whole metres, cut toward zero.
    EXPECT_EQ(r.points[i].altitude, pts[i].altitude / 10 * 10) << i;
    EXPECT_EQ(r.points[i].flags, i == 0 ? kTrackPointStart : 0u) << i;
    EXPECT_EQ(r.points[i].pressureAltitude, 0);
  }
  EXPECT_FALSE(r.timesAreUtc);
  EXPECT_FALSE(r.hasPressureAltitude);
  EXPECT_FALSE(r.signatureOk);
}

// 99.9 m is cut to 99 m and so 990 dm, and -0.9 m to 0. The 1e25 in the second point does no harm
// because its flag is clear; FramingFaults has the same value refused with the flag set.
TEST(MapSourceReader, ConcatenatesTrackRecordsAndPassesOverOthers) {
  const std::string f =
      FileOf('d', {TrackRecord("one", {{1, 2, true, 99.9, true, 631065600u + 10}, {3, 4, false, 1e25, false, 7}}),
                   Record('W', std::string(60, 'x')), Record('L', "map"),
                   TrackRecord("", {{5, 6, true, -0.9, true, 631065600u + 20}})});
  const TrackFileRead r = Read(f);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_EQ(r.points[0].altitude, 990);
  EXPECT_EQ(r.points[0].time, 10u);
  // Without their flags the double and the time are not read.
  EXPECT_EQ(r.points[1].altitude, 0);
  EXPECT_EQ(r.points[1].time, 0u);
  EXPECT_EQ(r.points[2].altitude, 0);
  EXPECT_EQ(r.points[2].longitude, 6);
  // Each record begins a segment of its own.
  EXPECT_EQ(r.points[0].flags, kTrackPointStart);
  EXPECT_EQ(r.points[1].flags, 0u);
  EXPECT_EQ(r.points[2].flags, kTrackPointStart);

  // A file without a track record is valid and gives no points.
  const TrackFileRead none = Read(FileOf('i', {Record('W', std::string(60, 'x'))}));
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.points.empty());
}

TEST(MapSourceReader, AcceptsEveryVersionFromDToI) {
  // Starts below 'd' and goes on past 'i', so that both edges of the accepted range are tested.
  for (char v = 'a'; v <= 'k'; ++v) {
    const TrackFileRead r = Read(FileOf(v, {TrackRecord("t", {{1, 2, true, 3, true, 631065600u}})}));
    if (v >= 'd' && v <= 'i') {
      EXPECT_EQ(r.error, "") << v;
      EXPECT_EQ(r.points.size(), 1u) << v;
    } else {
      EXPECT_EQ(r.error, "Unsupported MapSource version") << v;
    }
  }
}

// Offsets in the errors count from the start of the file. A record begins with a 4-byte length and
// a type byte, which is the 5 in the sums below.
TEST(MapSourceReader, FramingFaults) {
  const std::string good = FileOf('i', {TrackRecord("t", {{1, 2, true, 3, true, 631065600u}})});
  // 6 + 7 + 5 + 12 = 30, where the track record starts. It moves if FileOf changes its head or its
  // program name.
  const std::size_t tAt = 6 + 7 + 5 + 12;  // head, 'D' record, 'A' record of "any program"
  // The closing record is 7 bytes long: length, type and a body of 2.
  const std::size_t vAt = good.size() - 7;
  std::string countOff = good;
  // Past the record head (5), the name "t" with its zero (2) and the five bytes lies the low byte
  // of the count, at 42.
  countOff[tAt + 5 + 2 + 5] = 2;  // the count says two points, the length one
  // Adds a byte to the end of the track record and raises its length to match, so the framing
  // still holds and only the count disagrees.
  std::string longRecord = good.substr(0, vAt) + 'x' + good.substr(vAt);
  longRecord[tAt] = static_cast<char>(longRecord[tAt] + 1);
  struct Case {
    const char* what;
    std::string data;
    std::string error;
  } cases[] = {
      {"another file", std::string("MSRCD\0", 6) + good.substr(6), "Not a MapSource file"},
      {"the magic alone", Z("MsRcd"), "Not a MapSource file"},
      {"no version record first", Z("MsRcd") + Record('A', "x") + Record('D', Z("i")), "Not a MapSource file"},
      {"an empty version record", Z("MsRcd") + Record('D', ""), "Not a MapSource file"},
      {"no record after the version", Z("MsRcd") + Record('D', Z("i")), MapSourceFormatError(13)},
      {"no closing record", good.substr(0, vAt), MapSourceFormatError(vAt)},
      {"a record running past the end", good.substr(0, good.size() - 1), MapSourceFormatError(vAt)},
      {"bytes after the closing record", good + "x", MapSourceFormatError(good.size())},
      {"a count the length disagrees with", countOff, MapSourceFormatError(tAt + 5 + 2 + 5)},
      {"a track record one byte longer", longRecord, MapSourceFormatError(tAt + 5 + 2 + 5)},
      {"a name without its zero", FileOf('i', {Record('T', "name")}), MapSourceFormatError(tAt + 5 + 4)},
      {"an altitude beyond any height", FileOf('i', {TrackRecord("t", {{1, 2, true, 1e25, true, 0}})}),
       MapSourceFormatError(tAt + 5 + 2 + 9 + 9)},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(c.data);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.caption, "Decoding MapSource file") << c.what;
    EXPECT_TRUE(r.points.empty()) << c.what;
  }
  // The offset is written as eight lower-case hex digits, padded with zeros.
  EXPECT_EQ(MapSourceFormatError(0x1A2B), "File format error at 00001a2bh");
}

TEST(MapSourceReader, TimesBefore1990CountAsNone) {
  // One second below the offset 631065600. Subtracting it in unsigned arithmetic would wrap to a
  // huge time, so 0 is expected.
  const TrackFileRead r = Read(FileOf('i', {TrackRecord("t", {{1, 2, true, 3, true, 631065599u}})}));
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].time, 0u);
}

TEST(MapSourceText, Windows1252BytesBecomeUtf8AndUtf8IsKept) {
  EXPECT_EQ(mapsource::TextToUtf8("Caf\xE9 \x80 \x9F"), "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  EXPECT_EQ(mapsource::TextToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  // A valid sequence beside a stray byte: each is taken for what it is.
  EXPECT_EQ(mapsource::TextToUtf8("\xC3\xA9\xE9"), "\xC3\xA9\xC3\xA9");
  // 0x81 has no character in Windows-1252 and becomes a question mark.
  EXPECT_EQ(mapsource::TextToUtf8("a\x81z"), "a?z");
  // The arrow U+2192 has no Windows-1252 byte, so it turns into a question mark, while the euro
  // sign maps to 0x80.
  EXPECT_EQ(mapsource::Utf8ToText("Caf\xC3\xA9 \xE2\x82\xAC \xE2\x86\x92"), "Caf\xE9 \x80 ?");
  // Bytes that are not valid UTF-8 pass through unchanged.
  EXPECT_EQ(mapsource::Utf8ToText("Caf\xE9"), "Caf\xE9");
  // The limit counts bytes and must not split a character: the text has 7 bytes, and a cut at 6
  // would halve the third accented letter, so 5 remain.
  EXPECT_EQ(mapsource::CutUtf8Bytes("A\xC3\xA9\xC3\xA9\xC3\xA9", 6), "A\xC3\xA9\xC3\xA9");
  EXPECT_EQ(mapsource::CutUtf8Bytes("AB\xE2\x82\xAC", 4), "AB");
  EXPECT_EQ(mapsource::CutUtf8Bytes("ABCDEFGH", 6), "ABCDEF");
}

TEST(MapSourceLooksLike, TheMagicDecides) {
  // Even a file written without points starts with the magic.
  EXPECT_TRUE(LooksLikeMapSource(WriteMapSourceTrack({}, TrackWriteContext{})));
  EXPECT_FALSE(LooksLikeMapSource("1,N 47 30,E 8 10,500,T,TAKEOF,Takeoff\r\n"));
  EXPECT_FALSE(LooksLikeMapSource(""));
}

}  // namespace
}  // namespace kx
