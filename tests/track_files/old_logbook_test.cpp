// The old logbook file: points of both layouts and hemispheres, the sum and
// validation words, and every size and header fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/coordinates.h"
#include "core/geodesy.h"
#include "track_files/old_logbook.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using testing::Cal;

struct Fix {
  TrackTime time;
  double lat, lon;  // degrees
  std::int32_t dm;
};

// Choices that shape the built file. fourWords adds an altitude word to the point, and validation
// appends a second check word after the sum.
struct Layout {
  bool fourWords = true;
  int zone = 32;
  char band = 'T';
  bool validation = false;
};

// Most significant byte first: 0x4B585452 is stored as 4B 58 54 52.
void PutWord(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>(v >> (8 * k));
}

std::uint32_t WordOf(const std::string& s, std::size_t w) {
  std::uint32_t v = 0;
  // w counts words from 0. The cast to unsigned char keeps a byte such as 0x81 from filling the
  // upper bits with ones.
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(s[w * 4 + k]);
  return v;
}

// The test's own account of the validation word: the file's bits as one
// long number modulo M, complemented.
std::uint32_t ValidationWord(const std::string& s) {
  std::uint64_t h = 0;
  // Each bit, highest first, doubles the remainder and adds itself: the bits 1, 0, 1 give 1, 2, 5
  // before any reduction.
  for (std::size_t w = 0; w < s.size() / 4; ++w)
    for (int b = 31; b >= 0; --b) h = (h * 2 + ((WordOf(s, w) >> b) & 1)) % kOldLogbookModulus;
  return ~static_cast<std::uint32_t>(h);
}

// s must consist of whole words. The sum word is the negated total, so all words up to and
// including it add up to 0 modulo 2^32: a total of 5 gives 0xFFFFFFFB. The validation word is
// computed after the sum word is appended and therefore covers it too.
void Seal(std::string& s, bool validation) {
  std::uint32_t sum = 0;
  for (std::size_t w = 0; w < s.size() / 4; ++w) sum += WordOf(s, w);
  PutWord(s, 0u - sum);
  if (validation) PutWord(s, ValidationWord(s));
}

// Positions go in as the UTM metres of the layout's zone, rounded.
std::string Build(const std::vector<Fix>& fixes, const Layout& l = {}) {
  std::string s;
  PutWord(s, 0x4B585452);
  // The header is four words, 16 bytes. FileFaults patches it by position: byte 4 is this layout
  // flag, byte 11 the low byte of the count, and byte 12 the one with the marker bit.
  s += static_cast<char>(l.fourWords ? 1 : 0);
  s += "\x07\x08\x09";
  PutWord(s, static_cast<std::uint32_t>(fixes.size()));
  s += '\x81';
  s += '\x55';
  s += static_cast<char>(l.zone);
  s += l.band;
  for (const Fix& f : fixes) {
    // The zone is forced to that of the layout, even for a fix just outside it, such as 180.1
    // degrees in zone 60.
    const UtmPosition u = LatLonToUtm(f.lat * kDegToRad, f.lon * kDegToRad, l.zone);
    PutWord(s, f.time);
    PutWord(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(u.easting + 0.5)));
    PutWord(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(u.northing + 0.5)));
    // The word's top byte is not part of the altitude.
    if (l.fourWords) PutWord(s, 0xAB000000u | (static_cast<std::uint32_t>(f.dm) & 0xFFFFFFu));
  }
  Seal(s, l.validation);
  return s;
}

TrackFileRead Read(const std::string& data) { return ReadOldLogbookFile(data, TrackReadContext{}); }

double MetresApart(const TrackPoint& p, const Fix& f) {
  return EllipsoidDistanceOrZero(PointRadians(p), {f.lat * kDegToRad, f.lon * kDegToRad});
}

// The altitudes include both ends of the 24-bit range, -8388608 and 8388607. The zone 55 case has
// a fix just south of the equator, and the zone 60 case steps over 180 degrees.
TEST(OldLogbookReader, ReadsBothLayoutsInBothHemispheres) {
  const TrackTime t = CalendarToTrackTime(Cal(2004, 7, 3, 12, 0, 0));
  struct Case {
    const char* what;
    Layout layout;
    std::vector<Fix> fixes;
  } cases[] = {
      {"four words, north", {true, 32, 'T', false},
       {{t, 46.5, 8.25, 12345}, {t + 2, 46.51, 8.26, -15}, {t + 4, 46.52, 8.27, -8388608}}},
      {"three words, north", {false, 32, 'T', false}, {{t, 46.5, 8.25, 0}, {t + 60, 47.0, 9.0, 0}}},
      {"south of the equator", {true, 55, 'H', false}, {{t, -33.5, 147.2, 8388607}, {t + 1, -0.001, 147.0, 0}}},
      {"with a validation word", {true, 32, 'T', true}, {{t, 46.5, 8.25, 1}}},
      {"the last zone, across the date line", {true, 60, 'K', false}, {{t, -17.0, 179.9, 5}, {t + 1, -17.0, 180.1, 6}}},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(Build(c.fixes, c.layout));
    ASSERT_EQ(r.error, "") << c.what;
    ASSERT_EQ(r.points.size(), c.fixes.size()) << c.what;
    for (std::size_t i = 0; i < c.fixes.size(); ++i) {
      const TrackPoint& p = r.points[i];
      EXPECT_EQ(p.time, c.fixes[i].time) << c.what << " " << i;
      // Rounding to whole metres can shift a fix by half a metre on both axes, about 0.71 m
      // together, so 1 m is enough.
      EXPECT_LT(MetresApart(p, c.fixes[i]), 1.0) << c.what << " " << i;
      // The three-word layout has no place for an altitude, so 0 is expected.
      EXPECT_EQ(p.altitude, c.layout.fourWords ? c.fixes[i].dm : 0) << c.what << " " << i;
      EXPECT_EQ(p.pressureAltitude, 0);
      EXPECT_EQ(p.flags, i == 0 ? kTrackPointStart : 0u) << c.what << " " << i;
    }
    EXPECT_FALSE(r.timesAreUtc);
    EXPECT_FALSE(r.hasPressureAltitude);
    EXPECT_TRUE(LooksLikeOldLogbookFile(Build(c.fixes, c.layout))) << c.what;
  }
}

