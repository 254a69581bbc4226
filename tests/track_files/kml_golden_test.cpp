// The files the writers make for small flights, byte for byte
// (support/golden.h says how to write them anew).
#include <gtest/gtest.h>

#include <string>

#include "kml_test_support.h"
#include "support/golden.h"
#include "track_files/google_earth.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_reader.h"

namespace kx {
namespace {

using kmltest::DegToSemi;
using kmltest::FillStats;
using kmltest::kAugust10;
using kmltest::LineFlight;

// The salt goes into the digest of a signed folder, so another value here changes the hash in the
// stored signed and appended files.
constexpr const char* kGoldenSalt = "golden-test-salt!";

// The stored files are also listed by name in kml_external_tools_test.cpp, which runs xmllint over
// them, so a renamed file must be renamed there too.
void ExpectGolden(const std::string& name, const std::string& text) {
  EXPECT_TRUE(golden::MatchesGolden("kml/" + name, text));
}

// A short out-and-back flight with negative heights, pilot ids, pressure
// altitudes and every trip result.
void FillSignedFlight(FlightStats& s) {
  std::vector<TrackPoint> points;
  const double lat[] = {46.9, 46.91, 46.93, 46.95, 46.94, 46.92, 46.901};
  const double lon[] = {8.4, 8.42, 8.45, 8.44, 8.41, 8.39, 8.401};
  const std::int32_t alt[] = {12000, 15105, 18440, -16, -5, 9999, 4};
  for (int i = 0; i < 7; ++i) {
    TrackPoint p;
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = kAugust10 + static_cast<TrackTime>(i * 97);
    p.latitude = DegToSemi(lat[i]);
    p.longitude = DegToSemi(lon[i]);
    p.altitude = alt[i];
    // The fourth point drops below zero: 1180 + 75 - 1300 = -45, so a negative pressure altitude
    // is printed as well.
    p.pressureAltitude = 1180 + 25 * i - (i == 3 ? 1300 : 0);
    points.push_back(p);
  }
  FillStats(s, points);
  s.isSigned = 1;
  s.utcTimes = 1;
  s.pressureAltitude = 1;
  s.competition = 1;
  s.civlPilotId = 31415;
  s.competitionPilotId = 27;
  s.downloadStamp = static_cast<std::int32_t>(kAugust10 + 5000);
  // These follow from the heights above, given in decimetres: -16 rounds to -2 m and 18440 gives
  // 1844 m.
  s.minAltitude = -2;
  s.maxAltitude = 1844;
  // The last number of each loop result is its legs less the closing gap of 105.2: 2 * 6123.4 -
  // 105.2 = 12141.6 here, and 3000 + 2900 + 3100 - 105.2 = 8894.8 for the FAI triangle.
  s.trip.outAndReturn = {0, 2, 6, 6123.4, 105.2, 12141.6};
  s.trip.flat = {0, 1, 3, 5, 6, 2200.5, 2500.25, 3800.0, 105.2, 8395.55};
  s.trip.fai = {0, 2, 4, 5, 6, 3000.0, 2900.0, 3100.0, 105.2, 8894.8};
}

TEST(KmlGolden, SignedLogbookFile) {
  FlightStats s;
  FillSignedFlight(s);
  std::string doc;
  ASSERT_EQ(BuildKmlDocument(doc, s, std::string_view("Thermals <3 & a \"]]>\" test\r\nline two"),
                             std::string_view(" Flytec\t6030  <v2.1> & more "), KmlFolderOptions{kGoldenSalt, 400}),
            0);
  ExpectGolden("logbook_signed.kml", doc);
  // Reading the text back with the same salt ties the reader to the writer, which a comparison of
  // bytes alone cannot do.
  const KmlTrackRead r = ReadKmlTrack(nullptr, doc, true, kGoldenSalt);
  EXPECT_EQ(r.signature, 2);
  EXPECT_EQ(r.points.size(), 7u);
}

TEST(KmlGolden, PlainLogbookFileWithBadTimesAndNoHeights) {
  auto points = LineFlight(26);
  for (auto& p : points) p.altitude = 0;
  // One impossible time is enough to replace the times of the whole flight by five-second steps,
  // and the start then has no 'Z' even though utcTimes is set.
  points[11].time = 0xFFFFFFFFu;
  FlightStats s;
  FillStats(s, points);
  s.utcTimes = 1;
  std::string doc;
  ASSERT_EQ(BuildKmlDocument(doc, s, std::nullopt, std::nullopt, KmlFolderOptions{kGoldenSalt, 0}), 0);
  ExpectGolden("logbook_plain.kml", doc);
}

TEST(KmlGolden, AppendedLogbookFile) {
  auto points = LineFlight(5);
  FlightStats plain;
  FillStats(plain, points);
  std::string first;
  ASSERT_EQ(BuildKmlDocument(first, plain, std::string_view("one"), std::string_view("Dev"),
                             KmlFolderOptions{kGoldenSalt, 800}),
            0);
  FlightStats s;
  FillSignedFlight(s);
  // The signed flight is written as a folder on its own and then put behind the unsigned one, so
  // the file holds both kinds.
  std::string folder;
  ASSERT_EQ(WriteKmlTrackFolder(folder, s, std::string_view("two"), std::nullopt, KmlFolderOptions{kGoldenSalt, 800}),
            0);
  std::string doc;
  ASSERT_EQ(BuildAppendedKmlDocument(first, folder, doc), 0);
  ExpectGolden("logbook_appended.kml", doc);
}

TEST(KmlGolden, WaypointAndAnimationFiles) {
  const std::vector<KmlWaypoint> w = {
      {"TAKEOF", "Takeoff north", DegToSemi(46.5), DegToSemi(8.25), 1520, 0, 0},
      {"LZ-1", "Landing field", DegToSemi(-45.5), DegToSemi(-0.75), -3, 0, 1},
  };
  ExpectGolden("waypoints.kml", BuildGoogleEarthWaypointsText(w));
  auto points = LineFlight(3);
  // A negative height checks the sign in the animation text too.
  points[2].altitude = -19;
  ExpectGolden("animation.kml", BuildTrackAnimationText(points, true));
}

}  // namespace
}  // namespace kx
