// The CSV track file: field splitting, the header keywords, the reader's
// refusals, the writer's columns and their windowed values, and the round
// trip.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/geodesy.h"
#include "gpx_test_support.h"
#include "track_files/csv_track.h"
#include "track_files/igc_reader.h"
#include "ui/settings.h"

namespace kx {
namespace {

using gpxtest::FixedNow;

// 10:00:00 UTC on 10 August 2007, the time of the first row in most texts below.
constexpr TrackTime kAugust10 = kmltest::kAugust10;

// Writes with a fixed clock, so the result can't depend on when the test runs. Without a second
// argument only the five basic columns are written.
std::string Written(const std::vector<TrackPoint>& points, const CsvColumns& columns = {}) {
  TrackWriteContext c;
  c.now = FixedNow();
  c.csv = columns;
  return WriteCsvTrack(points, c);
}

// Reads with the same fixed clock; refusals come back in the result's error and caption.
TrackFileRead Read(const std::string& text) {
  TrackReadContext c;
  c.now = FixedNow();
  return ReadCsvTrack(text, c);
}

// Splits into lines and drops the CR, so rows compare without line ends. A line break at the very
// end adds no empty row; tests that care about the line ends look at the raw text.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

// The field at index of every data row.
std::vector<std::string> Column(const std::string& text, std::size_t index) {
  std::vector<std::string> values;
  const auto rows = Rows(text);
  // Row 0 is the header. A row with too few fields makes at() throw, so a missing column can't
  // pass unnoticed.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::vector<std::string> f;
    SplitCsvFields(rows[r], ',', f);
    values.push_back(f.at(index));
  }
  return values;
}

// Points 1 s apart, each step metres north (along a meridian at 46.5 N)
// and climbing climb metres of GPS height.
std::vector<TrackPoint> NorthLine(int n, double metres, double climb = 0, int seconds = 1) {
  // Length of a degree of latitude at 46.5 N on WGS84.
  const double degreePerMetre = 1.0 / 111160.5;
  // Heights start at 1200 m and are kept in decimetres: a climb of 2 gives 12000, 12020, 12040.
  // The rounding to whole decimetres applies to each point, so errors don't add up along the line.
  std::vector<TrackPoint> points;
  for (int i = 0; i < n; ++i) {
    TrackPoint p;
    p.time = kAugust10 + static_cast<TrackTime>(i * seconds);
    p.latitude = kmltest::DegToSemi(46.5 + i * metres * degreePerMetre);
    p.longitude = kmltest::DegToSemi(8.0);
    p.altitude = static_cast<std::int32_t>(std::lround(12000 + i * climb * 10));
    points.push_back(p);
  }
  return points;
}

// The return value is the number of fields, or -1 for a quote that opens inside a field or never
// closes. A blank line has no fields, but a separator always makes one more: "a," gives two. Text
// between a closing quote and the next separator is dropped.
TEST(CsvFields, SplitRules) {
  const struct {
    const char* line;
    char separator;
    int count;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,c", ',', 3, {"a", "b", "c"}},
      {"  a  ,   b  ", ',', 2, {"a ", " b"}},
      {"", ',', 0, {}},
      {" \t ", ',', 0, {}},
      {"a,,b", ',', 3, {"a", "", "b"}},
      {"a,", ',', 2, {"a", ""}},
      {",", ',', 2, {"", ""}},
      {"\"x,y\",z", ',', 2, {"x,y", "z"}},
      {"\"x\" junk,z", ',', 2, {"x", "z"}},
      {"a, \"q\"", ',', 2, {"a", "q"}},
      {"\"\",z", ',', 2, {"", "z"}},
      {"a;b,c", ';', 2, {"a", "b,c"}},
      {"a\"b,c", ',', -1, {}},
      {"a,\"bc", ',', -1, {}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,\"22", ',', 20, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(SplitCsvFields(c.line, c.separator, fields), c.count) << c.line;
    // Splitting stops at 20 fields, so the open quote in the 22nd is never reached. The contents
    // are compared only below that limit, and not for a refused line, where the table lists no
    // fields.
    if (c.count >= 0 && c.count < 20) {
      EXPECT_EQ(fields, c.fields) << c.line;
    }
  }
}

// GPS heights come back in decimetres, pressure heights in whole metres, and both are cut, not
// rounded: 1234,56 becomes 12345 and 99.9 becomes 99. A time with an offset is turned into UTC, so
// 12:00 at +02:00 equals 10:00Z.
TEST(CsvTrackReader, HeaderKeywordsFindTheColumns) {
  const struct {
    std::string text;
    std::int32_t altitude;  // of the one point, decimetres
    std::int32_t pressure;
    bool hasPressure;
  } cases[] = {
      {"Date/time,Latitude,Longitude,H-GPS,H-Baro\n2007-08-10T10:00:00Z,46.5,8.25,1234,1200\n", 12340, 1200, true},
      // ';' when ',' finds no columns, and then decimal commas.
      {"Date;Latitude;Longitude;Altitude\n2007-08-10T10:00:00;46,5;8,25;1234,56\n", 12345, 0, false},
      // The only height column is the GPS height, whatever it is called.
      {"time,latitude,longitude,Pressure height\n2007-08-10T10:00:00,46.5,8.25,-3.7\n", -37, 0, false},
      // Columns in any order, among others; quotes around fields.
      {"\"Name\",\"H-Baro\",\"Longitude\",\"Latitude\",\"Time\"\r\n\"x\",\"99.9\",\"8.25\",\"46.5\","
       "\"2007-08-10T12:00:00+02:00\"\r\n",
       0, 99, true},
      // No height column at all.
      {"Time,Latitude,Longitude\n2007-08-10T10:00:00Z,46.5,8.25\n", 0, 0, false},
  };
  for (const auto& c : cases) {
    const TrackFileRead r = Read(c.text);
    ASSERT_EQ(r.points.size(), 1u) << c.text << ": " << r.error;
    const TrackPoint& p = r.points[0];
    EXPECT_EQ(p.time, kAugust10) << c.text;
    // The expected value goes through the same conversion from radians, which allows an exact
    // comparison.
    EXPECT_EQ(p.latitude, RadiansToSemicircles({46.5 * kDegToRad, 0}).lat) << c.text;
    EXPECT_EQ(p.longitude, RadiansToSemicircles({0, 8.25 * kDegToRad}).lon) << c.text;
    EXPECT_EQ(p.altitude, c.altitude) << c.text;
    EXPECT_EQ(p.pressureAltitude, c.pressure) << c.text;
    // The first point must be marked as the start of a track.
    EXPECT_EQ(p.flags, kTrackPointStart) << c.text;
    EXPECT_EQ(r.hasPressureAltitude, c.hasPressure) << c.text;
    EXPECT_FALSE(r.timesAreUtc) << c.text;
    EXPECT_FALSE(r.signatureOk) << c.text;
  }
}

TEST(CsvTrackReader, RefusesWithTheMessageAndLineOfTheFirstFault) {
  const std::string header = "Time,Latitude,Longitude,H-GPS,H-Baro\n";
  const std::string good = "2007-08-10T10:00:00Z,46.5,8.25,1234,1200\n";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"Time;Lat;Lon\n2007-08-10T10:00:00;46;8\n", "Could not determine items from header"},
      {"Latitude,Longitude,Altitude\n46,8,1\n", "Could not determine items from header"},
      {"Time and latitude,Longitude\n", "Could not determine items from header"},  // one field, two columns
      {"Time,Latitude,Longitude,Altitude", "Could not determine items from header"},  // no whole line
      {"\"Time,Latitude,Longitude\n", "Could not determine items from header"},
      {"", "Could not determine items from header"},
      {header + good + "2007-08-10T10:00:01Z,\"46.5,8.25,1234,1200\n", "Error parsing line 3"},
      {header + good + "2007-08-10T10:00:01Z,46.5,8.25,1234\n", "Error parsing line 3"},
      {header + "10:00:00,46.5,8.25,1234,1200\n", "Error decoding time on line 2"},
      {header + "2007-08-10T10:00:00Z,N46.5,8.25,1234,1200\n", "Error decoding latitude on line 2"},
      {header + "2007-08-10T10:00:00Z,90,8.25,1234,1200\n", "Latitude out of range on line 2"},
      {header + "2007-08-10T10:00:00Z,-90.0,8.25,1234,1200\n", "Latitude out of range on line 2"},
      {header + "2007-08-10T10:00:00Z,46.5,,1234,1200\n", "Error decoding longitude on line 2"},
      {header + "2007-08-10T10:00:00Z,46.5,180,1234,1200\n", "Longitude out of range on line 2"},
      {header + "2007-08-10T10:00:00Z,46.5,8.25,12 34,1200\n", "Bad GPS height data on line 2"},
      {header + "2007-08-10T10:00:00Z,46.5,8.25,1234,high\n", "Bad pressure height data on line 2"},
  };
  for (const auto& c : cases) {
    const TrackFileRead r = Read(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.caption, "Read CSV track log file") << c.text;
    EXPECT_TRUE(r.points.empty()) << c.text;
  }
}