// The patched headers are not sealed again, so their sums are wrong as well; the errors expected
// for them require the header and size checks to come before the checksum.
TEST(OldLogbookReader, FileFaults) {
  const std::vector<Fix> two = {{100, 46.5, 8.25, 10}, {101, 46.5, 8.25, 11}};
  // 52 bytes: 16 of header, two points of 16 and the sum word.
  const std::string good = Build(two);
  std::string sumOff = good;
  sumOff[sumOff.size() - 1] = static_cast<char>(sumOff.back() + 1);
  std::string validationOff = Build(two, {true, 32, 'T', true});
  // Changes one bit of the validation word and leaves the sum correct, so that the second check is
  // the one that fails.
  validationOff[validationOff.size() - 1] = static_cast<char>(validationOff.back() ^ 1);
  std::string noCount = good;
  noCount[11] = 0;
  std::string noMark = good;
  // 0x7F has the top bit clear, which 0x81 has set.
  noMark[12] = 0x7F;
  std::string zone0 = Build(two, {true, 0, 'T', false});
  std::string zone61 = Build(two, {true, 61, 'T', false});
  std::string threeOfFour = good;
  // Two points of three words need 16 + 24 + 4 = 44 bytes, or 48 with a validation word, but the
  // file has 52.
  threeOfFour[4] = 0;  // the header now says three words a point
  struct Case {
    const char* what;
    std::string data;
    const char* error;
  } cases[] = {
      {"a header cut short", good.substr(0, 15), "File header too small"},
      {"a length between words", good + "x", "File size not a multiple of 4"},
      {"no positions", noCount, "Zero track positions"},
      {"no marker bit", noMark, "Bad DWORD number 4"},
      {"zone 0", zone0, "Bad DWORD number 4"},
      {"zone 61", zone61, "Bad DWORD number 4"},
      {"a word missing", good.substr(0, good.size() - 4), "File size not consistent with track positions"},
      {"two words too many", good + std::string(8, '\0'), "File size not consistent with track positions"},
      {"the layout's word count", threeOfFour, "File size not consistent with track positions"},
      {"a sum off by one", sumOff, "Checksum verification failed"},
      {"a wrong validation word", validationOff, "Data validation failed"},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(c.data);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.caption, "Decoding track log file") << c.what;
    EXPECT_TRUE(r.points.empty()) << c.what;
  }
  EXPECT_FALSE(LooksLikeOldLogbookFile(noMark));
  EXPECT_FALSE(LooksLikeOldLogbookFile(good.substr(0, good.size() - 4)));
  EXPECT_FALSE(LooksLikeOldLogbookFile("1,46:30.000N,008:15.000E,1520,T,TAKEOF,Takeoff\r\n"));
}

// Without the validation word only the sum word vouches for the points.
TEST(OldLogbookReader, TheValidationWordIsOptional) {
  const std::vector<Fix> one = {{100, 46.5, 8.25, 10}};
  std::string withWord = Build(one, {true, 32, 'T', true});
  // Cutting the last four bytes leaves the sum word at the end, and the file is still complete.
  std::string without = withWord.substr(0, withWord.size() - 4);
  EXPECT_EQ(Read(without).error, "");
  EXPECT_EQ(Read(withWord).error, "");
}

// Names are passed without an extension although the files end in .dat, so the function has to add
// it. A failure must show exactly one message box, and a success none.
TEST(OldLogbookReader, FileOfAnUnattendedJob) {
  testing::ScratchDir dir;
  testing::WriteText(dir.File("flight.dat"), Build({{100, 46.5, 8.25, 10}}));
  testing::WriteText(dir.File("empty.dat"), "");
  // Twelve bytes are whole words but fewer than the 16 of the header.
  testing::WriteText(dir.File("bad.dat"), std::string(12, '\0'));
  struct Case {
    std::string name;
    bool ok;
    const char* text;
    const char* caption;
  } cases[] = {
      {dir.File("flight"), true, "", ""},
      {dir.File("missing"), false, nullptr, "Error opening file"},
      {dir.File("empty"), false, "File is empty", "Reading .dat log file"},
      {dir.File("bad"), false, "File header too small", "Decoding track log file"},
      {dir.File(std::string(5000, 'x')), false, "File name too long", "Reading .dat log file"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const auto r = ReadOldLogbookFileForJob(c.name, ui);
    // Cuts the 5000-character name so that a failure message stays readable.
    EXPECT_EQ(r.has_value(), c.ok) << c.name.substr(0, 80);
    if (c.ok) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->points.size(), 1u);
      EXPECT_TRUE(ui.Boxes().empty());
      continue;
    }
    ASSERT_EQ(ui.Boxes().size(), 1u) << c.name.substr(0, 80);
    // The missing file has no expected text, so its message is left unchecked and the caption
    // alone is compared.
    if (c.text) {
      EXPECT_EQ(ui.Boxes()[0].text, c.text);
    }
    EXPECT_EQ(ui.Boxes()[0].caption, c.caption);
  }
}

}  // namespace
}  // namespace kx
