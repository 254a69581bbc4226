#include "track_files/igc_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "track_files/google_earth.h"
#include "track_files/igc_reader.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

using testing::Cal;
using testing::SemiOfMilliMinutes;

// Splits on CR LF only, so a bare LF stays visible inside a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    // Going on would set the position to npos + 2, which wraps round to 1, and the loop would
    // start again near the beginning of the text.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Angles are given in thousandths of a minute, the unit of the record, and converted to the
// semicircles of a track point. Pressure altitude is in metres and the other altitude in
// decimetres.
TrackPoint Point(TrackTime t, std::int64_t latMilli, std::int64_t lonMilli, std::int32_t pressure,
                 std::int32_t altitudeDm, float depth = 0.0f) {
  TrackPoint p;
  p.time = t;
  p.latitude = SemiOfMilliMinutes(latMilli);
  p.longitude = SemiOfMilliMinutes(lonMilli);
  p.pressureAltitude = pressure;
  p.altitude = altitudeDm;
  p.depth = depth;
  return p;
}

// Checks the line end here and strips it, so the tests can compare the record alone.
std::string BRecord(const TrackPoint& p, bool enl = false) {
  std::string s;
  AppendIgcBRecord(s, p, enl);
  EXPECT_GE(s.size(), 2u);
  EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
  return s.substr(0, s.size() - 2);
}

// The sum is 555681600 seconds, which is 6431 whole days of 86400 seconds and 43200 more, hence
// noon.
constexpr TrackTime kNoon = 555674400 + 2 * 3600;  // 2007-08-10 12:00:00
constexpr std::int64_t k45_30_500 = 45 * 60000 + 30500;
constexpr std::int64_t k6_30_500 = 6 * 60000 + 30500;

