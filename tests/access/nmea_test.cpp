#include <gtest/gtest.h>

#include "access/nmea.h"

namespace kx {
namespace {

TEST(MakeNmeaSentence, Table) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"$PFMOFF", "$PFMOFF*14\r\n"},
      {"$PBRSNP,", "$PBRSNP,*21\r\n"},
      {"$PBRTL,", "$PBRTL,*74\r\n"},
      {"$PMGNCMD,TRACK,2", "$PMGNCMD,TRACK,2*23\r\n"},
      {"$pbr snp, x", "$pbr snp, x*59\r\n"},  // summed as it stands, nothing trimmed
      {"$AB", "$AB*03\r\n"},                   // always two digits
      {"$", "$*00\r\n"},
      {"\x11$PBRSNP,", "\x11$PBRSNP,*21\r\n"},  // bytes before the "$" are not summed
  };
  for (const auto& c : cases) EXPECT_EQ(MakeNmeaSentence(c.text), c.want) << c.text;
}

TEST(CheckNmeaChecksum, Codes) {
  struct Case {
    const char* sentence;
    int want;
  } cases[] = {
      {"$PBRSNP,Competino,Anna,12345,1.2*79", 0},
      {"$PFMOFF*14", 0},
      {"$pbr snp, x*59", 0},
      {"$PGRMZ,1,f,3*1A", 0},
      {"$PGRMZ,1,f,3*1a", 0},  // either case
      {"$PBRSNP,Competino,Anna,12345,1.2*5C", -4},
      {"$PFMDNL,LST,*72", -4},  // a request some instruments want exactly like this
      {"$AB*3", -2},
      {"$AB*", -2},
      {"$AB*0G", -2},
      {"$AB*034", -3},
      {"$AB,03", -5},
      {"PFMOFF*14", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckNmeaChecksum(c.sentence), c.want) << c.sentence;
}

}  // namespace
}  // namespace kx