// Positions just inside the limits are accepted, and empty lines or lines of blanks are skipped
// without a fault. Only lines that end in LF are read.
TEST(CsvTrackReader, LimitsBlankLinesAndTheLastLine) {
  const std::string text =
      "Time,Latitude,Longitude,H-GPS\r\n"
      "2007-08-10T10:00:00Z,89.999999,179.999999,1\r\n"
      "\r\n"
      "   \r\n"
      "2007-08-10T10:00:01Z,-89.999999,-179.999999,2\r\n"
      "2007-08-10T10:00:02Z,0,0,3";  // no LF: not read
  const TrackFileRead r = Read(text);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[1].altitude, 20);
  // The blank lines in between don't start a new track.
  EXPECT_EQ(r.points[1].flags, 0u);
  EXPECT_EQ(r.points[1].latitude, RadiansToSemicircles({-89.999999 * kDegToRad, 0}).lat);
  // A header alone is no error: no points.
  const TrackFileRead none = Read("Time,Latitude,Longitude\n");
  EXPECT_TRUE(none.error.empty());
  EXPECT_TRUE(none.points.empty());
}

// Heights are rounded to whole metres with halves away from zero: -37 dm gives -4 and 15 dm gives
// 2. Pressure heights are written as they are.
TEST(CsvTrackWriter, LinesAndEveryColumn) {
  std::vector<TrackPoint> points = NorthLine(3, 100, 2, 3600);
  points[0].altitude = -37;
  points[1].altitude = 15;
  points[1].pressureAltitude = -12;
  EXPECT_EQ(Rows(Written(points)),
            (std::vector<std::string>{"Date/time,Latitude,Longitude,H-GPS,H-Baro",
                                      "2007-08-10T10:00:00Z,46.500000,8.000000,-4,0",
                                      "2007-08-10T11:00:00Z,46.500900,8.000000,2,-12",
                                      "2007-08-10T12:00:00Z,46.501799,8.000000,1204,0"}));
  // Rows() hides the line ends, so the CR LF after the last row is checked on the raw text.
  EXPECT_EQ(Written(points).substr(Written(points).size() - 4), ",0\r\n");
  CsvColumns all;
  all.absTime = all.relTime = all.relDist = all.accDist = true;
  all.bearingSeconds = 60;
  all.speedSeconds = 60;
  all.varioSeconds = 60;
  // The second point's pressure height of -12 makes the climb use pressure heights: 12 m in the
  // last hour is 0.2 m in 60 s, written 0.0. The GPS heights would give 0.3 in the last row.
  const auto rows = Rows(Written(points, all));
  EXPECT_EQ(rows[0], "Date/time,Latitude,Longitude,H-GPS,H-Baro,AbsTime,RelTime,RelDist,AccDist,Bearing,Speed,Vario");
  EXPECT_EQ(rows[1], "2007-08-10T10:00:00Z,46.500000,8.000000,-4,0,10/8/2007  10:00:00,0:00:00,0.000,0.000,0,0.0,0.0");
  // Over an hour, the last 60 s hold 1/60 of the last 100 m, north.
  EXPECT_EQ(rows[3],
            "2007-08-10T12:00:00Z,46.501799,8.000000,1204,0,10/8/2007  12:00:00,2:00:00,0.200,0.200,0,0.1,0.0");
  EXPECT_EQ(rows.size(), 4u);
}

