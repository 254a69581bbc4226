// The simulator's own readers and writers of the files it fills the
// instrument from and empties it into.
#include "sim/flytec_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/sim_error.h"

namespace kx::sim {
namespace {

// Feeds short GPX and OpenAir texts to the simulator's parsers, checks the values they keep, and
// sends the results back through the writers to see that they survive. Airspaces also pass through
// the instrument's sentences on the way. Bad input has to end in a `SimError` whose message names
// the place.
TEST(FlytecSimFiles, GpxWaypointsTakeTheirIdentifierNameAndAltitude) {
  const std::string gpx =
      "<?xml version=\"1.0\"?>\n<gpx><metadata><name>not a waypoint</name></metadata>\n"
      "<wpt lon=\"-70.25\" lat='-33.5'><ele>570.6</ele><name>LOWFIELD9</name>"
      "<desc>Low field &amp; the long road</desc></wpt>\n"
      "<wpt lat=\"46.5\" lon=\"7.9\"><name>TOP</name><cmt>Summit</cmt></wpt>\n"
      "<wpt lat=\"1\" lon=\"2\"><name>BARE</name></wpt>\n"
      "</gpx>\n";
  const auto w = ParseGpxWaypoints(gpx, "t.gpx");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].id, "LOWFIE");
  EXPECT_EQ(w[0].name, "Low field & the l");
  EXPECT_DOUBLE_EQ(w[0].latitude, -33.5);
  EXPECT_DOUBLE_EQ(w[0].longitude, -70.25);
  EXPECT_EQ(w[0].altitude, 571);
  EXPECT_EQ(w[1].name, "Summit");
  EXPECT_EQ(w[1].altitude, 0);
  EXPECT_EQ(w[2].name, "BARE");

  // What the writer makes, the reader takes back.
  const auto back = ParseGpxWaypoints(GpxWaypointsText(w), "again");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].id, "LOWFIE");
  EXPECT_EQ(back[0].name, w[0].name);
  EXPECT_NEAR(back[1].longitude, 7.9, 1e-7);
}

