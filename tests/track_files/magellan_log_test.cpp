// The Magellan track log: sentences as instruments and other programs write
// them, the fixes passed over, and the lines refused with their number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "track_files/magellan_log.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

using testing::Cal;

// "$" body "*" and the checksum, summed here rather than by the code's own.
std::string Sentence(const std::string& body) {
  unsigned x = 0;
  // The exclusive or covers the characters between the dollar sign and the star, neither of them
  // included. Taking them as unsigned char keeps bytes above 0x7F from being sign-extended.
  for (const unsigned char c : body) x ^= c;
  char sum[8];
  // Two upper-case digits with a leading zero, the form the reader insists on; BadLinesAreNamed
  // has a lower-case sum refused.
  std::snprintf(sum, sizeof sum, "*%02X", x);
  return "$" + body + sum;
}

std::string Trk(const std::string& fields) { return Sentence("PMGNTRK," + fields); }

TrackFileRead Read(const std::string& text) { return ReadMagellanLog(text, TrackReadContext{}); }

// Expected positions in semicircles, 2^31 to 180 degrees.
std::int32_t Semi(double degrees) { return RoundHalfAway(degrees * 2147483648.0 / 180.0); }

// Positions are degrees and minutes run together, so 4518.412 is 45 degrees 18.412 minutes. The
// time 115727 is 11 * 3600 + 57 * 60 + 27 = 43047 s into the day. Fractions of a second are
// rounded: 000000.49 stays at midnight, and 235959.50 becomes midnight of the next day. 1000 feet
// are 3048 dm, but -1000 feet are expected as -3047. The last case leaves out leading zeros.
TEST(MagellanLogReader, FixesAsTheyAreWritten) {
  const TrackTime june15 = CalendarToTrackTime(Cal(2019, 6, 15));
  struct Case {
    const char* fields;
    TrackTime time;
    double lat, lon;
    std::int32_t dm;
  } cases[] = {
      {"4518.412,N,00553.275,E,00923,M,115727.00,A,,150619", june15 + 43047, 45 + 18.412 / 60, 5 + 53.275 / 60,
       9230},
      {"4530.000,S,00815.000,W,-0013,M,115727.00,A,,150619", june15 + 43047, -45.5, -8.25, -130},
      {"0000.0000,N,17959.9999,E,01000,F,000000.49,A,TRACK 1,150619", june15, 0, 179 + 59.9999 / 60, 3048},
      {"9000.000,S,17959.999,W,-1000,F,235959.50,A,,150619", june15 + 86400, -90, -(179 + 59.999 / 60), -3047},
      {"4518.4,N,553.2,E,0,M,0,A,,010100", CalendarToTrackTime(Cal(2000, 1, 1)), 45 + 18.4 / 60, 5 + 53.2 / 60, 0},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(Trk(c.fields) + "\r\n");
    ASSERT_EQ(r.error, "") << c.fields;
    // Must stop the test on failure, since points[0] is read next.
    ASSERT_EQ(r.points.size(), 1u) << c.fields;
    const TrackPoint& p = r.points[0];
    EXPECT_EQ(p.time, c.time) << c.fields;
    // One unit of tolerance is about 9 mm of latitude and absorbs different rounding of the
    // degrees.
    EXPECT_NEAR(p.latitude, Semi(c.lat), 1) << c.fields;
    EXPECT_NEAR(p.longitude, Semi(c.lon), 1) << c.fields;
    EXPECT_EQ(p.altitude, c.dm) << c.fields;
    EXPECT_EQ(p.pressureAltitude, 0);
    EXPECT_EQ(p.flags, kTrackPointStart);
  }
}