// The fields have fixed widths, so values are limited instead of widening the record: pressure to
// -9999 through 99999, GNSS altitude to 0 through 99999, noise to 0 through 999. Decimetres are
// rounded to metres, 14 to 1 and 15 to 2. The pole is written as 89 degrees 60.000 minutes and the
// date line as 179 degrees 60.000, because ParseIgcBRecord refuses 90 and 180 in the degrees.
TEST(IgcBRecord, FieldsWidthsAndRounding) {
  struct Case {
    const char* what;
    TrackPoint point;
    bool enl;
    const char* expected;
  } cases[] = {
      {"plain", Point(kNoon, k45_30_500, k6_30_500, 450, 4500), false, "B1200004530500N00630500EA0045000450"},
      {"south west", Point(kNoon + 61, -k45_30_500, -k6_30_500, 450, 4500), false,
       "B1201014530500S00630500WA0045000450"},
      {"equator and prime meridian", Point(kNoon, 0, 0, 0, 0), false, "B1200000000000N00000000EA0000000000"},
      {"GNSS -3 dm prints 0", Point(kNoon, 0, 0, 0, -3), false, "B1200000000000N00000000EA0000000000"},
      {"GNSS 14 dm rounds down", Point(kNoon, 0, 0, 0, 14), false, "B1200000000000N00000000EA0000000001"},
      {"GNSS 15 dm rounds up", Point(kNoon, 0, 0, 0, 15), false, "B1200000000000N00000000EA0000000002"},
      {"negative pressure", Point(kNoon, 0, 0, -12, 0), false, "B1200000000000N00000000EA-001200000"},
      {"pressure below the field", Point(kNoon, 0, 0, -20000, 0), false, "B1200000000000N00000000EA-999900000"},
      {"pressure above the field", Point(kNoon, 0, 0, 123456, 0), false, "B1200000000000N00000000EA9999900000"},
      {"GNSS above the field", Point(kNoon, 0, 0, 0, std::numeric_limits<std::int32_t>::max()), false,
       "B1200000000000N00000000EA0000099999"},
      {"180 degrees west", Point(kNoon, 0, -180 * 60000, 0, 0), false, "B1200000000000N17960000WA0000000000"},
      {"north pole", Point(kNoon, 90 * 60000, 0, 0, 0), false, "B1200008960000N00000000EA0000000000"},
      {"ENL of 10 m", Point(kNoon, 0, 0, 0, 0, 10.0f), true, "B1200000000000N00000000EA0000000000033"},
      {"ENL limited to 999", Point(kNoon, 0, 0, 0, 0, 400.0f), true, "B1200000000000N00000000EA0000000000999"},
      {"ENL of a negative depth", Point(kNoon, 0, 0, 0, 0, -1.0f), true, "B1200000000000N00000000EA0000000000000"},
      {"ENL of NaN", Point(kNoon, 0, 0, 0, 0, std::nanf("")), true, "B1200000000000N00000000EA0000000000000"},
      {"last second of the day", Point(kNoon + 12 * 3600 - 1, 0, 0, 0, 0), false,
       "B2359590000000N00000000EA0000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(BRecord(c.point, c.enl), c.expected) << c.what;
}

TEST(IgcBRecord, AnglesRoundHalfAwayFromZeroAndStayReadable) {
  // 2^23 semicircles are exactly 42.1875 thousandths of a minute.
  TrackPoint p = Point(kNoon, 0, 0, 0, 0);
  p.latitude = 1 << 23;
  p.longitude = -(1 << 23);
  // 2^23 is 1/256 of the 2^31 semicircles in 180 degrees, and 10800000 / 256 = 42187.5, so both
  // signs round outwards to 42188. One semicircle less lies just under the half and gives 42187.
  EXPECT_EQ(BRecord(p), "B1200000042188N00042188WA0000000000");
  p.latitude = (1 << 23) - 1;
  // Character 7 follows the B and the six time digits. The latitude takes eight characters with
  // its letter and the longitude nine, which makes the 17 used below.
  EXPECT_EQ(BRecord(p).substr(7, 8), "0042187N");
  // An instrument's "no position" value must not widen the record.
  p.latitude = std::numeric_limits<std::int32_t>::max();
  p.longitude = std::numeric_limits<std::int32_t>::max();
  // As a latitude this value would be almost 180 degrees, so it is limited to 90. As a longitude
  // it rounds up to 180 degrees, which again has to be written as 179 degrees 60.000 minutes.
  EXPECT_EQ(BRecord(p).substr(7, 17), "8960000N17960000E");
  p.latitude = std::numeric_limits<std::int32_t>::min();
  p.longitude = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(BRecord(p).substr(7, 17), "8960000S17960000W");
}

// Runs all 81 pairs of the listed values, most of them at or just past a limit of some field. The
// fixed columns hold only if the length is 35 in each case, or 38 with the three noise digits.
TEST(IgcBRecord, EveryRecordKeepsItsWidthOverExtremeValues) {
  const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(), -100000, -10000, -9999, -1, 0,
                                   99999, 100000, std::numeric_limits<std::int32_t>::max()};
  for (const auto a : extremes) {
    for (const auto b : extremes) {
      TrackPoint p;
      p.time = kNoon;
      p.latitude = a;
      p.longitude = b;
      p.pressureAltitude = a;
      p.altitude = b;
      p.depth = static_cast<float>(a);
      const std::string plain = BRecord(p);
      EXPECT_EQ(plain.size(), 35u) << plain;
      EXPECT_EQ(BRecord(p, true).size(), 38u);

      // Whatever the values, the record reads back.
      TrackPoint back;
      // The parser expects the record without its leading B.
      EXPECT_EQ(ParseIgcBRecord(std::string_view(plain).substr(1), back), 0) << plain;
    }
  }
}

// Leaves the G record switched off, so a test that wants one must set both wantG and
// gRecordAllowed.
IgcWriteOptions FullOptions() {
  IgcWriteOptions o;
  o.pilot = "Anna Berg";
  o.competitionId = "17";
  o.gliderType = "Wing 5";
  o.gliderId = "D-1234";
  o.competitionClass = "Sport";
  o.site = "Hill";
  o.instrumentText = "Vario 2 SN123 V1.0";
  o.frSerial = "AB1";
  o.downloaded = Cal(2007, 8, 10, 18, 5, 9);
  // The version is given in hundredths, so 207 is printed as 2.07.
  o.programVersion = 207;
  return o;
}

// Fixes the order as A record, date, other headers, fixes, the two L records and the G record at
// the end. The G line is compared only by shape, one letter and 16 upper-case hex digits, since
// its value depends on the key and the text.
TEST(IgcText, RecordSequence) {
  const std::vector<TrackPoint> pts = {Point(kNoon, k45_30_500, k6_30_500, 450, 4500),
                                       Point(kNoon + 1, k45_30_500 + 1, k6_30_500 - 1, 451, 4510)};
  IgcWriteOptions o = FullOptions();
  o.gRecordAllowed = 1;
  o.wantG = true;
  const std::vector<std::string> lines = Lines(WriteIgcText(pts, o));
  const std::vector<std::string> expected = {
      "AXKTAB1 Vario 2 SN123 V1.0",
      "HFDTE100807",
      "HOPLTPILOT: Anna Berg",
      "HOGTYGLIDERTYPE: Wing 5",
      "HOGIDGLIDERID: D-1234",
      "HODTM100GPSDATUM: WGS-84",
      "HOCIDCOMPETITIONID: 17",
      "HOCCLCOMPETITION CLASS: Sport",
      "HOSITSite: Hill",
      "B1200004530500N00630500EA0045000450",
      "B1200014530501N00630499EA0045100451",
      "LXKT Kestrix version 2.07",
      "LXKT Downloaded 2007-08-10  18:05:09",
  };
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  const std::string& g = lines.back();
  ASSERT_EQ(g.size(), 17u);
  EXPECT_EQ(g[0], 'G');
  EXPECT_EQ(g.find_first_not_of("0123456789ABCDEF", 1), std::string::npos) << g;
}

// Empty values keep their header lines, so the lines after them do not move and a fixed index
// still finds each header.
TEST(IgcText, MissingValuesLeaveBarePrefixes) {
  const std::vector<TrackPoint> pts = {Point(kNoon, 0, 0, 0, 0)};
  IgcWriteOptions o;
  o.downloaded = Cal(2020, 1, 2, 3, 4, 5);
  const std::vector<std::string> lines = Lines(WriteIgcText(pts, o));
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "AXKT ");
  EXPECT_EQ(lines[2], "HOPLTPILOT: ");
  EXPECT_EQ(lines[6], "HOCIDCOMPETITIONID: ");
  EXPECT_EQ(lines[8], "HOSITSite: ");
  EXPECT_EQ(lines.back(), "LXKT Downloaded 2020-01-02  03:04:05");
}

