// The GPX track file: what the writer gives, what the reader takes and
// refuses, the segment choice, and the round trip through both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gpx_test_support.h"
#include "track_files/gpx_track.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_writer.h"
#include "track_files/xml_text.h"

namespace kx {
namespace {

using gpxtest::FixedNow;
using gpxtest::Lines;

// Points are built in memory, written to GPX text, and either compared with expected text or read
// back and checked field by field; hand-made XML covers what the writer would not produce. Written
// and Read wrap the two library calls and give both the same fixed moment, so output can be
// compared byte for byte. Written also passes its text to xmllint, while tests that call the
// writer directly do so without that check. The last test starts from IGC flights on disk and
// compares with the golden files beside them.
TrackWriteContext WriteContext() {
  TrackWriteContext c;
  c.now = FixedNow();
  return c;
}

// xmllint must find every file the writer gives well-formed.
void ExpectWellFormed(const std::string& text) {
  // On a machine without xmllint this check passes quietly, so the comparisons in the tests still
  // run there.
  if (!kmltest::HaveTool("xmllint")) return;
  const std::string problems = gpxtest::XmllintProblems(text);
  // A failing text may hold thousands of points, so the message shows its first 2000 bytes at
  // most.
  EXPECT_TRUE(problems.empty()) << problems << "\n" << text.substr(0, 2000);
}

// An empty header is the default, which makes the writer leave out the extensions element. A
// failed xmllint check is recorded but the text is still returned, so the caller's own comparisons
// report as well.
std::string Written(const std::vector<TrackPoint>& points, const TrackHeaderValues& header = {}) {
  TrackWriteContext c = WriteContext();
  c.header = header;
  std::string text = WriteGpxTrack(points, c);
  ExpectWellFormed(text);
  return text;
}

// With no chooser given, the reader gets an empty function and, when a file has several segments,
// takes the first and says so in the note. Tests of the choice pass their own function, which
// receives one line per offered segment and returns an index.
TrackFileRead Read(const std::string& text, std::function<int(const std::vector<std::string>&)> choose = {}) {
  TrackReadContext c;
  c.chooseTrack = std::move(choose);
  c.now = FixedNow();
  return ReadGpxTrack(text, c);
}

// Positions are given in degrees and stored in semicircles; the altitude is already in decimetres,
// so 12345 appears in the file as 1234.5 metres. The fields not set here keep their defaults.
TrackPoint Point(TrackTime t, double latDeg, double lonDeg, std::int32_t altitudeDm) {
  TrackPoint p;
  p.time = t;
  p.latitude = kmltest::DegToSemi(latDeg);
  p.longitude = kmltest::DegToSemi(lonDeg);
  p.altitude = altitudeDm;
  return p;
}

// kAugust10 itself stands for 10:00:00 of that day, hence the two hours added here.
constexpr TrackTime kNoon = kmltest::kAugust10 + 2 * 3600;  // 2007-08-10 12:00:00

// A GPX text with one trk per entry of segments, each holding its trkpt
// elements as given.
std::string GpxWith(std::initializer_list<std::initializer_list<const char*>> segments) {
  // One trk encloses everything and each entry becomes a trkseg inside it, so an empty entry gives
  // an empty trkseg. Tests that need several trk elements build their text by hand. Lines end in a
  // bare newline here, unlike the writer's carriage return and newline.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<trk>\n";
  for (const auto& seg : segments) {
    s += "<trkseg>\n";
    for (const char* p : seg) s += std::string(p) + "\n";
    s += "</trkseg>\n";
  }
  return s + "</trk>\n</gpx>\n";
}

// The whole text is spelled out, so a change in indentation, attribute order or line ends fails
// here.
TEST(GpxTrackWriter, OnePointGivesTheWholeFileWithBoundsAtThatPoint) {
  const std::string text = Written({Point(kNoon, 46.5, -8.25, 12345)});
  // The version is put together from its hundredths so that a new release does not break the test.
  // The extra zero matters for a small remainder: 305 must read 3.05, and without it would read
  // 3.5.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"\r\n"
      "     creator=\"Kestrix " + std::to_string(KestrixVersionHundredths() / 100) + "." +
      (KestrixVersionHundredths() % 100 < 10 ? "0" : "") + std::to_string(KestrixVersionHundredths() % 100) +
      "\"\r\n"
      "     version=\"1.1\"\r\n"
      "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
      "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\r\n"
      "  <metadata>\r\n"
      "    <link href=\"https://kestrix.example/\">\r\n"
      "      <text>Kestrix</text>\r\n"
      "    </link>\r\n"
      "    <time>2024-03-09T14:05:07Z</time>\r\n"
      "    <bounds minlat=\"46.500000\" minlon=\"-8.250000\" maxlat=\"46.500000\" maxlon=\"-8.250000\"/>\r\n"
      "  </metadata>\r\n";
  // With a single point each minimum equals its maximum. Positions carry six decimals and heights
  // one, whatever zeros that leaves at the end.
  EXPECT_EQ(text, head + Lines({"  <trk>", "    <name>Track 001</name>", "    <trkseg>",
                                "      <trkpt lat=\"46.500000\" lon=\"-8.250000\">", "        <ele>1234.5</ele>",
                                "        <time>2007-08-10T12:00:00Z</time>", "      </trkpt>", "    </trkseg>",
                                "  </trk>", "</gpx>"}));
}

// The first and last points supply none of the four extremes, so bounds taken from the ends of the
// track would fail. The second point gives the smallest latitude and largest longitude, the third
// the other two.
TEST(GpxTrackWriter, BoundsTakeEachExtremeFromAnyPoint) {
  // The smallest latitude and the largest longitude come from different
  // points than the largest latitude and the smallest longitude.
  const std::string text = Written({Point(kNoon, 10, 20, 0), Point(kNoon + 1, -5, 30, 0),
                                    Point(kNoon + 2, 15, -40, 0), Point(kNoon + 3, 0, 0, 0)});
  EXPECT_NE(text.find("<bounds minlat=\"-5.000000\" minlon=\"-40.000000\" maxlat=\"15.000000\" maxlon=\"30.000000\"/>"),
            std::string::npos);
}

TEST(GpxTrackWriter, SegmentMarksStayInOneSegmentAndReadBackAsOneTrack) {
  std::vector<TrackPoint> points = testing::GridTrack(30, kNoon);
  // Start flags in the middle of a track could tempt the writer to open a new trkseg at points 10
  // and 20; it must not, or the reader would later have to ask which part is wanted.
  points[10].flags = points[20].flags = kTrackPointStart;
  const std::string text = Written(points);
  std::size_t segments = 0;
  // Searching on from at + 1 steps past the match just counted; from at itself the loop would find
  // the same one for ever.
  for (auto at = text.find("<trkseg>"); at != std::string::npos; at = text.find("<trkseg>", at + 1)) ++segments;
  EXPECT_EQ(segments, 1u);
  bool asked = false;
  // The comma expression records the call and then returns index 0. With one segment there is
  // nothing to choose, so the flag must stay false and the note empty.
  const TrackFileRead r = Read(text, [&](const std::vector<std::string>&) { return asked = true, 0; });
  EXPECT_FALSE(asked);
  EXPECT_EQ(r.points.size(), 30u);
  EXPECT_TRUE(r.note.empty());
}

// The expected text comes from snprintf in the process locale, so this test relies on a decimal
// point being in force. The test that switches the locale sets it back to "C" when it ends.
TEST(GpxTrackWriter, PositionsAreWhatPrintfMakesOfTheDegrees) {
  // The writer takes a shortcut through integers; it must give printf's
  // digits for every angle, small negative ones and the extremes included.
  std::vector<TrackPoint> points;
  // A fixed seed and wrapping unsigned arithmetic give the same 5000 angles on every run, so a
  // failure can be repeated.
  std::uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    TrackPoint p;
    // Half of the 32-bit range keeps the latitude within 90 degrees either way, while the
    // longitude below may use the full range of 180.
    p.latitude = static_cast<std::int32_t>(x) / 2;
    p.longitude = static_cast<std::int32_t>(x * 2654435761u);
    points.push_back(p);
  }
  // One semicircle is about 0.0000000838 degrees. So 5 of them are 0.00000042 and print as
  // 0.000000, while 6 are 0.000000503 and print as 0.000001. The negative twin of 5 prints as
  // -0.000000, and the writer must keep that sign. The large values reach the poles and the 180
  // degree meridian.
  for (const std::int32_t s : {0, 1, -1, 5, -5, 6, -6, 12, -12, INT32_MIN, INT32_MAX, 1 << 30, -(1 << 30)}) {
    TrackPoint p;
    p.latitude = s / 2;
    p.longitude = s;
    points.push_back(p);
  }
  // Angles whose millionths lie within a hair of a half, where the integer
  // shortcut must hand over to the exact conversion.
  for (const std::int32_t s : {-2146873530, -1945512280, -289406976, -188743680, -88080384, 12582912, 113246208,
                               213909504, 314607458, 515934050}) {
    // For example, 12582912 semicircles are 1.0546875 degrees, midway between 1.054687 and
    // 1.054688. Which one is right depends on the double that printf is given.
    TrackPoint p;
    // Values beyond 2^30 would be more than 90 degrees and no latitude, so they are tried as
    // longitudes only.
    p.latitude = s > -(1 << 30) && s < (1 << 30) ? s : 0;
    p.longitude = s;
    points.push_back(p);
  }
  const std::string text = WriteGpxTrack(points, WriteContext());
  std::size_t at = 0;
  for (const TrackPoint& p : points) {
    char expected[80];
    std::snprintf(expected, sizeof expected, "<trkpt lat=\"%.6f\" lon=\"%.6f\">",
                  p.latitude * kSemicircleToRadian * kRadToDeg, p.longitude * kSemicircleToRadian * kRadToDeg);
    at = text.find("<trkpt ", at);
    ASSERT_NE(at, std::string::npos);
    // Comparing just as many characters as were expected ties the check to this one tag. Stopping
    // at the first mismatch avoids thousands of follow-up failures.
    ASSERT_EQ(text.substr(at, std::strlen(expected)), expected) << p.latitude << " " << p.longitude;
    // Moving one character on makes the next search find the next point, so the points are checked
    // in order.
    ++at;
  }
}

// A kept date that is not renewed in time would show as a right clock time on a wrong day, so the
// times jump forwards and backwards between days instead of rising steadily.
TEST(GpxTrackWriter, TimesAndHeightsOfEveryPointAreTheSingleValueTexts) {
  // The writer keeps the date of the day it is in; crossing midnight, a
  // month, a leap day, a year and the end of the time range must each show.
  struct Case {
    TrackTime time;
    std::int32_t altitudeDm;
  };
  // From noon, 43199 seconds lead to 23:59:59 and 43200 to midnight of the next day; 22 days lead
  // into the next month. The heights cover the sign of values under a metre, where -1 must print
  // as -0.1, and both ends of the 32-bit range, where INT32_MIN prints as -214748364.8.
  const Case cases[] = {
      {kNoon, 0},           {kNoon + 43199, -1},        {kNoon + 43200, -5},       {kNoon + 43201, -10},
      {kNoon + 86400, 9},   {kNoon + 86400 * 22, 10},   {kNoon - 86400, -12345},   {kNoon, 99999},
      {0, 1},               {86399, INT32_MIN},         {86400, INT32_MAX},        {UINT32_MAX - 31449600u, 7},
      {UINT32_MAX, -7},     {UINT32_MAX - 31449601u, 1}, {UINT32_MAX - 86400, 0},  {kNoon + 86400 * 365, 3},
  };
  // 2008 was a leap year: its 29 February and the day after.
  const TrackTime leapDay = kNoon + 86400 * 203;
  std::vector<TrackPoint> points;
  for (const Case& c : cases) {
    TrackPoint p;
    p.time = c.time;
    p.altitude = c.altitudeDm;
    points.push_back(p);
  }
  for (const TrackTime t : {leapDay, leapDay + 86400}) {
    TrackPoint p;
    p.time = t;
    points.push_back(p);
  }
  // This guards the day count above: were it off by one, the loop below would still pass but no
  // longer touch the leap day.
  EXPECT_EQ(GpxTimeText(leapDay, true).substr(0, 10), "2008-02-29");
  const std::string text = WriteGpxTrack(points, WriteContext());
  // Starting at the segment leaves out the time element of the metadata.
  std::size_t at = text.find("<trkseg>");
  for (const TrackPoint& p : points) {
    char ele[40];
    std::snprintf(ele, sizeof ele, "<ele>%.1f</ele>", p.altitude / 10.0);
    // No step past the last match is needed, because the searches alternate between ele and time:
    // from a time tag the next ele belongs to the next point.
    at = text.find("<ele>", at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, std::strlen(ele)), ele) << p.altitude;
    // GpxTimeText converts each time on its own and serves as the reference for the writer's
    // shortcut.
    const std::string time = "<time>" + GpxTimeText(p.time, true) + "</time>";
    at = text.find("<time>", at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, time.size()), time) << p.time;
  }
}

