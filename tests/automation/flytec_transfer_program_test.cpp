// The Flytec waypoint and airspace jobs as a controlling program runs them:
// kestrix-sim and kestrix-cli each a process of its own, the instrument
// filled from files and what it received read back from its folder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "airspace/openair_reader.h"
#include "automation/demo_run.h"
#include "core/files.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/ozi_waypoints.h"

namespace kx {
namespace {

using automation_test::DemoRun;
using automation_test::kCli;
using automation_test::ProgramOutcome;
using automation_test::RunDemoJob;

using Texts = std::vector<std::string>;

// A full half circle is 2^31 units, so 1073741824 gives 90 degrees and the lowest 32-bit value
// gives -180. The factor 180.0 makes the product a double; in 32-bit integers it would overflow.
double Degrees(std::int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

// The instrument's memory: identifiers the instrument takes whole, a name
// longer than it keeps, south and west.
const char kInstrumentGpx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name>"
    "<desc>Launch above the long lake</desc></wpt>\n"
    "<wpt lat=\"-33.5\" lon=\"-70.25\"><ele>570</ele><name>LZ</name><cmt>Low field</cmt></wpt>\n"
    "</gpx>\n";

// One waypoint as a download must give it back. The entries are compared by index, so they stand
// in the order of the points in kInstrumentGpx.
struct Expected {
  const char* id;
  // The first point takes it from <desc>, the second from <cmt>. Of "Launch above the long lake"
  // the 17th character is the space after "the", so trimming leaves 16.
  const char* comment;
  double lat, lon;
  int altitude;
};
// The name as the instrument keeps it (17 characters), trimmed and upper-cased.
const Expected kInstrumentWaypoints[] = {
    {"LAUNCH", "LAUNCH ABOVE THE", 46.557722, 7.902517, 1580},
    {"LZ", "LOW FIELD", -33.5, -70.25, 570},
};

// Searching backwards from position 0 can match only at the start of the message, which makes each
// call a prefix test. Upload progress passes as well, so the upload test can count it.
bool KeepTransfer(const std::string& m) { return m.rfind("Transfer", 0) == 0 || m.rfind("Sent wpt", 0) == 0; }

TEST(FlytecTransferProgram, WaypointDownloadsSaveTheInstrumentsWaypoints) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  // Both jobs run against the same memory and must give the same waypoints; only the file format
  // and the reader that checks it differ. The option ends in "=", so the path is simply appended.
  const struct {
    const char* option;
    WaypointFileRead (*read)(std::string_view, const WaypointReadContext&);
  } jobs[] = {{"/RD_WPT=", &ReadOziWaypoints}, {"/RD_GEO_WPT=", &ReadGeoWaypoints}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.option);
    access_test::TempDir home;
    const std::string gpx = home / "instrument.gpx";
    ASSERT_EQ(WriteFileReplacing(gpx, kInstrumentGpx), 0);
    const std::string out = home / "down.wpt";
    DemoRun run;
    run.simArgs = {"flytec", "--waypoints", gpx};
    run.cliArgs = {job.option + out, "/EXIT"};
    run.keep = KeepTransfer;
    const ProgramOutcome o = RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
    const auto text = ReadWholeFile(out);
    ASSERT_TRUE(text.has_value()) << o.err;
    const WaypointFileRead read = job.read(*text, WaypointReadContext{});
    ASSERT_EQ(read.error, "");
    // Must stop the test on a mismatch, as the loop below indexes both entries without looking at
    // the size again.
    ASSERT_EQ(read.waypoints.size(), 2u) << *text;
    for (std::size_t i = 0; i < 2; ++i) {
      const Expected& e = kInstrumentWaypoints[i];
      const Waypoint& w = read.waypoints[i];
      EXPECT_EQ(w.Identifier(), e.id);
      EXPECT_EQ(w.Comment(), e.comment);
      // The tolerance of 2e-5 degrees is about two metres of latitude, which leaves room for the
      // rounding of the coordinates on their way through instrument and file.
      EXPECT_NEAR(Degrees(w.latitude), e.lat, 2e-5);
      EXPECT_NEAR(Degrees(w.longitude), e.lon, 2e-5);
      // A metre of difference is allowed because OziExplorer files hold altitudes in feet, so the
      // value is converted on the way out and back.
      EXPECT_NEAR(w.altitude, e.altitude, 1);
    }
  }
}

// The <desc>, lat and lon of each <wpt> the simulator wrote.
struct Received {
  // Filled from <desc> and not from <name>, as that is where the text the uploads are judged by
  // arrives.
  std::string name;
  double lat = 0, lon = 0;
};
// A plain text scan, not an XML parser: it relies on lat being the first attribute, on double
// quotes, and on a <desc> in every <wpt>. A text without waypoints gives an empty list.
std::vector<Received> ReceivedWaypoints(const std::string& gpx) {
  std::vector<Received> out;
  std::size_t at = 0;
  while ((at = gpx.find("<wpt lat=\"", at)) != std::string::npos) {
    Received r;
    // The 10 is the length of the searched text up to the opening quote, as are the 5 for lon and
    // the 6 for <desc> below. std::stod stops by itself at the closing quote.
    r.lat = std::stod(gpx.substr(at + 10));
    r.lon = std::stod(gpx.substr(gpx.find("lon=\"", at) + 5));
    const std::size_t d = gpx.find("<desc>", at) + 6;
    r.name = gpx.substr(d, gpx.find("</desc>", d) - d);
    out.push_back(r);
    // Going on from the description moves past the current <wpt>, so the same one is not found
    // again.
    at = d;
  }
  return out;
}

// The position a pilot number is spelled in (degrees, minutes, seconds).
void SpelledPosition(int n, double& lat, double& lon) {
  // The last three digits make the latitude, the ones before them the longitude. 1234567 gives 5
  // degrees 6 minutes 7 seconds north, 5.10194, and 12 degrees 3 minutes 4 seconds east, 12.05111.
  // A short number such as 42 has longitude 0 and latitude 0:04:02, or 0.06722.
  lat = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  // The degrees take all leading digits without a modulo, which is how a seven-digit number
  // reaches 12.
  lon = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
}

TEST(FlytecTransferProgram, WaypointUploadsSendTheirJobsNamesAndTheIdentities) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  // The second point has no <desc>, which covers the empty comment. West and south signs are
  // spread over the two points so that a lost sign shows up.
  const char* const file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<wpt lat=\"46.5\" lon=\"-7.9\"><ele>2340</ele><name>TOP</name><desc>Summit of the ridge</desc></wpt>\n"
      "<wpt lat=\"-33.5\" lon=\"70.25\"><ele>570</ele><name>LAKE</name></wpt>\n"
      "</gpx>\n";
  const struct {
    const char* option;
    // Cut at 17 characters: "Summit of the ridge" ends after "rid", and with "TOP " in front it
    // ends after "the".
    Texts names;  // as the instrument keeps them, padding left out
  } jobs[] = {
      // An empty comment takes the identifier.
      {"/WR_WPT=", {"Summit of the rid", "LAKE", "COMPID 42", "CIVLID 1234567"}},
      // Identifier and comment; the identities stay as they are.
      {"/WR_WPT2=", {"TOP Summit of the", "LAKE", "COMPID 42", "CIVLID 1234567"}},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.option);
    access_test::TempDir home;
    const std::string in = home / "up.gpx";
    ASSERT_EQ(WriteFileReplacing(in, file), 0);
    DemoRun run;
    // The demo waypoints are left out so that waypoints.gpx can be compared with the upload alone.
    run.simArgs = {"flytec", "--no-demo-waypoints", "--received", home.path()};
    run.cliArgs = {job.option + in, "/COMPID=42", "/CIVLID=1234567", "/EXIT"};
    run.keep = KeepTransfer;
    const ProgramOutcome o = RunDemoJob(run, home.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // Four are announced although the file has two: the competition and CIVL numbers each go out
    // as a waypoint of their own, after those of the file.
    EXPECT_EQ(o.messages, (Texts{"Transfer started", "Sent wpt 1/4", "Sent wpt 2/4", "Sent wpt 3/4", "Sent wpt 4/4",
                                 "Transfer completed"}))
        << o.err;
    const auto gpx = ReadWholeFile(home / "waypoints.gpx");
    ASSERT_TRUE(gpx.has_value()) << o.err;
    const auto got = ReceivedWaypoints(*gpx);
    ASSERT_EQ(got.size(), 4u) << *gpx;
    Texts names;
    for (const Received& r : got) names.push_back(r.name);
    EXPECT_EQ(names, job.names);
    EXPECT_NEAR(got[0].lat, 46.5, 2e-5);
    EXPECT_NEAR(got[0].lon, -7.9, 2e-5);
    EXPECT_NEAR(got[1].lat, -33.5, 2e-5);
    // The identity waypoints have no position in any input file; theirs is worked out from the
    // number itself.
    double lat = 0, lon = 0;
    SpelledPosition(42, lat, lon);
    EXPECT_NEAR(got[2].lat, lat, 2e-5);
    EXPECT_NEAR(got[2].lon, lon, 2e-5);
    SpelledPosition(1234567, lat, lon);
    EXPECT_NEAR(got[3].lat, lat, 2e-5);
    EXPECT_NEAR(got[3].lon, lon, 2e-5);
  }
}

