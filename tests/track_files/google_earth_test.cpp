/*
 * Checks the KML text written for a scored flight, a waypoint list and an animated track. The
 * scoring tests take a made-up flight through FillStats, overwrite chosen fields with round
 * numbers, and look for exact fragments of the output, CRLF line ends and indentation included.
 * The tests that write files work in a temporary directory and drive the commands through a
 * scripted user interface, whose file choices and answers must be queued before the call that
 * consumes them.
 */
#include "track_files/google_earth.h"

#include <gtest/gtest.h>

#include <string>

#include "kml_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

using kmltest::DegToSemi;
using kmltest::FillStats;
using kmltest::LineFlight;
using kmltest::Slurp;
using kmltest::TempDir;

// Counts matches that do not overlap, since the search resumes behind the whole match. The pattern
// must not be empty: it would match at p and advance by nothing, so the loop would never end.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// Seconds are rounded to hundredths and the rounding must carry. 89.99999 lies 0.036 seconds short
// of the pole and prints 59.96, while 89.999999 lies 0.0036 short, rounds to 60.00 and has to
// appear as 90 00 00.00. The last case, about 0.005 seconds south, shows that the hemisphere
// letter follows the sign even for a tiny value.
TEST(GoogleEarthPositionText, HemispheresAndRounding) {
  const struct {
    double lat;
    const char* text;
  } lats[] = {{-45.5, "S 45  30  00.00"}, {46.9, "N 46  54  00.00"}, {0.0, "N 00  00  00.00"},
              {89.99999, "N 89  59  59.96"}, {89.999999, "N 90  00  00.00"}, {-0.0000014, "S 00  00  00.01"}};
  for (const auto& c : lats) EXPECT_EQ(ResultLatitudeText(DegToSemi(c.lat)), c.text) << c.lat;
  EXPECT_EQ(ResultLongitudeText(DegToSemi(8.4)), "E 008  24  00.00");
  EXPECT_EQ(ResultLongitudeText(DegToSemi(-122.25)), "W 122  15  00.00");
  // INT32_MIN semicircles is exactly -180 degrees. Its magnitude does not fit in an int32, so
  // negating it in 32 bits would overflow.
  EXPECT_EQ(ResultLongitudeText(INT32_MIN), "W 180  00  00.00");
}

std::string ResultPart(const FlightStats& s, int gap) {
  std::string out;
  AppendKmlResultPlacemarks(out, s, s.points, gap);
  return out;
}

// The placemark of the given type, from its Placemark start tag to its end.
std::string PlacemarkOf(const std::string& text, const std::string& type) {
  // The closing quote is part of the pattern, so a type that is merely a prefix of another does
  // not match.
  const std::size_t m = text.find("type=\"" + type + "\"");
  if (m == std::string::npos) return "";
  // The type attribute sits inside the placemark, so the start tag is searched backwards from it
  // and the end tag forwards. The result stops just before the end tag.
  const std::size_t a = text.rfind("<Placemark>", m);
  const std::size_t b = text.find("</Placemark>", m);
  return text.substr(a, b - a);
}

TEST(GoogleEarthResults, ZeroLoopScoresGiveCommentsAndFourDistancePlacemarks) {
  FlightStats s;
  FillStats(s, LineFlight(10));
  const std::string out = ResultPart(s, 0);
  EXPECT_EQ(CountOf(out, "<Placemark>"), 4);
  EXPECT_NE(out.find("    </Placemark>\r\n\r\n    <!--Out-and-return not computed-->\r\n\r\n    <!--Flat triangle not "
                     "computed-->\r\n\r\n    <!--FAI triangle not computed-->\r\n"),
            std::string::npos);
  // Order: 5, 4, 3 points, open distance.
  const std::size_t p5 = out.find("distance_5_point"), p4 = out.find("distance_4_point"),
                    p3 = out.find("distance_3_point"), po = out.find("distance_open");
  // npos is the largest size_t, so the rising chain together with the check on po also proves that
  // all four were found.
  EXPECT_TRUE(p5 < p4 && p4 < p3 && p3 < po && po != std::string::npos);
}