TEST(GpxTrack, RoundTripKeepsTimesPositionsAndGpsHeights) {
  std::vector<TrackPoint> points = testing::GridTrack(400, kNoon);
  // A negative height with a fraction, written as -3.7, shows that sign and tenth both survive.
  points[3].altitude = -37;
  points[4].longitude = INT32_MIN;  // 180 degrees west
  points[5].latitude = 1 << 30;      // the north pole
  const TrackFileRead r = Read(Written(points));
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.points.size(), points.size());
  // The times end in Z in the file, yet this flag stays false for GPX; so do the ones for pressure
  // altitude and signature.
  EXPECT_FALSE(r.timesAreUtc);
  EXPECT_FALSE(r.hasPressureAltitude);
  EXPECT_FALSE(r.signatureOk);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TrackPoint& a = points[i];
    const TrackPoint& b = r.points[i];
    EXPECT_EQ(b.time, a.time) << i;
    // Six decimals of a degree are within 12 semicircles.
    EXPECT_LE(std::abs(static_cast<std::int64_t>(b.latitude) - a.latitude), 12) << i;
    // The difference is taken in 64 bits because point 4 lies at INT32_MIN. Were it read back near
    // INT32_MAX, a 32-bit difference could overflow instead of showing the error. A millionth of a
    // degree is about 11.93 semicircles.
    EXPECT_LE(std::abs(static_cast<std::int64_t>(b.longitude) - a.longitude), 12) << i;
    EXPECT_EQ(b.altitude, a.altitude) << i;
    // A trkpt carries a single ele, which holds the GPS height, so the pressure altitude comes
    // back as zero.
    EXPECT_EQ(b.pressureAltitude, 0) << i;
    // The reader marks the first point of the track it returns as a start, whatever flags were
    // written.
    EXPECT_EQ(b.flags, i == 0 ? kTrackPointStart : 0u) << i;
  }
}