// The distance is divided by the whole window even while the track is shorter: at 5 m/s and 10 s,
// the second point has 5 m / 10 s = 0.5 m/s, written 1.8 km/h, and the tenth step reaches 18.0.
// Index 5 is the first column after the five basic ones.
TEST(CsvTrackWriter, SpeedOverTheLastSecondsReachesItsValueOnceTheWindowIsFull) {
  CsvColumns c;
  c.speedSeconds = 10;
  const auto speeds = Column(Written(NorthLine(15, 5), c), 5);
  const std::vector<std::string> expected = {"0.0", "1.8", "3.6", "5.4", "7.2", "9.0", "10.8", "12.6",
                                             "14.4", "16.2", "18.0", "18.0", "18.0", "18.0", "18.0"};
  EXPECT_EQ(speeds, expected);
}

TEST(CsvTrackWriter, WindowsSkipEqualTimesAndTakePartOfTheLastPair) {
  // Times 0, 10, 10, 12: a window of 5 s at the last point takes the 2 s of
  // the last pair, skips the pair with equal times and 3/10 of the first.
  std::vector<TrackPoint> points = NorthLine(4, 100);
  points[1].time = points[0].time + 10;
  points[2].time = points[1].time;
  points[3].time = points[1].time + 2;
  auto d = [&](int a, int b) { return EllipsoidDistanceOrZero(PointRadians(points[a]), PointRadians(points[b])); };
  // With steps of about 100 m this is roughly (100 + 30) m in 5 s, or 93.6 km/h; the factor 3.6
  // turns m/s into km/h.
  EXPECT_NEAR(CsvSpeedAt(points, 3, 5), (d(2, 3) + 0.3 * d(0, 1)) * 3.6 / 5, 1e-9);
  // Heights 1200, 1210, 1220, 1230 m: 5 s back lies 3/10 of the way from
  // the second point back to the first.
  EXPECT_NEAR(CsvVarioAt(points, 3, 5), 0.0, 1e-12);
  for (std::size_t i = 0; i < points.size(); ++i) points[i].altitude = static_cast<std::int32_t>(12000 + 100 * i);
  // The height 5 s back is 1210 - 3 = 1207 m, so the climb is 23 m in 5 s, or 4.6 m/s.
  EXPECT_NEAR(CsvVarioAt(points, 3, 5), (1230.0 - (1210.0 - 0.3 * 10.0)) / 5, 1e-9);
  // Any pressure height makes the pressure heights the climb's heights.
  points[0].pressureAltitude = 100;
  // A single pressure height that isn't 0 is enough, and the other points then count with 0: the
  // height 5 s back is 30 m, which gives -6 m/s although the GPS heights rise.
  EXPECT_NEAR(CsvVarioAt(points, 3, 5), (0.0 - 0.3 * 100.0) / 5, 1e-9);
}