// One airspace for each kind of outline: a circle, a polygon and an arc closed by a point. The
// first name is longer than the 17 characters that are kept.
const char kOpenAir[] =
    "AC CTR\nAN A CIRCLE WITH A VERY LONG NAME\nAL GND\nAH FL95\nV X=46:15:00 N 007:30:00 E\nDC 2.5 km\n"
    "AC R\nAN TRIANGLE\nAL 1500 ft AGL\nAH 3000 ft\n"
    "DP 12:30:00 S 045:15:00 W\nDP 12:45:00 S 045:00:00 W\nDP 12:15:00 S 045:30:00 W\n"
    "AC D\nAN ARCS\nAL FL65\nAH FL95\nV D=-\nV X=46:00:00 N 008:00:00 E\n"
    "DB 46:00:00 N 008:01:12 E , 46:01:12 N 008:00:00 E\nDP 45:59:00 N 008:00:00 E\n";

TEST(FlytecTransferProgram, TheAirspaceUploadSendsTheFilesAirspaces) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string in = home / "ctr.txt";
  ASSERT_EQ(WriteFileReplacing(in, kOpenAir), 0);
  DemoRun run;
  run.simArgs = {"flytec", "--received", home.path()};
  run.cliArgs = {"/WR_CTR=" + in, "/EXIT"};
  run.keep = KeepTransfer;
  const ProgramOutcome o = RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed"})) << o.err;
  const auto text = ReadWholeFile(home / "airspace.txt");
  ASSERT_TRUE(text.has_value()) << o.err;
  // What the simulator wrote is parsed as OpenAir again, so the checks compare geometry and not
  // the spelling of coordinates.
  OpenAirParse back;
  ASSERT_TRUE(ParseOpenAirText(*text, OpenAirOptions{}, back)) << back.error << "\n" << *text;
  ASSERT_EQ(back.airspaces.size(), 3u) << *text;
  const AirspaceList& a = back.airspaces;
  EXPECT_EQ(a[0].name, "A CIRCLE WITH A V");
  EXPECT_EQ(a[0].floorText, "GND");
  EXPECT_EQ(a[1].name, "TRIANGLE");
  EXPECT_EQ(a[1].floorText, "1500 ft AGL");
  EXPECT_EQ(a[2].floorText, "FL65");
  // Every airspace read from a file carries the same warning distance.
  for (const char* name : {"A CIRCLE WITH A V", "TRIANGLE", "ARCS"}) {
    // The line break and AL right after the name show that the cut name ends there, with no
    // padding behind it.
    EXPECT_NE(text->find("AN " + std::string(name) + "\nAL"), std::string::npos) << name;
  }
  EXPECT_EQ(text->find("warning distance 200 m"), text->find("warning distance"));
  ASSERT_EQ(a[0].segments.size(), 1u);
  EXPECT_EQ(a[0].segments[0].kind, CtrSegmentKind::Circle);
  // The 2.5 km of the DC line, in metres.
  EXPECT_EQ(a[0].segments[0].radius, 2500);
  EXPECT_NEAR(a[0].segments[0].centre.lat, 46.25, 2e-5);
  ASSERT_EQ(a[1].segments.size(), 3u);
  // 12:45:00 S is 12 + 45/60 degrees, negative for south; 45:30:00 W below becomes -45.5 in the
  // same way.
  EXPECT_NEAR(a[1].segments[1].position.lat, -12.75, 2e-5);
  EXPECT_NEAR(a[1].segments[2].position.lon, -45.5, 2e-5);
  ASSERT_EQ(a[2].segments.size(), 2u);
  EXPECT_EQ(a[2].segments[0].kind, CtrSegmentKind::ArcByPoints);
  // The direction set by V D=- must survive: the arc runs from the point east of the centre to the
  // one north of it, a quarter turn anticlockwise. Lost, it would become the other three quarters.
  EXPECT_EQ(a[2].segments[0].direction, '-');
  // 1 minute 12 seconds is 72/3600, or 0.02 degrees, for both ends of the arc.
  EXPECT_NEAR(a[2].segments[0].start.lon, 8.02, 2e-5);
  EXPECT_NEAR(a[2].segments[0].end.lat, 46.02, 2e-5);
  EXPECT_NEAR(a[2].segments[1].position.lat, 45.0 + 59.0 / 60.0, 2e-5);
}

TEST(FlytecTransferProgram, ARefusedAirspaceExitsOne) {
  ASSERT_TRUE(FileExists(kCli)) << kCli << " is built with the program";
  access_test::TempDir home;
  const std::string in = home / "ctr.txt";
  ASSERT_EQ(WriteFileReplacing(in, kOpenAir), 0);
  DemoRun run;
  // Makes the instrument turn the upload down. Nothing is read back here; the refusal must show in
  // the exit code, in the last message and in the error text.
  run.simArgs = {"flytec", "--bad-upload-answer", "3"};
  run.cliArgs = {"/WR_CTR=" + in, "/EXIT"};
  run.keep = KeepTransfer;
  const ProgramOutcome o = RunDemoJob(run, home.path());
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_EQ(o.messages, (Texts{"Transfer started", "Transfer completed (error)"})) << o.err;
  EXPECT_NE(o.err.find("No further memory"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kx