// Values may arrive as Windows-1252 or as UTF-8, and the file must hold UTF-8 either way. The
// pilot also has all five characters that XML escapes.
TEST(GpxTrack, HeaderValuesAreEscapedAndComeBack) {
  TrackHeaderValues h;
  h.pilot = "Jos\xE9 <\"Bird\"> & 'Co'";  // Windows-1252 e-acute
  h.gliderType = "Ozone\x80 Zeno";         // Windows-1252 euro sign
  h.competitionId = "X&Y";
  // This one is valid UTF-8 already and must not be converted a second time. The control character
  // cannot stand in XML; it and the blank left at the end are gone after reading.
  h.site = "Col \xC3\xA9 \x01";
  const std::string text = Written(testing::GridTrack(3, kNoon), h);
  EXPECT_NE(text.find("<kestrix:pilot>Jos\xC3\xA9 &lt;&quot;Bird&quot;&gt; &amp; &apos;Co&apos;</kestrix:pilot>"),
            std::string::npos)
      << text;
  const TrackFileRead r = Read(text);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.header.pilot, "Jos\xC3\xA9 <\"Bird\"> & 'Co'");
  EXPECT_EQ(r.header.gliderType, "Ozone\xE2\x82\xAC Zeno");
  EXPECT_EQ(r.header.competitionId, "X&Y");
  EXPECT_EQ(r.header.site, "Col \xC3\xA9");
  // A value that was never set stays empty instead of turning up as a blank or a placeholder.
  EXPECT_TRUE(r.header.gliderId.empty());
  // Another program's Latin-1 byte is a character of its own.
  std::string latin1 = text;
  // Five bytes become four, since the two-byte UTF-8 letter is replaced by the single byte E9. The
  // reader must still turn it into the same letter.
  latin1.replace(latin1.find("Jos\xC3\xA9"), 5, "Jos\xE9");
  EXPECT_EQ(Read(latin1).header.pilot, "Jos\xC3\xA9 <\"Bird\"> & 'Co'");
  // No header values, no extensions: the file stays as plain as it can be.
  EXPECT_EQ(Written(testing::GridTrack(3, kNoon)).find("extensions"), std::string::npos);
}

