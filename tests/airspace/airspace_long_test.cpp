// Cross-checks against referees written by others: an independent OpenAir
// parser and polyline decoder (npm, pinned in tests/airspace/npm) and
// GeographicLib's geodesics and UTM scale.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/npm_referees.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "airspace/airspace_writers.h"
#include "airspace/openair_reader.h"
#include "airspace/segmentation.h"
#include "core/files.h"
#include "ui/temp_folder.h"

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#endif

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) { return test::SlurpFile(p); }

int RunShell(const std::string& command, std::string& output) { return test::RunShellCommand(command, output); }

// A newline at the end adds no empty last line, but empty lines in between are kept. The polyline
// check depends on them, as they separate the paths.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The referees' folder under the build tree, installed once.
const test::NpmReferees& Referees() {
  // A local static, so the installation runs on the first call and the later tests share its
  // result, including the reason to skip if it did not work.
  static const test::NpmReferees r = test::InstallNpmReferees(
      "tests/airspace/npm", "airspace-npm", {"node_modules/@openaip/openair-parser", "node_modules/@mapbox/polyline"});
  return r;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on. The do-while makes it a single
// statement.
#define REQUIRE_REFEREES()                                              \
  do {                                                                  \
    if (!Referees().skipReason.empty()) {                       \
      GTEST_SKIP() << Referees().skipReason;                    \
    }                                                                   \
  } while (0)

// EXPECT is used because the fatal ASSERT forms need a function that returns void. After a parse
// error the caller still gets a list, perhaps an empty one.
AirspaceList Read(const std::string& text) {
  OpenAirParse p;
  EXPECT_TRUE(ParseOpenAirText(text, {}, p)) << p.error;
  return p.airspaces;
}

// Inputs in the forms the referee accepts: closed boundaries, altitudes such
// as "3500ft AMSL", "FL95" and "GND", and the classes it is told about.
const char* kInputs[] = {
    "AC CTZ\nAN Z\xC3\xBCrich <CTZ> \"1\"\nAL GND\nAH 3500ft AMSL\nV X=47:27:30 N 008:33:00 E\nDC 5\n"
    "AC W\nAN Two's\nAL GND\nAH FL95\nDP 46:30:00 N 008:15:00 E\nV D=+\nV X=46:20:00 N 008:15:00 E\n"
    "DB 46:30:00 N 008:15:00 E, 46:20:00 N 008:29:30 E\nDP 46:20:00 N 008:15:00 E\nDP 46:30:00 N 008:15:00 E\n"
    "AC R\nAN Three \\ back\nAL 1500ft AMSL\nAH FL125\nDP 46:30:00 N 008:15:00 E\nV D=-\n"
    "V X=46:20:00 N 008:15:00 E\nDA 10, 0, 90\nDP 46:30:00 N 008:15:00 E\n",
    "AC D\nAN South\nAL GND\nAH FL65\nDP 33:50:00 S 151:10:00 E\nDP 33:55:00 S 151:20:00 E\n"
    "DP 34:00:00 S 151:05:00 E\nDP 33:50:00 S 151:10:00 E\n"
    "AC E\nAN West\nAL GND\nAH 9500ft AMSL\nV X=40:38:24 N 073:46:42 W\nDC 8.5km\n"
    "AC CTZ\nAN Edge\nAL GND\nAH FL95\nDP 00:05:00 S 011:59:00 E\nV X=00:05:00 S 011:59:00 E\nDA 12, 45, 300\n"
    "DP 00:05:00 S 011:59:00 E\n",
};

std::vector<std::string> Names(const AirspaceList& list) {
  std::vector<std::string> n;
  for (const CtrRecord& r : list) n.push_back(r.name);
  return n;
}

TEST(AirspaceReferees, TheIndependentParserReadsEveryOpenAirFileWeWrite) {
  REQUIRE_REFEREES();
  test::TempFolder tmp;
  int file = 0;
  for (const char* input : kInputs) {
    AirspaceList list = Read(input);
    ASSERT_FALSE(list.empty());
    // Every airspace is selected, since the names expected back are those of the entire list.
    for (CtrRecord& r : list) r.selected = true;
    std::string outline;
    ASSERT_EQ(WriteOpenAirOutline(list, 10, outline), 0);
    // The text that keeps the arcs and the one with curves turned into points must both be
    // readable and give the same names.
    for (const std::string& text : {WriteOpenAirText(list, true), outline}) {
      // The number runs on over all inputs, so each text has its own file and its own error file.
      const std::string path = tmp / ("f" + std::to_string(file++) + ".txt");
      ASSERT_EQ(WriteFileReplacing(path, text), 0);
      std::string out;
      // Error output goes to a separate file: standard output has to hold only the verdict and the
      // names, and the error file is quoted when something fails.
      const std::string command = "node '" + (Referees().dir / "check_openair.mjs").string() + "' '" + path +
                                  "' 2>" + path + ".err";
      ASSERT_EQ(RunShell(command, out), 0) << Slurp(path + ".err");
      std::vector<std::string> lines = Lines(out);
      ASSERT_FALSE(lines.empty()) << Slurp(path + ".err");
      ASSERT_EQ(lines[0], "ok") << out << "\n" << text;
      // The verdict is taken off, and what remains is one name per line in the order of the file.
      // Comparing complete lists catches lost, added and reordered airspaces as well as damaged
      // names.
      lines.erase(lines.begin());
      EXPECT_EQ(lines, Names(list)) << text;
    }
  }
}

TEST(AirspaceReferees, TheMapScriptPolylineDecodesToTheOutline) {
  REQUIRE_REFEREES();
  test::TempFolder tmp;
  AirspaceList list;
  for (const char* input : kInputs) {
    const AirspaceList part = Read(input);
    list.insert(list.end(), part.begin(), part.end());
  }
  // One airspace at a time, so the script's order is the list's.
  std::string encoded;
  std::vector<CtrOutline> outlines;
  for (int row = 0; row < static_cast<int>(list.size()); ++row) {
    std::string js;
    const int rows[] = {row};
    ASSERT_EQ(ExportCtrMapScript(list, rows, 10, js), 0);
    const std::string head = "decodePath('";
    const std::size_t from = js.find(head) + head.size();
    const std::size_t to = js.find("'),", from);
    ASSERT_NE(to, std::string::npos);
    // Undo the script string's escaping: only the backslash can occur.
    std::string raw;
    const std::string_view quoted(js.data() + from, to - from);
    // A backslash is dropped and the character after it taken as it is, so two backslashes in the
    // script become the single one that belongs to the polyline.
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] == '\\') ++i;
      raw.push_back(quoted[i]);
    }
    // One path per line. Encoded polylines use the characters from 63 to 126, so a newline cannot
    // be part of one.
    encoded += raw + "\n";
    outlines.emplace_back();
    // The expected points come from the same record with the same error setting of 10, so the two
    // can be compared point by point.
    ASSERT_EQ(SegmentCtr(list[static_cast<std::size_t>(row)], 10, outlines.back()), 0);
  }
  // Names with quotes and backslashes must leave the script valid.
  {
    // Filled by a lambda that is called on the spot, so that the list of rows can be const.
    const std::vector<int> all = [&] {
      std::vector<int> r;
      for (int i = 0; i < static_cast<int>(list.size()); ++i) r.push_back(i);
      return r;
    }();
    std::string js;
    ASSERT_EQ(ExportCtrMapScript(list, all, 10, js), 0);
    const std::string script = tmp / "map.js";
    ASSERT_EQ(WriteFileReplacing(script, js), 0);
    std::string out;
    // With --check node only parses the script and does not run it, so the map library it calls
    // need not be there. Error output is joined to the normal output to appear in the failure
    // message.
    EXPECT_EQ(RunShell("node --check '" + script + "' 2>&1", out), 0) << out;
  }
  const std::string path = tmp / "polylines.txt";
  ASSERT_EQ(WriteFileReplacing(path, encoded), 0);
  std::string out;
  ASSERT_EQ(RunShell("node '" + (Referees().dir / "decode_polyline.mjs").string() + "' '" + path + "' 2>/dev/null",
                out),
            0);
  const std::vector<std::string> lines = Lines(out);
  // Runs on through the decoder's output across all outlines. Each path is followed by an empty
  // line, so one point too many or too few is noticed at the outline where it occurs.
  std::size_t at = 0;
  for (const CtrOutline& outline : outlines) {
    for (const GeoDeg& p : outline) {
      ASSERT_LT(at, lines.size());
      double lat = 0, lon = 0;
      ASSERT_EQ(std::sscanf(lines[at++].c_str(), "%lf %lf", &lat, &lon), 2);
      // The format rounds to five decimals, so a point may be off by half of the last one:
      // 46.123456 comes back as 46.12346, 0.4e-5 away. The 1e-9 covers floating-point noise. The
      // limit is the same for the last point as for the first, so rounding must not add up along
      // the path.
      EXPECT_NEAR(lat, p.lat, 0.5e-5 + 1e-9);
      EXPECT_NEAR(lon, p.lon, 0.5e-5 + 1e-9);
    }
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at++], "");  // the same number of points
  }
}

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB

// Ground distance on WGS84 in metres.
double Geodesic(GeoDeg a, GeoDeg b) {
  double s = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s);
  return s;
}

// How far the UTM scale at p (in the zone of centre) is from 1.
double ScaleError(GeoDeg centre, GeoDeg p) {
  // Zones are 6 degrees wide and counted from 180 W. Longitude 11.9 gives floor(191.9 / 6) + 1 =
  // 32, whose central meridian is (64 - 61) * 3 = 9 degrees.
  const int zone = static_cast<int>(std::floor((centre.lon + 180.0) / 6.0)) + 1;
  const double lon0 = (2 * zone - 61) * 3.0;
  double x = 0, y = 0, gamma = 0, k = 1;
  // The meridian of the centre's zone is used even if p lies over the zone's edge, so a curve is
  // measured in one projection throughout. Only k is needed. It is 0.9996 on the central meridian,
  // which makes the result 0.0004 there.
  GeographicLib::TransverseMercator::UTM().Forward(lon0, p.lat, p.lon, x, y, gamma, k);
  return std::fabs(k - 1.0);
}

// Radius and segError are in metres, bearings in degrees clockwise from north. The bearings and
// the direction, '+' for clockwise and '-' for counter-clockwise, matter for arcs; circles leave
// the bearings at 0.
struct CurveCase {
  const char* what;
  GeoDeg centre;
  std::int32_t radius;
  int segError;
  CtrSegmentKind kind;
  double startBearing, endBearing;
  char direction;
};

