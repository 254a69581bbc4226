/*
 * Checks converting OpenAir airspace files to other forms, and how such a conversion is told from
 * others. The fixture writes a sample input to a scratch folder before each test and runs
 * ConvertAirspaceFile under a fixed clock. OpenAir results go back through the OpenAir parser, so
 * writer and reader are checked against each other; the other targets are checked by pieces of
 * their text. Failures must give exit code 1, a message and no new file. The last test touches no
 * files: it hands IsAirspaceConversion a request and the input's text directly.
 */
#include "formats/airspace_convert.h"

#include <gtest/gtest.h>

#include "airspace/openair_reader.h"
#include "core/clock.h"
#include "core/files.h"
#include "track_files/track_files_test_support.h"
#include "waypoints/waypoint_format.h"

namespace kx {
namespace {

// A polygon, and a circle whose outline is many points; a name that must be
// escaped in every target.
constexpr char kAirspaces[] =
    "* test airspaces\r\n"
    "AC D\r\nAN Alpha <\"x\">\r\nAL GND\r\nAH FL95\r\n"
    "DP 46:00:00 N 8:00:00 E\r\nDP 46:10:00 N 8:00:00 E\r\nDP 46:10:00 N 8:10:00 E\r\n"
    "AC CTR\r\nAN Bravo\r\nAL 1000ft\r\nAH 3000ft\r\nV X=46:30:00 N 8:15:00 E\r\nDC 5\r\n";

class AirspaceConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteText(dir.File("in.txt"), kAirspaces); }
  // An empty to leaves the choice of form to the output's extension. Nothing here asks for
  // overwriting, so each call within a test needs an output name of its own.
  ConvertOutcome Convert(const std::string& output, const std::string& to = {}, bool lenient = false) {
    AirspaceConvertRequest r;
    r.input = dir.File("in.txt");
    r.output = dir.File(output);
    r.to = to;
    r.lenient = lenient;
    return ConvertAirspaceFile(r, clock);
  }
  // EXPECT is used because ASSERT needs a function that returns void. After a parse error the list
  // is still returned, as far as it was filled, so callers assert its size before they index it.
  AirspaceList ReadBack(const std::string& output) {
    OpenAirParse parse;
    EXPECT_TRUE(ParseOpenAirText(testing::ReadText(dir.File(output)), {}, parse)) << parse.error;
    return parse.airspaces;
  }
  testing::ScratchDir dir;
  FixedClock clock{1700000000};
};

TEST_F(AirspaceConvertTest, OpenAirGoesBackToOpenAirWithAndWithoutArcs) {
  ConvertOutcome r = Convert("arcs.txt");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.message, "2 CTRs written");
  AirspaceList arcs = ReadBack("arcs.txt");
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].name, "Alpha <\"x\">");
  // Three DP records give three segments: the polygon gets no closing point when it is written and
  // read again.
  EXPECT_EQ(arcs[0].segments.size(), 3u);
  ASSERT_EQ(arcs[1].segments.size(), 1u);
  EXPECT_EQ(arcs[1].segments[0].kind, CtrSegmentKind::Circle);
  // DC 5 is five nautical miles, which at 1852 m each make 9260 m. The value expected after the
  // round trip is one metre more, so a change in how radii are converted or rounded shows up here.
  EXPECT_EQ(arcs[1].segments[0].radius, 9261);

  // The extension is .txt as before, so the format name alone brings about the different form.
  r = Convert("points.txt", "openair-points");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  AirspaceList points = ReadBack("points.txt");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].name, "Bravo");
  // The circle became its ring of chords, closed on its first point.
  EXPECT_GT(points[1].segments.size(), 8u);
  for (const CtrSegment& s : points[1].segments) EXPECT_EQ(s.kind, CtrSegmentKind::Point);
  EXPECT_EQ(points[1].segments.front().position, points[1].segments.back().position);
}