TEST(GpxTrackWriter, NumbersIgnoreTheProcessLocale) {
  const std::vector<TrackPoint> points = {Point(kNoon, 46.123456, 8.5, 12345)};
  // The reference text has to be made before the switch, since setlocale affects the whole
  // process. The locale object puts "C" back at the end of the test, also when it is skipped.
  const std::string plain = Written(points);
  gpxtest::DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(WriteGpxTrack(points, WriteContext()), plain);
  // Reading is checked under the comma locale too: a conversion that obeyed it would stop at the
  // point in 1234.5 and lose the half metre.
  const TrackFileRead r = Read(plain);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].altitude, 12345);
}

TEST(GpxTrackReader, ThreeSegmentsAskWhichAndKeepTheChosenOnesOrder) {
  // Four segments, but three lines to choose from, because the empty one is not offered. The
  // second runs back by a second, from 11:30:05 to 11:30:04, to show that points are neither
  // sorted nor dropped.
  const std::string text = GpxWith({
      {R"(<trkpt lat="1" lon="1"><time>2007-08-10T10:00:00Z</time></trkpt>)"},
      {R"(<trkpt lat="2" lon="2"><time>2007-08-10T11:30:05Z</time></trkpt>)",
       R"(<trkpt lat="2.5" lon="2"><time>2007-08-10T11:30:04Z</time></trkpt>)",
       R"(<trkpt lat="3" lon="2"><time>2007-08-10T11:31:00Z</time></trkpt>)"},
      {},  // an empty segment is no track
      {R"(<trkpt lat="4" lon="4"><time>2008-01-02T03:04:05Z</time></trkpt>)"},
  });
  std::vector<std::string> offered;
  const TrackFileRead r = Read(text, [&](const std::vector<std::string>& lines) {
    offered = lines;
    // The index counts the offered lines from zero, so 1 means the segment with three points.
    return 1;
  });
  ASSERT_TRUE(r.error.empty()) << r.error;
  // Each line shows the time of the segment's first point, not its earliest: 11:30:05 for the
  // second.
  EXPECT_EQ(offered,
            (std::vector<std::string>{"2007-08-10   10:00:00", "2007-08-10   11:30:05", "2008-01-02   03:04:05"}));
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_EQ(r.points[0].latitude, RadiansToSemicircles({2 * kDegToRad, 0}).lat);
  EXPECT_EQ(r.points[1].latitude, RadiansToSemicircles({2.5 * kDegToRad, 0}).lat);
  EXPECT_EQ(r.points[2].latitude, RadiansToSemicircles({3 * kDegToRad, 0}).lat);
  EXPECT_EQ(r.points[0].flags, kTrackPointStart);
  EXPECT_EQ(r.points[1].flags, 0u);

  // A return of -1 means the user backed out. That is not an error, so the error text stays empty
  // and a flag of its own is set.
  const TrackFileRead cancelled = Read(text, [](const std::vector<std::string>&) { return -1; });
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.error.empty());
  EXPECT_TRUE(cancelled.points.empty());

  // With three segments offered 0 to 2 are valid, so 7 is reported as a failure of the dialog and
  // gives no points.
  const TrackFileRead none = Read(text, [](const std::vector<std::string>&) { return 7; });
  EXPECT_EQ(none.error, "Dialog box error");
  EXPECT_EQ(none.caption, "Select track");
  EXPECT_TRUE(none.points.empty());

  // Nobody to ask: the first, and the status line says so.
  const TrackFileRead first = Read(text);
  // The first segment holds one point, which tells it apart from the second with three.
  ASSERT_EQ(first.points.size(), 1u);
  EXPECT_EQ(first.note, "The first of 3 track segments was read");
}