TEST(GoogleEarthResults, OutAndReturnRowsAndSum) {
  FlightStats s;
  FillStats(s, LineFlight(10));
  // Three fix indices, then the leg, the gap and the score in metres: 2 x 10000 - 250 = 19750.
  s.trip.outAndReturn = {1, 5, 8, 10000.0, 250.0, 19750.0};
  const std::string p = PlacemarkOf(ResultPart(s, 400), "distance_out_and_return");
  ASSERT_FALSE(p.empty());
  EXPECT_NE(p.find("<FsInfo track_idx=\"1 5 8\" />"), std::string::npos);
  EXPECT_NE(p.find("<name>Out-and-return distance</name>"), std::string::npos);
  EXPECT_NE(p.find("<pre>\r\nOut-and-return distance (max allowable gap 400)\r\n\r\nPos."), std::string::npos);
  // The table numbers positions from 1 while FsInfo keeps the zero-based index, so fix 1 is
  // position 2. Fixes are ten seconds apart, hence 10:00:10.
  EXPECT_NE(p.find("\r\n A     2  10:00:10  N 46  54  03.60  E 008  24  04.68\r\n"), std::string::npos);
  EXPECT_NE(p.find("\r\n B     6  10:00:50  N 46  54  18.00  E 008  24  23.40  10.00\r\n"), std::string::npos);
  // The last row carries the gap, 0.25 km, and the sum below is the score in kilometres, not the
  // total of the column.
  EXPECT_NE(p.find("  0.25\r\n" + std::string(50, ' ') + "Sum  19.75\r\n</pre>]]>"), std::string::npos);
  // KML colours are ordered alpha, blue, green, red, so this is opaque blue and the FF0000FF of
  // the open distance is opaque red.
  EXPECT_NE(p.find("<color>FFFF0000</color>"), std::string::npos);
  EXPECT_EQ(CountOf(p, "          8."), 3);  // one coordinate line per row
}

TEST(GoogleEarthResults, OpenDistanceHasNoSumAndItsOwnColour) {
  FlightStats s;
  FillStats(s, LineFlight(10));
  const std::string p = PlacemarkOf(ResultPart(s, 800), "distance_open");
  EXPECT_EQ(p.find("Sum"), std::string::npos);
  EXPECT_NE(p.find("<color>FF0000FF</color>"), std::string::npos);
  // The blank line directly after the title shows that the gap of 800 is not mentioned here,
  // unlike in the loop tasks.
  EXPECT_NE(p.find("Greatest distance between any 2 points\r\n\r\n"), std::string::npos);
}

TEST(GoogleEarthResults, TrianglesDrawTheTriangleAndTheGap) {
  FlightStats s;
  FillStats(s, LineFlight(10));
  // Start, three turn points and end, then the three sides, the gap and the score: 3000 + 4000 +
  // 5000 - 100 = 11900 m.
  s.trip.flat = {0, 2, 5, 7, 9, 3000.0, 4000.0, 5000.0, 100.0, 11900.0};
  // Equal scores let one loop check both placemarks against the same numbers.
  s.trip.fai = s.trip.flat;
  const std::string out = ResultPart(s, 800);
  for (const char* type : {"distance_flat_triangle", "distance_fai_triangle"}) {
    const std::string p = PlacemarkOf(out, type);
    ASSERT_FALSE(p.empty()) << type;
    EXPECT_NE(p.find("<FsInfo track_idx=\"0 2 5 7 9\" />"), std::string::npos);
    // Rows: start, the three turn points with the sides, the end with the gap.
    EXPECT_NE(p.find("  3.00\r\n C"), std::string::npos);
    EXPECT_NE(p.find("  4.00\r\n D"), std::string::npos);
    EXPECT_NE(p.find("  5.00\r\n E"), std::string::npos);
    EXPECT_NE(p.find("  0.10\r\n" + std::string(50, ' ') + "Sum  11.90\r\n"), std::string::npos);
    const std::string turn = "            8.402600,46.902000,1203\r\n";  // point 2
    // The first line visits fixes 2, 5, 7 and 2 again, because a LineString closes only when its
    // first point is repeated. The second joins start and end, fixes 0 and 9, to show the gap.
    const std::string expected = "      <MultiGeometry>\r\n        <LineString>\r\n          <tessellate>1</tessellate>\r\n"
                                 "          <coordinates>\r\n" +
                                 turn + "            8.406500,46.905000,1209\r\n            8.409100,46.907000,1212\r\n" +
                                 turn +
                                 "          </coordinates>\r\n        </LineString>\r\n        <LineString>\r\n"
                                 "          <tessellate>1</tessellate>\r\n          <coordinates>\r\n"
                                 "            8.400000,46.900000,1200\r\n            8.411700,46.909000,1215\r\n"
                                 "          </coordinates>\r\n        </LineString>\r\n      </MultiGeometry>\r\n";
    EXPECT_NE(p.find(expected), std::string::npos) << p;
  }
  EXPECT_NE(out.find("<name>Flat triangle</name>"), std::string::npos);
  EXPECT_NE(out.find("FAI triangle (max allowable gap 800)\r\n"), std::string::npos);
}