// The window of 20 s covers both steps. The second scale divides the circle into 400, so 90
// degrees are 100 units. In the last row the two steps together are under 6 m, too short for a
// direction, and the result is 0.
TEST(CsvTrackWriter, BearingsInDegreesAndFourHundredUnits) {
  const struct {
    double dNorth, dEast;  // metres per step
    int degrees, units400;
  } cases[] = {
      {100, 0, 0, 0}, {0, 100, 90, 100}, {-100, 0, 180, 200}, {0, -100, 270, 300},
      {100, 100, 45, 50}, {100, -100, 315, 350}, {-100, -100, 225, 250},
      {2, 2, 0, 0},  // under 10 m: no bearing
  };
  for (const auto& c : cases) {
    std::vector<TrackPoint> points;
    for (int i = 0; i < 3; ++i) {
      TrackPoint p;
      p.time = kAugust10 + static_cast<TrackTime>(10 * i);
      p.latitude = kmltest::DegToSemi(46.5 + i * c.dNorth / 111160.5);
      // 76650 m is roughly a degree of longitude at this latitude; the tolerance of 1 below takes
      // up the difference.
      p.longitude = kmltest::DegToSemi(8.0 + i * c.dEast / 76650.0);
      points.push_back(p);
    }
    EXPECT_NEAR(CsvBearingAt(points, 2, 20, false), c.degrees, 1) << c.dNorth << "," << c.dEast;
    EXPECT_NEAR(CsvBearingAt(points, 2, 20, true), c.units400, 1) << c.dNorth << "," << c.dEast;
    // The first point has no earlier one to take a direction from.
    EXPECT_EQ(CsvBearingAt(points, 0, 20, false), 0);
  }
}