TEST(GpxTrackReader, SegmentsOfSeveralTracksCountTogetherUpToTheLimit) {
  std::string text = "<?xml version=\"1.0\"?><gpx>";
  // Every segment sits in a trk of its own here, which shows that the count runs over the whole
  // file and does not restart with each track.
  for (int i = 0; i < kGpxMaxSegments; ++i) {
    text += "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2007-08-10T10:00:00Z</time></trkpt></trkseg></trk>";
  }
  int offered = 0;
  // The lambda stores how many lines it was offered and then picks the first.
  const auto count = [&](const std::vector<std::string>& lines) { return offered = static_cast<int>(lines.size()), 0; };
  // The closing tag is added to a temporary copy, leaving text open for the one segment too many
  // below. Exactly the limit must pass; one more must fail.
  EXPECT_TRUE(Read(text + "</gpx>", count).error.empty());
  EXPECT_EQ(offered, kGpxMaxSegments);
  text += "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2007-08-10T10:00:00Z</time></trkpt></trkseg></trk></gpx>";
  const TrackFileRead r = Read(text, count);
  EXPECT_EQ(r.error, "Too many track segments");
  EXPECT_EQ(r.caption, "Parsing track log file");
}

TEST(GpxTrackReader, TimesAfterTheFirstOfTheirDayReadAsAlone) {
  // The reader keeps the start of the last day it read; each time that
  // follows, of that day or not, in the usual form or not, must come out as
  // the same text read on its own.
  const std::vector<std::string> texts = {
      "2018-10-12T09:36:09Z", "2018-10-12T09:36:10Z", "2018-10-12T23:59:60Z", "2018-10-12T00:00:00Z",
      "2018-10-12T09:36:10.5Z", "2018-10-12T09:36:10+02:00", "2018-10-12T09:36:10", "2018-10-13T00:00:01Z",
      "2018-10-12T12:00:00Z", "1989-12-31T00:00:00Z", "1989-12-31T00:00:01Z", "2099-12-31T23:59:59Z",
      "2018-10-12T01:02:03Z", "2018-02-31T10:00:00Z", "2018-02-31T10:00:01Z"};
  std::string gpx = "<?xml version=\"1.0\"?><gpx><trk><trkseg>";
  // All times go into one segment of one file, so what the reader kept from one point is in force
  // for the next.
  for (const std::string& t : texts) gpx += "<trkpt lat=\"1\" lon=\"2\"><time>" + t + "</time></trkpt>";
  gpx += "</trkseg></trk></gpx>";
  const TrackFileRead r = Read(gpx);
  // The loop below indexes both lists, so a differing count has to end the test here.
  ASSERT_EQ(r.points.size(), texts.size()) << r.error;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto alone = ParseIsoTime(texts[i]);
    ASSERT_TRUE(alone) << texts[i];
    EXPECT_EQ(r.points[i].time, alone->time) << texts[i];
  }
  // A time of the kept day that is out of range is refused all the same.
  for (const char* bad : {"2018-10-12T24:00:00Z", "2018-10-12T09:60:00Z", "2018-10-12T09:00:61Z",
                          "2018-10-12T9:00:00Zx", "2018-10-12T09:0a:00Z"}) {
    // The good first point makes its day the kept one, so the bad time after it, on the same day,
    // meets the shortcut. A shortcut that trusted its digits would let 24:00:00 or a second of 61
    // through.
    const std::string first = "<trkpt lat=\"1\" lon=\"2\"><time>2018-10-12T09:36:09Z</time></trkpt>";
    const std::string second = std::string("<trkpt lat=\"1\" lon=\"2\"><time>") + bad + "</time></trkpt>";
    const TrackFileRead refused = Read(GpxWith({{first.c_str(), second.c_str()}}));
    EXPECT_EQ(refused.error, "Bad time data for position 2") << bad;
  }
}