TEST(AirspaceReferees, CurvedOutlinesLieOnTheTrueCircle) {
  // Chosen for the places where the geometry is awkward. The circle at 11.9 E reaches about 0.13
  // degrees to each side and so crosses the zone edge at 12 E, the one at 0.01 N crosses the
  // equator, and the arc from 300 to 60 has an end bearing smaller than its start.
  const CurveCase cases[] = {
      {"circle near a central meridian", {47.0, 9.0}, 10000, 10, CtrSegmentKind::Circle, 0, 0, '+'},
      {"circle at a zone edge", {47.0, 11.9}, 10000, 10, CtrSegmentKind::Circle, 0, 0, '+'},
      {"small circle, fine error", {-33.9, 151.2}, 1500, 1, CtrSegmentKind::Circle, 0, 0, '+'},
      {"large circle, coarse error", {60.5, 5.5}, 40000, 100, CtrSegmentKind::Circle, 0, 0, '+'},
      {"circle across the equator", {0.01, -0.5}, 20000, 5, CtrSegmentKind::Circle, 0, 0, '+'},
      {"clockwise arc", {46.3, 8.2}, 8000, 10, CtrSegmentKind::ArcByAngles, 20, 200, '+'},
      {"counter-clockwise arc", {46.3, 8.2}, 8000, 10, CtrSegmentKind::ArcByAngles, 20, 200, '-'},
      {"arc through north", {-12.0, -77.0}, 5000, 2, CtrSegmentKind::ArcByAngles, 300, 60, '+'},
      {"arc by points", {47.0, 11.5}, 12000, 10, CtrSegmentKind::ArcByPoints, 10, 250, '-'},
  };
  for (const CurveCase& c : cases) {
    CtrSegment s;
    s.kind = c.kind;
    s.centre = c.centre;
    s.radius = c.radius;
    s.startBearing = c.startBearing;
    s.endBearing = c.endBearing;
    s.direction = c.direction;
    // This kind is defined by its end points, so they are computed on the ellipsoid at exactly the
    // radius from the centre. Otherwise the input itself would be off the circle being tested.
    if (c.kind == CtrSegmentKind::ArcByPoints) {
      double lat = 0, lon = 0;
      GeographicLib::Geodesic::WGS84().Direct(c.centre.lat, c.centre.lon, c.startBearing, c.radius, lat, lon);
      s.start = {lat, lon};
      GeographicLib::Geodesic::WGS84().Direct(c.centre.lat, c.centre.lon, c.endBearing, c.radius, lat, lon);
      s.end = {lat, lon};
    }
    CtrRecord r;
    r.segments = {s};
    // An arc alone is closed by a chord through the inside; that chord is
    // not part of the curve.
    CtrOutline out;
    ASSERT_EQ(SegmentCtr(r, c.segError, out), 0) << c.what;
    const std::size_t curvePoints = c.kind == CtrSegmentKind::Circle ? out.size() : out.size() - 1;
    // Enough points for the loop to check at least two chords; an outline with next to no points
    // would otherwise pass almost untested.
    ASSERT_GE(curvePoints, 3u) << c.what;
    for (std::size_t i = 0; i < curvePoints; ++i) {
      // The allowance is the permitted error plus what the map scale does to the radius. For the
      // first case that is 10 m + 10000 m * 0.0004 = 14 m.
      const double tolerance = c.segError + c.radius * std::max(ScaleError(c.centre, c.centre),
                                                                ScaleError(c.centre, out[i]));
      const double off = std::fabs(Geodesic(c.centre, out[i]) - c.radius);
      EXPECT_LE(off, tolerance) << c.what << " point " << i;
      if (i + 1 < curvePoints) {
        // The chord's midpoint: inside the circle by no more than the error
        // (the whole-circle chord count rounds, so allow its 1 %).
        const auto line = GeographicLib::Geodesic::WGS84().InverseLine(out[i].lat, out[i].lon, out[i + 1].lat,
                                                                        out[i + 1].lon);
        double lat = 0, lon = 0;
        line.Position(line.Distance() / 2, lat, lon);
        // Positive when the midpoint lies inside the circle. The middle of a chord is where it is
        // farthest from the arc, so one check per chord is enough.
        const double inside = c.radius - Geodesic(c.centre, {lat, lon});
        // The scale changes along the chord, so the largest error of the centre and the two ends
        // is taken.
        const double scale = std::max({ScaleError(c.centre, c.centre), ScaleError(c.centre, out[i]),
                                       ScaleError(c.centre, out[i + 1])});
        // For the first case the limit is 10.1 + 4 + 0.01 m; the last term is a centimetre for
        // rounding in the calculation.
        EXPECT_LE(inside, 1.01 * c.segError + c.radius * scale + 0.01)
            << c.what << " chord " << i;
      }
    }
  }
}

#endif

}  // namespace
}  // namespace kx
