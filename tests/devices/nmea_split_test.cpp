/*
 * Checks the sentence splitter with hand-written lines: a good line must give its fields and their
 * number, a malformed one the code of its fault. Most tests go through a small wrapper that
 * returns copies of the fields and passes the result code out beside them; the table of malformed
 * lines calls the splitter directly.
 */
#include "devices/common/nmea_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

std::vector<std::string> Split(std::string_view line, int maxFields, int* rc) {
  std::vector<std::string_view> fields;
  *rc = SplitNmeaSentence(line, fields, maxFields);
  // The fields are views, so they are copied into strings that no longer depend on the line.
  return {fields.begin(), fields.end()};
}

TEST(SplitNmeaSentence, SplitsValidSentencesIntoFields) {
  int rc = 0;
  EXPECT_EQ(Split("$PBRTL,2,0,15.06.19,11:57:27,01:23:45*7A", 10, &rc),
            (std::vector<std::string>{"$PBRTL", "2", "0", "15.06.19", "11:57:27", "01:23:45"}));
  EXPECT_EQ(rc, 6);
  // A request with nothing after its address still has one empty field.
  EXPECT_EQ(Split("$PBRSNP,*21", 10, &rc), (std::vector<std::string>{"$PBRSNP", ""}));
  EXPECT_EQ(rc, 2);
  // Empty fields stay in their places, a trailing comma gives a last empty one.
  EXPECT_EQ(Split("$GPX,a,,b,*4C", 10, &rc), (std::vector<std::string>{"$GPX", "a", "", "b", ""}));
  EXPECT_EQ(rc, 5);
}

TEST(SplitNmeaSentence, AcceptsLowerCaseChecksumDigits) {
  int rc = 0;
  Split("$PBRTL,2,0,15.06.19,11:57:27,01:23:45*7a", 10, &rc);
  EXPECT_EQ(rc, 6);
}

TEST(SplitNmeaSentence, CountsOnlyTheWantedFields) {
  int rc = 0;
  // The checksum still covers the whole sentence, although only three of its six fields are
  // wanted.
  const auto fields = Split("$PBRTL,2,0,15.06.19,11:57:27,01:23:45*7A", 3, &rc);
  EXPECT_EQ(rc, 3);
  // The last counted field ends at its comma, not at the "*".
  EXPECT_EQ(fields, (std::vector<std::string>{"$PBRTL", "2", "0"}));
}

TEST(SplitNmeaSentence, RejectsMalformedLinesWithTheirCodes) {
  struct Case {
    const char* line;
    int code;
  };
  // 21 is the right checksum for "PBRSNP,", so each line differs from a valid one in a single
  // respect. Changing P to Q flips one bit, which the XOR notices.
  const Case cases[] = {
      {"", kNmeaNoDollar},
      {"PBRSNP,*21", kNmeaNoDollar},
      {"x$PBRSNP,*21", kNmeaNoDollar},
      {"$PBRSNP,21", kNmeaNoStar},
      {"$PBRSNP,*2G", kNmeaBadChecksumDigit},
      {"$PBRSNP,*G1", kNmeaBadChecksumDigit},
      {"$PBRSNP,*2", kNmeaBadChecksumDigit},
      {"$PBRSNP,*", kNmeaBadChecksumDigit},
      {"$PBRSNP,*21 ", kNmeaTrailingCharacters},
      {"$PBRSNP,*211", kNmeaTrailingCharacters},
      {"$PBRSNP,*20", kNmeaChecksumMismatch},
      {"$PBRSNQ,*21", kNmeaChecksumMismatch},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> fields;
    EXPECT_EQ(SplitNmeaSentence(c.line, fields, 10), c.code) << c.line;
  }
}

}  // namespace
}  // namespace kx