TEST(GpxTrackReader, HeightsTimesAndZones) {
  // Tenths are cut toward zero, not rounded: 12.37 gives 123, -3.71 gives -37 and -0.05 gives 0.
  // Blanks around the number, a plus sign and a decimal comma are accepted. A missing ele counts
  // as height 0, although an empty one is refused in the test of the messages.
  const struct {
    const char* ele;  // nullptr: no ele element
    std::int32_t decimetres;
  } heights[] = {{"12.37", 123}, {"-0.05", 0}, {" 5,5 ", 55}, {"-3.71", -37}, {"+7", 70}, {nullptr, 0}};
  for (const auto& h : heights) {
    std::string p = "<trkpt lat=\"1\" lon=\"2\">";
    if (h.ele) p += std::string("<ele>") + h.ele + "</ele>";
    p += "<time>2007-08-10T10:00:00Z</time></trkpt>";
    const TrackFileRead r = Read(GpxWith({{p.c_str()}}));
    ASSERT_EQ(r.points.size(), 1u) << (h.ele ? h.ele : "none") << ": " << r.error;
    EXPECT_EQ(r.points[0].altitude, h.decimetres) << (h.ele ? h.ele : "none");
  }
  // Offsets are taken off to reach UTC: 12:00 at +02:00 and 09:30 at -00:30 are both 10:00. A time
  // without a zone is read as UTC. Half a second rounds up to the next whole one.
  const struct {
    const char* time;
    TrackTime expected;
  } times[] = {{"2007-08-10T12:00:00+02:00", kmltest::kAugust10},
               {"2007-08-10T10:00:00.5Z", kmltest::kAugust10 + 1},
               {"  2007-08-10T10:00:00  ", kmltest::kAugust10},
               {"2007-08-10T09:30:00-00:30", kmltest::kAugust10}};
  for (const auto& t : times) {
    const std::string p = std::string("<trkpt lat=\"1\" lon=\"2\"><time>") + t.time + "</time></trkpt>";
    const TrackFileRead r = Read(GpxWith({{p.c_str()}}));
    ASSERT_EQ(r.points.size(), 1u) << t.time << ": " << r.error;
    EXPECT_EQ(r.points[0].time, t.expected) << t.time;
    EXPECT_FALSE(r.timesAreUtc);
  }
}