TEST(FlytecSimFiles, BadFilesAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    bool gpx;
    const char* says;
  } cases[] = {
      {"<wpt lat=\"95\" lon=\"1\"></wpt>", true, "waypoint 1"},
      {"<wpt lon=\"1\"></wpt>", true, "waypoint 1"},
      {"<wpt lat=\"1\" lon=\"1\"><ele>high</ele></wpt>", true, "<ele>"},
      {"AC D\nAN X\nDP 46:00:00 N 007:00:00 E\nQQ 1\n", false, "line 4"},
      {"AC D\nAN X\nDC 2\n", false, "line 3"},
      {"AC D\nAN X\nV X=46:00:00 N 007:00:00 E\nDC 0\n", false, "line 4"},
      {"AC D\nAN X\nDP 46:00:00 Q 007:00:00 E\n", false, "line 3"},
      {"AC D\nAN X\nAC D\nAN Y\nDP 1:00:00 N 1:00:00 E\n", false, "line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      if (c.gpx) {
        ParseGpxWaypoints(c.text, "f");
      } else {
        ParseOpenAir(c.text, "f");
      }
      // Reached only if the parser took the bad text, since a refusal jumps to the handler.
      ADD_FAILURE() << "accepted";
    } catch (const SimError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(FlytecSimFiles, OpenAirBecomesTheInstrumentsElementsAndComesBack) {
  const std::string text =
      "* comment\n"
      "AC CTR\nAN A VERY LONG AIRSPACE NAME\nAL GND\nAH FL95\n"
      "V X=46:15:00 N 007:30:00 E\nDC 2.5 km\n"
      "AC R\nAN POLY\nAL 1500 ft AGL\nDP 12:30.000 S 045:15.000 W\nDP 12.75 S 45.0 W\nDP 12:15:00 S 045:30:00 W\n"
      "AC D\nAN ARCS\nV D=-\nV X=46:00:00 N 008:00:00 E\nDB 46:00:00 N 008:01:00 E , 46:01:00 N 008:00:00 E\n"
      "V D=+\nDA 1 km,0,90\nDC 1\n";
  const auto a = ParseOpenAir(text, "t.txt");
  ASSERT_EQ(a.size(), 3u);
  // Names are cut to 17 characters.
  EXPECT_EQ(a[0].name, "A VERY LONG AIRSP");
  EXPECT_EQ(a[0].floor, "GND");
  EXPECT_EQ(a[0].warning, 200);
  ASSERT_EQ(a[0].elements.size(), 1u);
  EXPECT_EQ(a[0].elements[0].letter, 'C');
  // With its unit the radius is 2.5 km, or 2500 m. The bare "DC 1" at the end of the text is in
  // nautical miles and gives 1852.
  EXPECT_EQ(a[0].elements[0].radius, 2500);
  EXPECT_DOUBLE_EQ(a[0].elements[0].latitude, 46.25);
  ASSERT_EQ(a[1].elements.size(), 3u);
  // Minutes may come with decimals or with seconds: 12:30.000 S is -12.5, and the third point's
  // 45:30:00 W is -45.5.
  EXPECT_DOUBLE_EQ(a[1].elements[0].latitude, -12.5);
  EXPECT_DOUBLE_EQ(a[1].elements[1].longitude, -45.0);
  EXPECT_DOUBLE_EQ(a[1].elements[2].longitude, -45.5);
  // Two arcs of three elements each, and a circle in nautical miles.
  ASSERT_EQ(a[2].elements.size(), 7u);
  // An arc is three elements: X for the centre, T for the start and Z for the end, which also
  // carries the direction in force when the arc was read.
  EXPECT_EQ(std::string({a[2].elements[0].letter, a[2].elements[1].letter, a[2].elements[2].letter}), "XTZ");
  EXPECT_EQ(a[2].elements[2].direction, '-');
  EXPECT_EQ(a[2].elements[5].direction, '+');
  // 1000 m north of the centre, then 1000 m east.
  EXPECT_NEAR((a[2].elements[4].latitude - 46.0) * 111195.0, 1000.0, 1.0);
  EXPECT_NEAR((a[2].elements[5].longitude - 8.0) * 111195.0 * std::cos(46.0 * 3.14159265358979 / 180.0), 1000.0,
              1.0);
  EXPECT_EQ(a[2].elements[6].radius, 1852);

  // The instrument's sentences and the OpenAir the simulator writes keep
  // all of it, positions to the thousandth of a minute.
  std::vector<SimAirspace> again;
  for (SimAirspace x : a) {
    // A value other than the 200 set by the parser, so that a warning distance lost on the way
    // would be noticed. The loop variable is a copy, and `a` stays as it was for the comparison
    // below.
    x.warning = 350;
    SimAirspace y;
    ASSERT_TRUE(AirspaceFromSentences(AirspaceSentences(x), y));
    EXPECT_EQ(y.name.size(), 17u);  // padded as the instrument keeps it
    again.push_back(y);
  }
  EXPECT_EQ(AirspaceSentences(again[0])[0], "PBRCTRW,003,000,A VERY LONG AIRSP,0350");
  const std::string written = OpenAirText(again);
  EXPECT_NE(written.find("* warning distance 350 m"), std::string::npos) << written;
  const auto back = ParseOpenAir(written, "written");
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The padding to 17 characters must be gone again after writing and parsing.
    EXPECT_EQ(back[i].name, a[i].name);
    EXPECT_EQ(back[i].floor, a[i].floor);
    ASSERT_EQ(back[i].elements.size(), a[i].elements.size());
    for (std::size_t j = 0; j < a[i].elements.size(); ++j) {
      EXPECT_EQ(back[i].elements[j].letter, a[i].elements[j].letter);
      // A thousandth of a minute is 1/60000 of a degree, about 1.7e-5. Rounding to it moves a
      // position by at most half of that, 8.3e-6, which is just inside this tolerance.
      EXPECT_NEAR(back[i].elements[j].latitude, a[i].elements[j].latitude, 1e-5);
      EXPECT_NEAR(back[i].elements[j].longitude, a[i].elements[j].longitude, 1e-5);
      EXPECT_EQ(back[i].elements[j].radius, a[i].elements[j].radius);
      EXPECT_EQ(back[i].elements[j].direction, a[i].elements[j].direction);
    }
  }
}

}  // namespace
}  // namespace kx::sim
