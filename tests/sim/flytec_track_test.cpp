/*
 * Checks how PresentAsFlytec rewrites an IGC file into the text the simulated instrument sends,
 * and for which models and firmware ModelHasTrackList reports a list. The output is an A line, a
 * short date line, the fixes and, unless switched off, two G lines. Lines splits that output and
 * BRecords picks the fixes from the source file, so the two can be compared index by index. Input
 * that cannot be presented has to end in a SimError.
 */
#include "sim/flytec_track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "sim/flytec_protocol.h"

namespace kx::sim {
namespace {

// Keeps the line ends, so that callers can check for CR LF. Text that ends in a newline gives no
// empty entry after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos + 1));
    // Without this, npos + 1 would wrap to 0 and the loop would start over.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

// Strips CR and LF, so source files with either line ending compare alike. B lines too short to be
// a fix are returned as well.
std::vector<std::string> BRecords(const std::string& file) {
  std::vector<std::string> out;
  for (std::string line : Lines(file)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && line[0] == 'B') out.push_back(line);
  }
  return out;
}

std::string TestFile(const char* name) {
  return ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name).value();
}

// Every recorder's file comes out in the one shape the instrument sends.
TEST(PresentAsFlytec, RealFilesTakeTheInstrumentsShape) {
  for (const char* name : {"MurphyJ-2022-03-26.igc", "bigflat.igc", "flat-ffvl-26.37.igc",
                           "freeflight-xcontest-465.33.igc", "out-and-return-record.igc", "tri.igc",
                           "trifai-xcontest-189.65.igc", "zigzag.igc"}) {
    SCOPED_TRACE(name);
    const std::string file = TestFile(name);
    const FlytecTrack t = PresentAsFlytec(name, file, PresentOptions{"FLY", "567", true, false});
    const std::vector<std::string> lines = Lines(t.text);
    const std::vector<std::string> fixes = BRecords(file);
    ASSERT_EQ(t.fixes, fixes.size());
    EXPECT_EQ(t.skippedFixes, 0u);
    ASSERT_EQ(lines.size(), fixes.size() + 4);
    EXPECT_EQ(lines[0], "AFLY567\r\n");
    ASSERT_EQ(lines[1].size(), 13u);
    EXPECT_EQ(lines[1].substr(0, 5), "HFDTE");
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      // The first 35 characters run through the two altitudes; extensions after them are cut.
      ASSERT_EQ(lines[2 + i], fixes[i].substr(0, 35) + "\r\n");
    }
    EXPECT_EQ(lines[lines.size() - 2][0], 'G');
    EXPECT_EQ(lines.back()[0], 'G');
    for (const std::string& l : lines) {
      ASSERT_GE(l.size(), 3u);
      EXPECT_EQ(l.substr(l.size() - 2), "\r\n");
      EXPECT_LE(l.size(), 83u);  // letter, 80 characters, CR LF
    }
  }
}

TEST(PresentAsFlytec, DateAndTimesFromTheFile) {
  const FlytecTrack longForm = PresentAsFlytec("x", TestFile("freeflight-xcontest-465.33.igc"), {});
  EXPECT_EQ(Lines(longForm.text)[1], "HFDTE121018\r\n");
  EXPECT_EQ(longForm.day, 12);
  EXPECT_EQ(longForm.month, 10);
  EXPECT_EQ(longForm.year, 18);

  const std::string file =
      "AXXX001\r\nHFDTEDATE:311219,01\r\nB2330004518412N00553275EA0092300923\r\n"
      "B2359594518412N00553275EA0092300923\r\nB0010004518412N00553275EA0092300923\r\n"
      "B00\r\n";
  const FlytecTrack t = PresentAsFlytec("x", file, {});
  // Seconds since midnight, 84600. The last fix, at 600, is earlier in the day than the first, so
  // a day is added: 600 + 86400 - 84600 = 2400 seconds, the 40 minutes below.
  EXPECT_EQ(t.start, 23u * 3600 + 30 * 60);
  EXPECT_EQ(t.duration, 40u * 60);  // past midnight
  EXPECT_EQ(t.fixes, 3u);
  // The bare B00 is counted here and does not disturb the duration.
  EXPECT_EQ(t.skippedFixes, 1u);
}

TEST(PresentAsFlytec, Options) {
  const std::string file = TestFile("MurphyJ-2022-03-26.igc");
  PresentOptions noG;
  noG.gRecords = false;
  const FlytecTrack t = PresentAsFlytec("x", file, noG);
  EXPECT_EQ(t.text.find("\nG"), std::string::npos);
  // 35 characters and CR LF make 37, so this is the first letter of the last line: a fix, with no
  // signature after it.
  EXPECT_EQ(t.text.substr(t.text.size() - 37, 1), "B");

  PresentOptions whole;
  whole.keepFixExtensions = true;
  const FlytecTrack w = PresentAsFlytec("x", file, whole);
  const auto lines = Lines(w.text);
  EXPECT_EQ(lines[2], "I053638FXA3941VXA4244GSP4547CCO4850HDT\r\n");
  EXPECT_EQ(lines[3], BRecords(file)[0] + "\r\n");

  // The signature lines depend on what they sign.
  const FlytecTrack other = PresentAsFlytec("x", TestFile("tri.igc"), {});
  EXPECT_NE(Lines(other.text).back(), Lines(PresentAsFlytec("x", file, {}).text).back());
}

TEST(PresentAsFlytec, RefusesFilesWithoutDateOrFixes) {
  EXPECT_THROW(PresentAsFlytec("x", "AXXX001\r\nB1157274518412N00553275EA0092300923\r\n", {}), SimError);
  EXPECT_THROW(PresentAsFlytec("x", "AXXX001\r\nHFDTE150619\r\nLXXX nothing\r\n", {}), SimError);
  // Date and fix are good here; the refusal is for FL, two letters where the other tests give
  // three.
  EXPECT_THROW(PresentAsFlytec("x", "HFDTE150619\r\nB1157274518412N00553275EA0092300923\r\n",
                               PresentOptions{"FL", "001", true, false}),
               SimError);
}

// Compared as text, 1.2 is above 1.14 because '2' is above '1', so the 5020 has a list. In the
// same way 2.1 is below 2.20. Case and a trailing space in the product name make no difference,
// and the IQ-ONE has no list even at 9.9.
TEST(ModelHasTrackList, FirmwareComparesCharacterByCharacter) {
  struct Case {
    const char* product;
    const char* firmware;
    bool list;
  };
  const Case cases[] = {
      {"COMPETINO", "1.13", false}, {"COMPETINO", "1.14", true}, {"5020", "1.2", true},
      {"Competino", "1.14", true},  {"COMPEO", "2.19", false},   {"COMPEO", "2.20", true},
      {"GALILEO", "3.0", true},     {"5030", "2.1", false},      {"COMPEO+", "0.1", true},
      {"6020", "", true},           {"COMPETINO+ ", "1.0", true}, {"IQ-ONE", "9.9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelHasTrackList(c.product, c.firmware), c.list) << c.product << " " << c.firmware;
}

}  // namespace
}  // namespace kx::sim