TEST_F(AirspaceConvertTest, TheOutputsExtensionPicksTheForm) {
  // In the a.js row the name is escaped twice: angle brackets become HTML entities, and double
  // quotes get a backslash because the text sits in a script string. The a.out row has an
  // extension that stands for no form, so its format name has to decide.
  const struct {
    const char* output;
    const char* to;
    const char* starts;  // what the text begins with
    const char* holds;   // and must hold: the name, escaped for its target
  } cases[] = {
      {"a.gpx", "", "<?xml", "<name>Alpha &lt;"},
      {"a.js", "", "function addAirspace(map) {", "'Alpha &lt;\\\"x\\\"&gt;<br />FL95 - GND'"},
      {"a.html", "", "function addAirspace(map) {", "// Bravo 3000ft - 1000ft"},
      {"a.openair", "", "AC D\r\nAN Alpha", "AN Bravo"},
      {"a.out", "web-map", "function addAirspace(map) {", "polygons.push(polygon);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const ConvertOutcome r = Convert(c.output, c.to);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    const std::string text = testing::ReadText(dir.File(c.output));
    // A backward search from position 0 can match only at position 0, so this is a starts-with
    // test that does not scan the whole text.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find(c.holds), std::string::npos) << text;
  }
}

TEST_F(AirspaceConvertTest, FailuresSayWhyAndWriteNothing) {
  // Messages count lines from 1, and in both files the third line is the one refused: AY is a
  // record that strict reading does not know, and X stands where N or S belongs.
  testing::WriteText(dir.File("newer.txt"), "AC D\r\nAN One\r\nAY 3\r\nDP 46:00:00 N 8:00:00 E\r\n");
  testing::WriteText(dir.File("bad.txt"), "AC D\r\nAN One\r\nDP 46:00:00 X 8:00:00 E\r\n");
  testing::WriteText(dir.File("empty.txt"), "");
  testing::WriteText(dir.File("taken.txt"), "theirs");
  const struct {
    const char* input;
    const char* output;
    const char* to;
    const char* message;
  } cases[] = {
      {"newer.txt", "o1.txt", "", "Unknown record type on line 3"},
      {"bad.txt", "o2.txt", "", "Bad position format on line 3"},
      {"empty.txt", "o3.txt", "", "File is empty"},
      {"in.txt", "o4.plt", "", "Unknown airspace file format: "},
      {"in.txt", "o5.txt", "igc", "The format igc does not write airspaces"},
      {"in.txt", "taken.txt", "", "File already exists: "},
      {"missing.txt", "o6.txt", "", "Error opening CTR file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    AirspaceConvertRequest r;
    r.input = dir.File(c.input);
    r.output = dir.File(c.output);
    r.to = c.to;
    const ConvertOutcome o = ConvertAirspaceFile(r, clock);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.message.rfind(c.message, 0), 0u) << o.message;
    // taken.txt was there before the run, so it cannot be expected to be absent; its unchanged
    // text is checked after the loop.
    if (std::string(c.output) != "taken.txt") {
      EXPECT_FALSE(FileExists(dir.File(c.output)));
    }
  }
  EXPECT_EQ(testing::ReadText(dir.File("taken.txt")), "theirs");

  // Lenient: the newer record is skipped with one note; errors in the
  // records the reader knows still fail.
  AirspaceConvertRequest r;
  r.input = dir.File("newer.txt");
  // The name can be used again because the strict run above left no file there.
  r.output = dir.File("o1.txt");
  r.lenient = true;
  const ConvertOutcome o = ConvertAirspaceFile(r, clock);
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(o.note, "1 record of newer OpenAir forms skipped");
  r.input = dir.File("bad.txt");
  r.output = dir.File("o2.txt");
  EXPECT_EQ(ConvertAirspaceFile(r, clock).message, "Bad position format on line 3");
}

TEST(AirspaceConversion, IsToldByFromToExtensionOrContent) {
  // A format name in from settles the matter even against the text, as the gpx row shows. Without
  // one, .openair is enough with no text at all, while .txt is decided by content: comments, blank
  // lines and leading spaces are passed over to find the first record. As a target, web-map is
  // enough to make it an airspace conversion, but gpx is not.
  const struct {
    const char* input;
    const char* from;
    const char* to;
    const char* text;
    bool airspace;
  } cases[] = {
      {"a.txt", "", "", "* comment\r\n\r\n  AC D\r\nAN x\r\n", true},
      {"a.txt", "", "", "AN first\r\n", true},
      {"a.txt", "", "", "some notes\r\n", false},
      {"a.openair", "", "", "", true},
      {"a.dat", "openair", "", "", true},
      {"a.txt", "gpx", "", "AC D\r\n", false},  // --from decides
      {"a.igc", "", "web-map", "", true},
      {"a.igc", "", "gpx", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.from + " " + c.to);
    ConvertRequest r;
    r.input = c.input;
    r.from = c.from;
    r.to = c.to;
    EXPECT_EQ(IsAirspaceConversion(r, c.text), c.airspace);
  }
}

}  // namespace
}  // namespace kx