TEST(GoogleEarthStatistics, Block) {
  FlightStats s;
  FillStats(s, LineFlight(10));
  // Deliberately unlike the 90 seconds between the first and last fix, so the expected text shows
  // that the duration comes from this field and not from the points.
  s.duration = 3 * 3600 + 7 * 60 + 9;
  // With 41.49 below, this pins rounding to the nearest whole km/h: 35.5 gives 36 and 41.49 gives
  // 41.
  s.maxMeanSpeed = 35.5;
  s.topSpeed = 41.49;
  std::string out;
  AppendKmlStatisticsBlock(out, s, s.points);
  // The block closes a CDATA section and a description that it does not open, so it has to follow
  // text that has opened both.
  EXPECT_EQ(out,
            "\r\n<pre>\r\nFlight statistics\r\n"
            "Date                 2007-08-10\r\n"
            "Start/finish         10:00:00 - 10:01:30\r\n"
            "Duration             3 : 07 : 09\r\n"
            "Max./min. height     1300 / 1200 m\r\n"
            "Max. mean/top speed  36 km/h / 41 km/h\r\n"
            "Max/min climb rate   2.25 / -1.50 m/s over 60s\r\n"
            "Total distance       15.43 km\r\n"
            "</pre>]]>\r\n    </description>\r\n");
}

TEST(GoogleEarthWaypoints, FileLayoutAndEscaping) {
  // Latitude comes before longitude here, but KML coordinates put longitude first. The ampersand
  // and the less-than sign must be escaped for the XML to stay well formed.
  const std::vector<KmlWaypoint> w = {{"A&B", "x<y", DegToSemi(46.5), DegToSemi(-8.25), 1520, 0, 0}};
  const std::string text = BuildGoogleEarthWaypointsText(w);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n"
            "  <Document>\r\n    <Folder>\r\n      <name>Waypoints</name>\r\n"
            "      <Placemark>\r\n        <name>A&amp;B</name>\r\n        <description>x&lt;y</description>\r\n"
            "        <Point>\r\n        <coordinates>-8.250000,46.500000,1520.000000</coordinates>\r\n"
            "        </Point>\r\n      </Placemark>\r\n"
            "    </Folder>\r\n  </Document>\r\n</kml>\r\n");
}

TEST(GoogleEarthWaypoints, WriteNewOrReplace) {
  TempDir dir;
  ScriptedUi ui;
  const std::vector<KmlWaypoint> w = {{"A", "", 0, 0, 0, 0, 0}};
  ASSERT_EQ(WriteFileNew(dir.File("w.kml"), "old"), 0);
  // Without the replace flag an existing file is an error, and its old content must survive.
  EXPECT_EQ(WriteGoogleEarthWaypoints(ui, dir.File("w.kml"), w, false), -1);
  EXPECT_TRUE(ui.Saw("File write error"));
  EXPECT_EQ(Slurp(dir.File("w.kml")), "old");
  EXPECT_EQ(WriteGoogleEarthWaypoints(ui, dir.File("w.kml"), w, true), 0);
  EXPECT_EQ(Slurp(dir.File("w.kml")), BuildGoogleEarthWaypointsText(w));
}

