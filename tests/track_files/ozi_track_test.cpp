// The OziExplorer track file: the lines the writer builds, what the reader
// accepts from this program and from others, and the round trip.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "track_files/ozi_track.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

using testing::Cal;

constexpr const char* kHead =
    "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
    "0,2,255,01.05.24 12:34:56                  ,0,0,2,8421376\r\n";

// Sets the moment alone and leaves the rest of the context at its defaults, so the header stamp
// does not depend on when the test runs.
TrackWriteContext WriteAt(int y, int mo, int d, int h, int mi, int s) {
  TrackWriteContext c;
  c.now = Cal(y, mo, d, h, mi, s);
  return c;
}

// Degrees to semicircles, where 2^31 stands for 180 degrees: 45 degrees gives 536870912. An angle
// of exactly 180 would not fit the signed 32 bits, so callers stay below it.
std::int32_t Semi(double degrees) { return RoundHalfAway(degrees * 2147483648.0 / 180.0); }

// The height is in tenths of a metre, so 1000 means 100 m, which the writer puts down as 328 feet.
TrackPoint Point(TrackTime t, double lat, double lon, std::int32_t dm, bool start = false) {
  TrackPoint p;
  p.flags = start ? kTrackPointStart : 0;
  p.time = t;
  p.latitude = Semi(lat);
  p.longitude = Semi(lon);
  p.altitude = dm;
  return p;
}

// Splits at CR LF and drops the line ends. A tail without CR LF is reported and left out of the
// result. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TrackFileRead Read(const std::string& text) { return ReadOziTrack(text, TrackReadContext{}); }

// Puts a count line behind the fixed header. The count line gets its CR LF here, while the point
// lines have to bring their own.
std::string File(const std::string& countLine, const std::string& points) {
  return std::string(kHead) + countLine + "\r\n" + points;
}

// Eight lines are the five of the header, the count and two points, so index 5 is the count line.
TEST(OziTrackWriter, HeaderStampsTheMomentAndCountsThePoints) {
  const TrackTime t = CalendarToTrackTime(Cal(2007, 8, 10, 10, 0, 0));
  const std::vector<TrackPoint> pts = {Point(t, 46.5, 8.25, 10000, true), Point(t + 1, 46.5, 8.25, 10000)};
  const std::string text = WriteOziTrack(pts, WriteAt(2024, 5, 1, 12, 34, 56));
  EXPECT_EQ(text.substr(0, std::string(kHead).size()), kHead);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "2");
}

// Pins the exact text of a point line: field widths, seven decimals of a day, lower-case month
// names. Heights go from tenths of a metre to whole feet: 1 is 0.33 ft and gives 0, 2 is 0.66 ft
// and gives 1, but -100 is -32.8 ft and gives -32. TrackTime 0 is day 32873, 31 December 1989.
TEST(OziTrackWriter, PointLineFields) {
  struct Case {
    const char* what;
    TrackPoint point;
    const char* line;
  } cases[] = {
      // 2007-08-10 10:00:00 is day 39304.4166667 since 1899-12-30.
      {"start of a segment", Point(CalendarToTrackTime(Cal(2007, 8, 10, 10, 0, 0)), 46.5, 8.25, 1000, true),
       "  46.500000,  8.250000,1,    328,39304.4166667, 10-aug-07, 10:00:00"},
      {"south and west, negative height truncated toward zero",
       Point(CalendarToTrackTime(Cal(2019, 12, 31, 23, 59, 59)), -45.123456, -0.000001, -100),
       "  -45.123456,  -0.000001,0,    -32,43830.9999884, 31-dec-19, 23:59:59"},
      {"a height under half a foot", Point(0, 0, 0, 1), "  0.000000,  0.000000,0,      0,32873.0000000, "
                                                        "31-dec-89, 00:00:00"},
      {"a height of half a foot and more", Point(86400 * 31, 0, 0, 2),
       "  0.000000,  0.000000,0,      1,32904.0000000, 31-jan-90, 00:00:00"},
      {"a height wider than the field", Point(86400 * 60, 1, 1, 40000000),
       "  1.000000,  1.000000,0,13123360,32933.0000000, 01-mar-90, 00:00:00"},
  };
  // One point per file, so the point line is the seventh and last.
  for (const Case& c : cases) {
    const std::vector<TrackPoint> pts = {c.point};
    const auto lines = Lines(WriteOziTrack(pts, WriteAt(2024, 5, 1, 12, 34, 56)));
    ASSERT_EQ(lines.size(), 7u) << c.what;
    EXPECT_EQ(lines[6], c.line) << c.what;
  }
}