// Both conditions must hold, and the permission counts only when it is exactly 1; 2 and -1 are
// refused like 0.
TEST(IgcText, SecurityRecordOnlyWhenWantedAndAllowed) {
  const std::vector<TrackPoint> pts = {Point(kNoon, 0, 0, 0, 0)};
  struct Case {
    int allowed;
    bool want;
    bool hasG;
  } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}, {2, true, false}, {-1, true, false}};
  for (const auto& c : cases) {
    IgcWriteOptions o;
    o.gRecordAllowed = c.allowed;
    o.wantG = c.want;
    const std::vector<std::string> lines = Lines(WriteIgcText(pts, o));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()[0] == 'G', c.hasG) << c.allowed << " " << c.want;
  }
}

TEST(IgcText, EnlExtensionPrecedesTheFixes) {
  const std::vector<TrackPoint> pts = {Point(kNoon, 0, 0, 0, 0, 1.0f), Point(kNoon + 1, 0, 0, 0, 0, 2.0f)};
  for (const bool enl : {false, true}) {
    IgcWriteOptions o;
    o.addEnl = enl;
    const std::vector<std::string> lines = Lines(WriteIgcText(pts, o));
    std::size_t firstB = 0;
    while (firstB < lines.size() && lines[firstB][0] != 'B') ++firstB;
    ASSERT_LT(firstB, lines.size());
    EXPECT_EQ(lines[firstB - 1] == "I013638ENL", enl);
    for (std::size_t i = firstB; i < firstB + pts.size(); ++i) EXPECT_EQ(lines[i].size(), enl ? 38u : 35u);
    if (enl) {
      // Index 35 is character 36, where the noise digits start. A depth of 1 gives 003 and a depth
      // of 2 gives 007.
      EXPECT_EQ(lines[firstB].substr(35), "003");
      EXPECT_EQ(lines[firstB + 1].substr(35), "007");
    }
  }
}

// Values are free text, so a line break inside one could start a forged record. Each CR and each
// LF becomes one space, so a CR LF pair leaves two.
TEST(IgcText, ControlCharactersInValuesCannotStartRecords) {
  const std::vector<TrackPoint> pts = {Point(kNoon, 0, 0, 0, 0)};
  IgcWriteOptions o;
  o.pilot = "Eve\r\nB1200004530500N00630500EA0045000450";
  o.site = "a\nb";
  o.instrumentText = "x\r\nHFDTE010101";
  o.frSerial = "\n";
  const std::string text = WriteIgcText(pts, o);
  const std::vector<std::string> lines = Lines(text);
  // The first space after AXKT is the replaced serial and the second is the usual separator before
  // the instrument text.
  EXPECT_EQ(lines[0], "AXKT  x  HFDTE010101");
  EXPECT_EQ(lines[2], "HOPLTPILOT: Eve  B1200004530500N00630500EA0045000450");
  EXPECT_EQ(lines[8], "HOSITSite: a b");
  const IgcParse back = ParseIgcText(text);
  // If the date inside the instrument text had started a line, the reader would have refused the
  // file for multiple date lines. The single point shows the same for the fix inside the pilot
  // name.
  ASSERT_TRUE(back.error.empty()) << back.error;
  EXPECT_EQ(back.points.size(), 1u);
}