TEST(GoogleEarthAnimation, TwoPointsWithoutUtc) {
  auto points = LineFlight(2);
  points[1].altitude = -19;  // whole metres toward zero: -1
  const std::string text = BuildTrackAnimationText(points, false);
  EXPECT_EQ(CountOf(text, "<when>"), 2);
  EXPECT_EQ(CountOf(text, "<gx:coord>"), 2);
  // KML tracks list the times first and then the positions, paired by order, so the last time is
  // followed directly by the first coordinate.
  EXPECT_NE(text.find("      <when>2007-08-10T10:00:10</when>\r\n      <gx:coord>8.400000 46.900000 1200</gx:coord>\r\n"
                      "      <gx:coord>8.401300 46.901000 -1</gx:coord>\r\n    </gx:Track>\r\n  </Placemark>\r\n"
                      "</Document>\r\n</kml>\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Z</when>"), std::string::npos);
  EXPECT_NE(BuildTrackAnimationText(points, true).find("<when>2007-08-10T10:00:00Z</when>"), std::string::npos);
  EXPECT_NE(text.find("    <gx:Track>\r\n      <altitudeMode>absolute</altitudeMode>\r\n"), std::string::npos);
}

TEST(GoogleEarthAnimation, SaveCommand) {
  TempDir dir;
  ScriptedUi ui;
  Settings settings = Settings::Defaults();
  const auto points = LineFlight(3);

  // One position is too few for a track; the command reports this and fails.
  EXPECT_EQ(SaveTrackAnimation(ui, settings, {points[0]}, true), -1);
  EXPECT_TRUE(ui.Saw("Less than 2 positions selected"));
  EXPECT_EQ(ui.Boxes()[0].caption, "Save track animation file");
  // Empties the record list so that index 0 below is the file dialog and not the earlier message
  // box.
  ui.ClearRecords();

  ui.QueueFile(FileDialogResult{dir.File("anim"), true});
  // The chosen name has no extension, and the file is expected under anim.kml. The suggested name
  // checked below matches the date and minute of the first fix.
  ASSERT_EQ(SaveTrackAnimation(ui, settings, points, true), 0);
  EXPECT_EQ(Slurp(dir.File("anim.kml")), BuildTrackAnimationText(points, true));
  EXPECT_EQ(ui.Status(), dir.File("anim.kml") + " written");
  EXPECT_EQ(ui.Records()[0].caption, "Save kml animation track");
  EXPECT_EQ(ui.Records()[0].text, "2007-08-10_10-00");
  EXPECT_EQ(settings.TrackLogDir, dir.Path());

  // An existing file is replaced only on Yes.
  ui.QueueFile(FileDialogResult{dir.File("anim.kml"), true});
  ui.QueueAnswer(kIdNo);
  // Two points instead of three make the new text differ from the file on disk, so an overwrite
  // despite the No would be noticed.
  EXPECT_EQ(SaveTrackAnimation(ui, settings, {points[0], points[1]}, true), -1);
  EXPECT_EQ(Slurp(dir.File("anim.kml")), BuildTrackAnimationText(points, true));
  EXPECT_TRUE(ui.Saw("File already exists, delete ?"));
  ui.QueueFile(FileDialogResult{dir.File("anim.kml"), true});
  ui.QueueAnswer(kIdYes);
  EXPECT_EQ(SaveTrackAnimation(ui, settings, {points[0], points[1]}, true), 0);
  EXPECT_EQ(Slurp(dir.File("anim.kml")), BuildTrackAnimationText({points[0], points[1]}, true));

  // The directory none does not exist in the fresh temporary directory, so creating the file
  // fails.
  ui.QueueFile(FileDialogResult{dir.File("none/anim.kml"), true});
  EXPECT_EQ(SaveTrackAnimation(ui, settings, points, true), -1);
  EXPECT_TRUE(ui.Saw("Could not create file"));
}

}  // namespace
}  // namespace kx