TEST(OziTrackWriter, NumbersIgnoreTheProcessLocale) {
  const std::vector<TrackPoint> pts = {Point(86400, 46.5, 8.25, 10000, true)};
  const std::string plain = WriteOziTrack(pts, WriteAt(2024, 5, 1, 12, 34, 56));
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
  const char* set = nullptr;
  // Stops at the first locale that is installed; set stays null when none is, and the test is
  // skipped further down.
  for (const char* n : names)
    if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
  const std::string localised = WriteOziTrack(pts, WriteAt(2024, 5, 1, 12, 34, 56));
  // Reading takes place while the comma locale is still in force, so the parser is tried under it
  // as well as the writer.
  const TrackFileRead r = Read(plain);
  // The locale belongs to the whole process. It goes back to "C" before the skip and the ASSERT,
  // since both leave the function and would otherwise hand the comma on to later tests.
  std::setlocale(LC_ALL, "C");
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(localised, plain);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].latitude, pts[0].latitude);
}

TEST(OziTrackReader, HeaderFaults) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "Missing format line (1)"},
      {"OziExplorer Waypoint File Version 1.0\r\n", "Bad format line (1)"},
      {"OziExplorer Track Point File Version 2.1\r\n", "Missing map datum line (2)"},
      {"OziExplorer Track Point File Version 2.1\r\nEuropean 1950\r\n", "Bad map datum line (2)"},
      {"OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n",
       "Missing line(s)"},
      {std::string(kHead), "Missing line(s)"},
      {File("12a", ""), "Bad line 6"},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(c.text);
    EXPECT_TRUE(r.points.empty()) << c.error;
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.caption, "Decoding track log file") << c.error;
  }
}

// A UTF-8 byte order mark may precede the first line, blanks may surround the count, and the fifth
// line is accepted with contents the writer would not produce.
TEST(OziTrackReader, HeaderLinesMayBeIndentedAndEndInLfAlone) {
  EXPECT_EQ(Read("\xEF\xBB\xBF" + File("1", "46.5,8.25,1,100,39304.5\r\n")).points.size(), 1u);
  const TrackFileRead r = Read(
      "  OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n0,2,255,x\n 1 \n"
      "46.5,8.25,1,100,39304.5\n");
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), 1u);
}

// Feet become tenths of a metre, a factor of 3.048: 3028.2 ft is 9229.95 and gives 9230. The
// negative cases fit adding a half and cutting off the decimals: -32 ft is -97.54 and gives -97,
// -2000 ft is -6096 and gives -6095. The day fraction becomes whole seconds, so .99999 of a day,
// 86399.14 s, gives 86399.
TEST(OziTrackReader, PointLinesAsProgramsWriteThem) {
  const TrackTime day39304 = CalendarToTrackTime(Cal(2007, 8, 10));
  struct Case {
    const char* line;
    TrackTime time;
    double lat, lon;
    std::int32_t dm;
  } cases[] = {
      {"  46.500000,  8.250000,1,    328,39304.4166667, 10-aug-07, 10:00:00", day39304 + 36000, 46.5, 8.25, 1000},
      // Decimals in the altitude and two empty fields after the day number.
      {"45.306867,5.887917,1,3028.2,39304.5000000,,", day39304 + 43200, 45.306867, 5.887917, 9230},
      // The format's "no altitude", and an altitude left out altogether.
      {"-45.5,-8.25,0,-777.0,39304.0,,", day39304, -45.5, -8.25, 0},
      {"-45.5,-8.25,0,,39304.0", day39304, -45.5, -8.25, 0},
      // Truncation of a negative height, as the writer rounds it.
      {"0,0,0,-32,32873", 0, 0, 0, -97},
      {"89.999999,179.999999,0,30000,32873.99999", 86399, 89.999999, 179.999999, 91440},
      {"-89.999999,-179.999999,0,-2000,32873.000005", 0, -89.999999, -179.999999, -6095},
  };
  for (const Case& c : cases) {
    const TrackFileRead r = Read(File("1", std::string(c.line) + "\r\n"));
    ASSERT_EQ(r.error, "") << c.line;
    ASSERT_EQ(r.points.size(), 1u) << c.line;
    const TrackPoint& p = r.points[0];
    EXPECT_EQ(p.time, c.time) << c.line;
    EXPECT_EQ(p.latitude, Semi(c.lat)) << c.line;
    EXPECT_EQ(p.longitude, Semi(c.lon)) << c.line;
    EXPECT_EQ(p.altitude, c.dm) << c.line;
    EXPECT_EQ(p.pressureAltitude, 0) << c.line;
    // Several of these lines carry 0 in the segment field; the first point is marked as a start
    // all the same.
    EXPECT_EQ(p.flags, kTrackPointStart) << c.line;
  }
  EXPECT_FALSE(Read(File("1", "1,1,0,0,32873\r\n")).timesAreUtc);
}