// One date line serves the whole file, even when the track passes midnight. The second fix is two
// seconds later and prints 00:00:01; the reader recovers the new day from the clock jumping back.
TEST(IgcText, DateLineComesFromTheFirstPoint) {
  const TrackTime t = CalendarToTrackTime(Cal(2099, 12, 31, 23, 59, 59));
  const std::vector<TrackPoint> pts = {Point(t, 0, 0, 0, 0), Point(t + 2, 0, 0, 0, 0)};
  const std::vector<std::string> lines = Lines(WriteIgcText(pts, IgcWriteOptions{}));
  EXPECT_EQ(lines[1], "HFDTE311299");
  EXPECT_EQ(lines[9].substr(0, 7), "B235959");
  EXPECT_EQ(lines[10].substr(0, 7), "B000001");
  // Without a first point there is no date to write, so the result is empty and not a file of
  // headers.
  EXPECT_TRUE(WriteIgcText({}, IgcWriteOptions{}).empty());
}

TEST(IgcText, VersionHundredthsComeFromTheBuild) {
  int major = 0, minor = 0;
  char dot = 0;
  // Reads the two numbers around the dot as decimals, so 2.07 gives 2 and 7, and 2 * 100 + 7 =
  // 207.
  std::istringstream(KESTRIX_VERSION) >> major >> dot >> minor;
  EXPECT_EQ(KestrixVersionHundredths(), major * 100 + minor);
}

// One version number: the build's, as --version prints it, in every file
// we write. The files print hundredths as "%d.%02d", so a build version
// that does not print back the same (4.8 would come out as 4.08, 4.84.1 as
// 4.84) is caught here rather than in a pilot's file.
TEST(IgcText, EveryFileCarriesTheBuildsVersion) {
  const int v = KestrixVersionHundredths();
  char printed[16];
  std::snprintf(printed, sizeof printed, "%d.%02d", v / 100, v % 100);
  EXPECT_STREQ(printed, KESTRIX_VERSION);
  const std::vector<TrackPoint> pts = {Point(CalendarToTrackTime(Cal(2007, 8, 10, 10)), 0, 0, 0, 0)};
  const std::string igc = WriteIgcText(pts, IgcWriteOptions{});
  // The line ends on both sides make this match the whole line, so extra text after the version
  // would fail.
  EXPECT_NE(igc.find("\r\nLXKT Kestrix version " + std::string(KESTRIX_VERSION) + "\r\n"), std::string::npos)
      << igc;
  EXPECT_EQ(KmlProgramVersionText(), KESTRIX_VERSION);
}

// The short name packs the date into one character each for year, month and day, with letters
// going on after 9: 2009-12-31 is 9, C for 12 and V for 31. Then come X, the serial and the flight
// number in the same digits, where 35 is Z. The long name writes these out, with two digits for
// the flight. Characters such as / and . in a code become underscores, one for one, so the name
// keeps its length.
TEST(IgcNames, LongAndShortForms) {
  const TrackTime d20091231 = CalendarToTrackTime(Cal(2009, 12, 31, 10));
  // One second before midnight, to show that the date in a name is not rounded up to the next day.
  const TrackTime d20200105 = CalendarToTrackTime(Cal(2020, 1, 5, 23, 59, 59));
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {IgcShortName(d20091231, "AB1", 1), "9CVXAB11.igc"},
      {IgcShortName(d20091231, "AB1", 35), "9CVXAB1Z.igc"},
      {IgcShortName(d20091231, "AB1", 10), "9CVXAB1A.igc"},
      {IgcShortName(d20200105, "001", 9), "015X0019.igc"},
      {IgcLongName(d20091231, "AB1", 35), "2009-12-31-XKT-AB1-35.igc"},
      {IgcLongName(d20200105, "001", 1), "2020-01-05-XKT-001-01.igc"},
      {RawIgcLongName(d20200105, "FLY", "A2c", 7), "2020-01-05-FLY-A2c-07.igc"},
      // Codes from an instrument never leave the folder the user picked.
      {RawIgcLongName(d20200105, "../", "a/b", 7), "2020-01-05-___-a_b-07.igc"},
      {IgcShortName(d20200105, "/..", 2), "015X___2.igc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace kx