TEST(GpxTrackReader, RefusesWithTheMessageOfTheFirstFault) {
  const std::string good = R"(<trkpt lat="1" lon="2"><time>2007-08-10T10:00:00Z</time></trkpt>)";
  // Missing tags, empty data and unreadable data have separate messages, so the wording shows
  // which check stopped the reader. The position number restarts in each segment: a bad second
  // point in the second segment is position 2, though it is the third in the file.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "No tags found"},
      {"just text", "Unknown BOM before opening tag '<?xml>'"},
      {"x<?xml version=\"1.0\"?><gpx/>", "Unknown BOM before opening tag '<?xml>'"},
      {"<gpx></gpx>", "Missing opening tag '<?xml>'"},
      {"<?xml-stylesheet href=\"a\"?><gpx></gpx>", "Missing opening tag '<?xml>'"},
      {"<?xml version=\"1.0\"?><gpx><trk></gpx>", "Tag <trk> is terminated by </gpx>"},
      {"<?xml version=\"1.0\"?><gpx><trk>", "Nesting level not zero at end-of-file"},
      {"<?xml version=\"1.0\"?><gpx><trk", "End-of-file encountered within a tag"},
      {"<?xml version=\"1.0\"?><gpx/>", "No tracks found"},
      // A route is no track, nor is a trkpt in the wrong place.
      {"<?xml version=\"1.0\"?><gpx><rte><rtept lat=\"1\" lon=\"2\"><time>2007-08-10T10:00:00Z</time></rtept>"
       "</rte><trk>" + good + "</trk></gpx>",
       "No tracks found"},
      {GpxWith({{good.c_str(), R"(<trkpt lat="1" lon="2"><ele>3</ele></trkpt>)"}}), "Missing tag(s) for position 2"},
      {GpxWith({{"<trkpt><time>2007-08-10T10:00:00Z</time></trkpt>"}}), "Missing tag(s) for position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="2"/>)"}}), "Missing tag(s) for position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="2"><time> </time></trkpt>)"}}), "Missing data for position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="2"><time/></trkpt>)"}}), "Missing data for position 1"},
      {GpxWith({{"<trkpt  ><time>2007-08-10T10:00:00Z</time></trkpt>"}}), "Missing data for position 1"},
      {GpxWith({{good.c_str()}, {good.c_str(), R"(<trkpt lat="1" lon="2"><time>10:00</time></trkpt>)"}}),
       "Bad time data for position 2"},
      {GpxWith({{R"(<trkpt lat="1" lon="2"><ele>12m</ele><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Bad height data for position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="2"><ele></ele><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Bad height data for position 1"},
      {GpxWith({{R"(<trkpt lon="2"><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Missing/bad latitude data in position 1"},
      {GpxWith({{R"(<trkpt lat="91" lon="2"><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Missing/bad latitude data in position 1"},
      {GpxWith({{R"(<trkpt lat="1e1" lon="2"><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Missing/bad latitude data in position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="east"><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Missing/bad longitude data in position 1"},
      {GpxWith({{R"(<trkpt lat="1" lon="-180.5"><time>2007-08-10T10:00:00Z</time></trkpt>)"}}),
       "Missing/bad longitude data in position 1"},
  };
  for (const auto& c : cases) {
    const TrackFileRead r = Read(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    // One bad point refuses the whole file; good points before it are not handed out.
    EXPECT_TRUE(r.points.empty()) << c.text;
    if (!r.error.empty()) {
      EXPECT_EQ(r.caption, "Parsing track log file") << c.text;
    }
  }
}

TEST(GpxTrackReader, TakesWhatOtherProgramsWrite) {
  // A byte order mark, a GPX 1.0 root with bounds, a named track, comments,
  // CDATA, namespaced extensions, speeds and milliseconds: all beside the
  // point, none in the way. 180 degrees east is 180 west.
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!-- made elsewhere -->\n"
      "<gpx version=\"1.0\" creator=\"another program\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
      "<time>2019-06-15T12:00:00Z</time>\n"
      "<bounds minlat=\"1\" minlon=\"2\" maxlat=\"3\" maxlon=\"4\"/>\n"
      "<wpt lat=\"5\" lon=\"6\"><name>W</name></wpt>\n"
      "<trk>\n  <name><![CDATA[Flight & <more>]]></name>\n  <number>1</number>\n"
      "<trkseg>\n"
      "<trkpt lat='46.123456789' lon=\"-8.000001\">\n  <ele>1234.567</ele>\n"
      "  <time>2019-06-15T11:57:27.000Z</time>\n  <course>12.5</course>\n  <speed>8.1</speed>\n"
      "  <extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>120</gpxtpx:hr></gpxtpx:TrackPointExtension>"
      "</extensions>\n</trkpt>\n"
      "<trkpt lon=\"180.000000\" lat=\"-46.5\"><time>2019-06-15T11:57:28Z</time></trkpt>\n"
      "</trkseg>\n</trk>\n</gpx>\n";
  const TrackFileRead r = Read(text);
  ASSERT_TRUE(r.error.empty()) << r.error;
  // The waypoint is not counted: only trkpt elements inside a trkseg become points.
  ASSERT_EQ(r.points.size(), 2u);
  // 1234.567 metres are 12345.67 decimetres, cut to 12345.
  EXPECT_EQ(r.points[0].altitude, 12345);
  EXPECT_EQ(r.points[0].latitude, RadiansToSemicircles({46.123456789 * kDegToRad, 0}).lat);
  EXPECT_EQ(r.points[0].longitude, RadiansToSemicircles({0, -8.000001 * kDegToRad}).lon);
  // Plus 180 degrees would be 2^31 semicircles, one more than a 32-bit integer holds, so it wraps
  // to the same meridian seen from the west.
  EXPECT_EQ(r.points[1].longitude, INT32_MIN);
  EXPECT_EQ(TrackTimeToCalendar(r.points[0].time), testing::Cal(2019, 6, 15, 11, 57, 27));
  // The extensions of another program must not be mistaken for pilot or glider values.
  EXPECT_TRUE(r.header.empty());
}

TEST(GpxTrack, GoldenFiles) {
  const auto inputs = gpxtest::GoldenInputs("gpx/track", ".igc");
  // A missing or empty folder gives an empty list, and without this line the test would pass
  // having compared nothing.
  ASSERT_FALSE(inputs.empty()) << "no golden cases in " << gpxtest::DataDir("gpx/track");
  for (const auto& input : inputs) {
    const auto igc = ReadWholeFile(input.string());
    ASSERT_TRUE(igc.has_value()) << input;
    const IgcParse parse = ParseIgcText(*igc);
    ASSERT_FALSE(parse.points.empty()) << input << ": " << parse.error;
    const std::string text = WriteGpxTrack(parse.points, WriteContext());
    ExpectWellFormed(text);
    // replace_extension changes the path in place, so it works on a copy; input is still needed
    // for the messages below.
    auto golden = input;
    gpxtest::ExpectGolden(golden.replace_extension(".gpx"), text);
    // The golden file reads back with the fixes it was written from.
    const TrackFileRead back = Read(text);
    ASSERT_EQ(back.points.size(), parse.points.size()) << input << ": " << back.error;
    for (std::size_t i = 0; i < back.points.size(); ++i) {
      // Times and heights must match exactly. Positions are left out because six decimals of a
      // degree do not give back each semicircle.
      EXPECT_EQ(back.points[i].time, parse.points[i].time) << input << " " << i;
      EXPECT_EQ(back.points[i].altitude, parse.points[i].altitude) << input << " " << i;
    }
  }
}

}  // namespace
}  // namespace kx