// The header line has no checksum and is accepted as the first line. The V fix and the blank line
// are passed over, and reading stops at the END command, so the text after it is not refused as a
// bad line.
TEST(MagellanLogReader, HeaderInvalidFixesAndTheEndMark) {
  const std::string text = "$PMGNFMT,%TRK,LAT,HEMI,LON,HEMI,ALT,UNIT,TIME,VALID,NAME,%META,ASCII\n" +
                           Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,,150619") + "\n" +
                           Trk("4518.412,N,00553.275,E,00923,M,115728.00,V,,150619") + "\n\n" +
                           Trk("4518.412,N,00553.275,E,00924,M,115729.00,A,,150619") + "\n" +
                           Sentence("PMGNCMD,END") + "\n" + "whatever follows the end\n";
  const TrackFileRead r = Read(text);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), 2u);
  // The seconds 27 and 29 remain; the invalid fix at 28 is gone.
  EXPECT_EQ(r.points[1].time - r.points[0].time, 2u);
  EXPECT_EQ(r.points[0].flags, kTrackPointStart);
  // A skipped fix does not begin a new segment.
  EXPECT_EQ(r.points[1].flags, 0u);
  EXPECT_FALSE(r.timesAreUtc);

  // A UTF-8 byte order mark must not stop the header from counting as the first line.
  EXPECT_EQ(Read("\xEF\xBB\xBF" + text).points.size(), 2u);

  // A log with nothing but invalid fixes is an empty track, not an error.
  const TrackFileRead none = Read(Trk("4518.412,N,00553.275,E,00923,M,115728.00,V,,150619") + "\r\n");
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.points.empty());
}

TEST(MagellanLogReader, BadLinesAreNamed) {
  const std::string good = Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,,150619");
  std::string wrongSum = good;
  // Swaps in another valid hex digit, so that the value of the sum is wrong and not its form.
  wrongSum.back() = wrongSum.back() == '0' ? '1' : '0';
  // The lines built with Trk carry a correct sum, so the field itself has to cause the refusal:
  // 9100.000 lies beyond 90 degrees, 18001.000 beyond 180, and 151319 names month 13.
  const std::vector<std::string> bad = {
      wrongSum,
      "$PMGNTRK,4518.412,N,00553.275,E,00920,M,115727.00,A,,150619*7a",  // the digits are upper case
      "$PMGNTRK,4518.412,N,00553.275,E,00920,M,115727.00,A,,150619*7A*",
      "$PMGNTRK,4518.412,N,00553.275,E,00923,M,115727.00,A,,150619",
      good + " ",
      Sentence("GPGGA,115727,4518.412,N,00553.275,E,1,08,0.9,923,M,,,,"),
      "$PMGNFMT,%TRK,LAT,HEMI,LON,HEMI,ALT,UNIT,TIME,VALID,NAME,%META,ASCII",  // not on the first line
      Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,"),
      Trk("4518.412,X,00553.275,E,00923,M,115727.00,A,,150619"),
      Trk("4518.412,N,00553.275,N,00923,M,115727.00,A,,150619"),
      Trk("9100.000,N,00553.275,E,00923,M,115727.00,A,,150619"),
      Trk("4518.412,N,18001.000,E,00923,M,115727.00,A,,150619"),
      Trk("4518.412,N,00553.275,E,00923,K,115727.00,A,,150619"),
      Trk("4518.412,N,00553.275,E,9.5,M,115727.00,A,,150619"),
      Trk("4518.412,N,00553.275,E,,M,115727.00,A,,150619"),
      Trk("4518.412,N,00553.275,E,00923,M,246000,A,,150619"),
      Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,,320619"),
      Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,,151319"),
      Trk("4518.412,N,00553.275,E,00923,M,115727.00,A,,15061"),
      Trk("-4518.412,N,00553.275,E,00923,M,115727.00,A,,150619"),
      "garbage",
  };
  for (const std::string& line : bad) {
    // The bad line is the fourth because the blank second line is counted too. The good fixes
    // around it must not survive in the result.
    const TrackFileRead r = Read(good + "\r\n\r\n" + good + "\r\n" + line + "\r\n" + good + "\r\n");
    EXPECT_EQ(r.error, "Bad line 4") << line;
    EXPECT_EQ(r.caption, "Decoding track log file") << line;
    EXPECT_TRUE(r.points.empty()) << line;
  }
  // The same sentence with 7A in upper case is accepted, which shows that the 7a entry above fails
  // for its letter case alone.
  EXPECT_EQ(Read("$PMGNTRK,4518.412,N,00553.275,E,00920,M,115727.00,A,,150619*7A").error, "");
}

}  // namespace
}  // namespace kx
