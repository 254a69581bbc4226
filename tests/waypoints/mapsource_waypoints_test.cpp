// MapSource waypoints: the writer's record, the fields each version puts
// between them, and the texts as the files' code page has them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "track_files/mapsource_test_support.h"
#include "waypoints/mapsource_waypoints.h"

namespace kx {
namespace {

using testing::F64;
using testing::FileOf;
using testing::Record;
using testing::U32;
using testing::Z;

// A waypoint record as a version of the program lays it out: the bytes the
// reader passes over hold marks here, so a wrong count shows in the result.
std::string WaypointRecord(char version, const std::string& name, std::int32_t lat, std::int32_t lon, bool hasAlt,
                           double metres, const std::string& comment) {
  // The unread bytes before the position differ by version: 17 for d, 22 for i, and 18 for the
  // others. The tail after the last text is 12 bytes for d and 17 otherwise.
  const std::size_t before = version == 'd' ? 17 : version == 'i' ? 22 : 18;
  const std::size_t tail = version == 'd' ? 12 : 17;
  // The order is name, class, position, altitude flag, altitude, comment, then three more texts.
  // The altitude's eight bytes are present even when the flag is 0, so the comment starts at the
  // same distance after the position either way.
  std::string body = Z(name) + std::string(4, '\x11') + Z("class") + std::string(before, '\x22') +
                     U32(static_cast<std::uint32_t>(lat)) + U32(static_cast<std::uint32_t>(lon)) +
                     static_cast<char>(hasAlt ? 1 : 0) + F64(metres) + Z(comment) + std::string(21, '\x33') +
                     Z("facility") + Z("city") + Z("state") + std::string(tail, '\x44');
  return Record('W', body);
}

WaypointFileRead Read(const std::string& data) { return ReadMapSourceWaypoints(data, WaypointReadContext{}); }

// Takes the position in raw semicircles, so the round trip can demand equality to the last bit.
// Time and type are set to values the reader will not return, which lets that test show that
// neither is carried.
Waypoint Wpt(const char* id, const char* comment, std::int32_t lat, std::int32_t lon, std::int32_t alt) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = lat;
  w.longitude = lon;
  w.altitude = alt;
  w.time = 555674400;
  w.type = kWaypointAirfield;
  return w;
}

TEST(MapSourceWaypointWriter, LaysOutOneRecordPerWaypoint) {
  const WaypointList list = {Wpt("TAKEOF", "Takeoff north", 0x12345678, -2, -3)};
  const std::string f = WriteMapSourceWaypoints(list, WaypointWriteContext{});
  // The same layout as version i in WaypointRecord, with an empty class: 4 + 12 + 2 + 4 gives the
  // 22 bytes before the position, 17 + 4 the 21 after the comment, and three empty texts with the
  // 17 byte tail the last 20. The latitude comes first, and -2 is stored as FFFFFFFE.
  std::string body = Z("TAKEOF") + std::string(4, '\0') + '\0' + std::string(4, '\0') +
                     std::string(12, '\xFF') + std::string(2, '\0') + std::string(4, '\xFF') + U32(0x12345678) +
                     U32(0xFFFFFFFEu) + '\1' + F64(-3.0) + Z("Takeoff north") + std::string(17, '\0') + U32(18) +
                     std::string(20, '\0');
  const std::string head = Z("MsRcd") + Record('D', Z("i"));
  ASSERT_EQ(f.substr(0, head.size()), head);
  // A record has five bytes ahead of its body, and the 'A' body written here has 27. Its content
  // is stepped over, not compared.
  const std::size_t at = head.size() + 5 + 27;  // after the 'A' record
  // The explicit length of 2 is needed because the body starts with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(f.substr(at), Record('W', body) + Record('V', std::string("\0\1", 2)));
}

TEST(MapSourceWaypointRoundTrip, KeepsIdentifierCommentPositionAndAltitude) {
  // Includes both ends of the 32-bit range, an empty comment, and one that fills the limit of 40
  // exactly and must not lose a character.
  const WaypointList list = {Wpt("TAKEOF", "Takeoff north", 0x12345678, -2, -3),
                             Wpt("LZ-1", "", INT32_MIN, INT32_MAX, 4807),
                             Wpt("A", "A comment of exactly forty characters...", 1, 1, 0)};
  const WaypointFileRead r = Read(WriteMapSourceWaypoints(list, WaypointWriteContext{}));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.waypoints.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Waypoint& a = list[i];
    const Waypoint& b = r.waypoints[i];
    EXPECT_EQ(b.Identifier(), a.Identifier());
    EXPECT_EQ(b.Comment(), a.Comment());
    EXPECT_EQ(b.latitude, a.latitude);
    EXPECT_EQ(b.longitude, a.longitude);
    EXPECT_EQ(b.altitude, a.altitude);
    // The format carries neither.
    EXPECT_EQ(b.time, 0u);
    EXPECT_EQ(b.type, kWaypointPoint);
  }
  // An empty list still gives a file that reads back without waypoints.
  EXPECT_TRUE(Read(WriteMapSourceWaypoints({}, WaypointWriteContext{})).waypoints.empty());
}