TEST(CsvTrack, RoundTripKeepsTimesPositionsAndHeights) {
  std::vector<TrackPoint> points = testing::GridTrack(500, kAugust10);
  points[1].altitude = -37;  // -3.7 m: written -4, read -40 dm
  points[2].altitude = 15;
  points[2].longitude = kmltest::DegToSemi(-179.999999);
  CsvColumns all;
  all.absTime = all.relTime = all.relDist = all.accDist = true;
  all.bearingSeconds = all.speedSeconds = all.varioSeconds = 30;
  // The second pass adds headings such as AbsTime and RelTime, which the reader must not take for
  // the time column.
  for (const CsvColumns& columns : {CsvColumns{}, all}) {
    const std::string text = Written(points, columns);
    const TrackFileRead r = Read(text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.points.size(), points.size());
    // Holds even without any extra column, because the H-Baro column is part of the basic five.
    EXPECT_TRUE(r.hasPressureAltitude);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& a = points[i];
      const TrackPoint& b = r.points[i];
      EXPECT_EQ(b.time, a.time) << i;
      // Six decimals round by up to 0.5e-6 degree, about 6 units; 12 units are about a millionth
      // of a degree. The subtraction is done in 64 bits because two far longitudes can differ by
      // more than 32 bits hold.
      EXPECT_LE(std::abs(static_cast<std::int64_t>(b.latitude) - a.latitude), 12) << i;
      EXPECT_LE(std::abs(static_cast<std::int64_t>(b.longitude) - a.longitude), 12) << i;
      // Only whole metres survive the file, so the height is compared after the same rounding: 15
      // dm comes back as 20.
      EXPECT_EQ(b.altitude, DecimetresToMetres(a.altitude) * 10) << i;
      EXPECT_EQ(b.pressureAltitude, a.pressureAltitude) << i;
    }
  }
}

TEST(CsvTrackWriter, NumbersIgnoreTheProcessLocale) {
  CsvColumns all;
  all.relDist = all.accDist = true;
  all.speedSeconds = all.varioSeconds = 3;
  const std::vector<TrackPoint> points = NorthLine(5, 7.5, 0.35);
  // Written before the locale changes, as the reference. The locale stays in force to the end of
  // the test, so the reading below also runs under the decimal comma.
  const std::string plain = Written(points, all);
  gpxtest::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(Written(points, all), plain);
  EXPECT_EQ(Read(plain).points.size(), points.size());
}

// For bearing, speed and climb the setting is the length of the window in seconds, and 0 leaves
// the value off; the unset speed must therefore stay 0.
TEST(CsvTrack, ColumnsFollowTheSettings) {
  Settings s;
  s.CsvAbsTime = 1;
  s.CsvAccDist = 1;
  s.CsvBearing = 12;
  s.Csv400deg = 1;
  s.CsvVario = 7;
  const CsvColumns c = CsvColumnsOf(s);
  EXPECT_TRUE(c.absTime);
  EXPECT_FALSE(c.relTime);
  EXPECT_FALSE(c.relDist);
  EXPECT_TRUE(c.accDist);
  EXPECT_EQ(c.bearingSeconds, 12);
  EXPECT_TRUE(c.bearing400);
  EXPECT_EQ(c.speedSeconds, 0);
  EXPECT_EQ(c.varioSeconds, 7);
}

// Golden cases: the stem names the columns the case writes.
CsvColumns GoldenColumns(const std::string& stem) {
  CsvColumns c;
  // A prefix test: both "columns" and "columns400" get every column, and only the latter the 400
  // scale. Any other stem keeps the basic columns. The three windows differ, so mixing them up
  // would change the golden file.
  if (stem.rfind("columns", 0) == 0) {
    c.absTime = c.relTime = c.relDist = c.accDist = true;
    c.bearingSeconds = 6;
    c.speedSeconds = 4;
    c.varioSeconds = 5;
    c.bearing400 = stem == "columns400";
  }
  return c;
}

TEST(CsvTrack, GoldenFiles) {
  const auto inputs = gpxtest::GoldenInputs("csv/columns", ".igc");
  // Without this check an empty or missing folder would let the loop run zero times and the test
  // pass.
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    const auto igc = ReadWholeFile(input.string());
    ASSERT_TRUE(igc.has_value()) << input;
    const IgcParse parse = ParseIgcText(*igc);
    ASSERT_FALSE(parse.points.empty()) << input << ": " << parse.error;
    // replace_extension changes the path in place, so it works on a copy; the stem of the input
    // still selects the columns.
    auto golden = input;
    gpxtest::ExpectGolden(golden.replace_extension(".csv"),
                          Written(parse.points, GoldenColumns(input.stem().string())));
  }
}

}  // namespace
}  // namespace kx