// Values on the limit of a latitude or longitude are refused, and so are heights just past 30000
// or -2000 feet. The last day is bounded by TrackTime: 2^32 seconds are 49710.27 days, which added
// to 32873 ends within day 82583.
TEST(OziTrackReader, BadPointLinesNameTheirLine) {
  const char* bad[] = {
      "90,8,0,100,39304",         // latitude must lie strictly inside
      "-90,8,0,100,39304",        //
      "46,180,0,100,39304",       // and the longitude too
      "46,8,0,30001,39304",       // altitude beyond the format's range
      "46,8,0,-2001,39304",       //
      "46,8,0,100,32872.9",       // a day before TrackTime 0
      "46,8,0,100,82584",         // a moment beyond 32-bit TrackTime
      "46,8,0,100",               // no day number
      "46,8,0,100,",              //
      "46;8;0;100;39304",         //
      "46.5x,8,0,100,39304",      //
      "46,8,0,1e3,39304",         //
  };
  for (const char* line : bad) {
    const std::string text = File("3", "46,8,0,100,39304\r\n\r\n46,8,0,100,39304\r\n" + std::string(line) + "\r\n");
    const TrackFileRead r = Read(text);
    EXPECT_EQ(r.error, "Bad line 10") << line;
    EXPECT_TRUE(r.points.empty()) << line;
  }
}

// Other programs write 0 on line 6, or a count the lines do not match.
TEST(OziTrackReader, ReadsThePointsPresentWhateverLineSixSays) {
  const std::string three = "46,8,1,100,39304\r\n46,8,1,100,39305\r\n46,8,0,100,39306\r\n";
  for (const char* count : {"0", "3", "10", ""}) {
    const TrackFileRead r = Read(File(count, three));
    ASSERT_EQ(r.error, "") << count;
    ASSERT_EQ(r.points.size(), 3u) << count;
    // The segment field is not read: one track with one start.
    EXPECT_EQ(r.points[0].flags, kTrackPointStart);
    EXPECT_EQ(r.points[1].flags, 0u);
    EXPECT_EQ(r.points[2].time - r.points[0].time, 2u * 86400u);
  }
  // A count without any points is no error; the result is an empty track.
  const TrackFileRead none = Read(File("5", ""));
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.points.empty());
}

TEST(OziTrackRoundTrip, TimesPositionsAndAltitudesComeBack) {
  // From 23:30 in steps of 7 s, 500 points run past midnight. Point 257 falls on 23:59:59, written
  // as .9999884 of a day, which is 86398.998 s: the reader has to round to the second, not cut
  // off, for the times to match exactly.
  std::vector<TrackPoint> pts = testing::GridTrack(500, CalendarToTrackTime(Cal(2021, 7, 31, 23, 30)));
  // These overwrite grid values with edge cases: small negative heights, the 30000 ft limit, and
  // positions near the pole and on both sides of the 180 degree meridian. A height of -15 is -4.92
  // ft, written as -4, which is -12.19 again, so some loss is expected.
  pts[3].altitude = -5;
  pts[4].altitude = -15;
  pts[5].altitude = 91440;
  pts[6].latitude = Semi(-89.9);
  pts[7].longitude = Semi(179.9);
  pts[8].longitude = Semi(-179.9);
  const std::string text = WriteOziTrack(pts, WriteAt(2024, 5, 1, 12, 34, 56));
  const TrackFileRead r = Read(text);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.points.size(), pts.size());
  // About 11.93 semicircles. Six decimals of a degree are off by half of that at most, and the
  // extra 1 in the checks covers rounding back to whole semicircles.
  constexpr double kMicroDegree = 1e-6 * 2147483648.0 / 180.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const TrackPoint& a = pts[i];
    const TrackPoint& b = r.points[i];
    EXPECT_EQ(b.time, a.time) << i;
    EXPECT_LE(std::abs(b.latitude - a.latitude), kMicroDegree / 2 + 1) << i;
    EXPECT_LE(std::abs(b.longitude - a.longitude), kMicroDegree / 2 + 1) << i;
    // Whole feet written, and a negative height truncated toward zero.
    EXPECT_LE(std::abs(b.altitude - a.altitude), 4) << i << ": " << a.altitude << " read as " << b.altitude;
    EXPECT_EQ(b.flags, i == 0 ? kTrackPointStart : 0u) << i;
    // GridTrack fills in pressure altitudes, but the point line has room for one height, so they
    // do not come back.
    EXPECT_EQ(b.pressureAltitude, 0) << i;
  }
}

}  // namespace
}  // namespace kx