TEST(MapSourceWaypointReader, EachVersionsFieldsAreSkipped) {
  for (const char v : {'d', 'e', 'f', 'g', 'h', 'i'}) {
    // 2345.9 must come back as 2345, so metres are cut and not rounded. The second record has its
    // altitude flag off and a number far too big for the field, which must be ignored in favour of
    // 0.
    const std::string f = FileOf(v, {WaypointRecord(v, "SUMMIT", -1000, 2000, true, 2345.9, "Top of the hill"),
                                     WaypointRecord(v, "NOALT", 1, 2, false, 1e25, "x")});
    const WaypointFileRead r = Read(f);
    ASSERT_EQ(r.error, "") << v;
    ASSERT_EQ(r.waypoints.size(), 2u) << v;
    EXPECT_EQ(r.waypoints[0].Identifier(), "SUMMIT") << v;
    EXPECT_EQ(r.waypoints[0].latitude, -1000) << v;
    EXPECT_EQ(r.waypoints[0].longitude, 2000) << v;
    EXPECT_EQ(r.waypoints[0].altitude, 2345) << v;
    EXPECT_EQ(r.waypoints[0].Comment(), "Top of the hill") << v;
    EXPECT_EQ(r.waypoints[1].altitude, 0) << v;
  }
}

TEST(MapSourceWaypointReader, TextsAreCutToTheirFieldsOnCharacterBoundaries) {
  // The limits of 6 and 40 count bytes of UTF-8, after any conversion from Windows-1252. A
  // followed by three two-byte letters is 7 bytes; a cut at 6 would split the last letter, so 5
  // remain. Likewise 39 letters and a three-byte euro sign make 42, and the whole sign goes.
  struct Case {
    std::string name, comment;
    const char* id;
    const char* kept;
  } cases[] = {
      {"Col de la Forclaz", "short", "Col de", "short"},
      {"Caf\xE9s", "Caf\xE9 \x80", "Caf\xC3\xA9s", "Caf\xC3\xA9 \xE2\x82\xAC"},  // Windows-1252
      {"A\xC3\xA9\xC3\xA9\xC3\xA9", "", "A\xC3\xA9\xC3\xA9", ""},                  // UTF-8, not split
      {"ABCDE\xE9", "", "ABCDE", ""},                                                // the last one needs two bytes
      {"X", std::string(39, 'c') + "\xE2\x82\xAC", "X", "ccccccccccccccccccccccccccccccccccccccc"},
      {"X", std::string(45, 'd'), "X", "dddddddddddddddddddddddddddddddddddddddd"},
  };
  for (const Case& c : cases) {
    const WaypointFileRead r = Read(FileOf('i', {WaypointRecord('i', c.name, 0, 0, true, 0, c.comment)}));
    ASSERT_EQ(r.waypoints.size(), 1u) << c.id;
    EXPECT_EQ(r.waypoints[0].Identifier(), c.id);
    EXPECT_EQ(r.waypoints[0].Comment(), c.kept);
  }
}

TEST(MapSourceWaypointWriter, WritesTextsInTheFilesCodePage) {
  // The accented letter and the euro sign exist in Windows-1252 and become one byte each. The
  // arrow does not and is written as '?', so it is still a '?' after reading back.
  const WaypointList list = {Wpt("CAFE", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x86\x92", 0, 0, 0)};
  const std::string f = WriteMapSourceWaypoints(list, WaypointWriteContext{});
  EXPECT_NE(f.find(Z("Caf\xE9 \x80 ?")), std::string::npos);
  const WaypointFileRead r = Read(f);
  ASSERT_EQ(r.waypoints.size(), 1u);
  EXPECT_EQ(r.waypoints[0].Comment(), "Caf\xC3\xA9 \xE2\x82\xAC ?");
}

TEST(MapSourceWaypointReader, FaultsAndFilesWithoutWaypoints) {
  const std::string good = WaypointRecord('i', "W", 0, 0, true, 0, "c");
  // Comes to 30, the offset of the 'W' record in a file made by FileOf. Its body starts five bytes
  // later, at 35.
  const std::size_t wAt = 6 + 7 + 5 + 12;  // head, 'D' record, 'A' record of "any program"
  // The record cut short inside its last field (its length says so too):
  // the error names where that field begins.
  const std::string shortBody = good.substr(5, good.size() - 5 - 1);
  struct Case {
    const char* what;
    std::string data;
    std::string error;
  } cases[] = {
      {"not the format", "OziExplorer Waypoint File Version 1.0\r\n", "Not a MapSource file"},
      {"version c", FileOf('c', {good}), "Unsupported MapSource version"},
      {"a record short of its tail", FileOf('i', {Record('W', shortBody)}), ""},
      {"a name without its zero", FileOf('i', {Record('W', "NAME")}), ""},
  };
  char buf[16];
  // The tail should have 17 bytes and 16 are left, so it begins 16 before the end. The short body
  // has 110 bytes, which gives 35 + 110 - 16 = 129, printed as 00000081h.
  std::snprintf(buf, sizeof buf, "%08xh", static_cast<unsigned>(wAt + 5 + shortBody.size() - 16));
  cases[2].error = std::string("File format error at ") + buf;
  // A name without its closing zero is reported at its own start, the first byte of the body: 35,
  // or 00000023h.
  std::snprintf(buf, sizeof buf, "%08xh", static_cast<unsigned>(wAt + 5));
  cases[3].error = std::string("File format error at ") + buf;
  for (const Case& c : cases) {
    const WaypointFileRead r = Read(c.data);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.caption, "Decoding MapSource file") << c.what;
    EXPECT_TRUE(r.waypoints.empty()) << c.what;
  }
  // A file that holds only a track is valid: the record is passed over and the list stays empty,
  // with no error.
  const WaypointFileRead tracksOnly = Read(FileOf('i', {Record('T', Z("t") + std::string(9, '\0'))}));
  EXPECT_EQ(tracksOnly.error, "");
  EXPECT_TRUE(tracksOnly.waypoints.empty());
}

}  // namespace
}  // namespace kx
