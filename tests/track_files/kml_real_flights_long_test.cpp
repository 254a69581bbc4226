// Real flights from the IGC test data through the unattended writer (as the
// IGC-to-KML conversion uses it), then through our reader, xmllint and
// gpsbabel.
#include <gtest/gtest.h>

#include <string>

#include "kml_test_support.h"
#include "track_files/kml_hash.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_save.h"
#include "ui/settings.h"

namespace kx {
namespace {

using kmltest::Quoted;
using kmltest::RunCommand;
using kmltest::Slurp;
using kmltest::TempDir;

// Stands in for the statistics and the trip optimiser: results spread over
// the flight, so the result placemarks have their known number of points.
KmlFlightAnalysis SpreadResults() {
  KmlFlightAnalysis a;
  a.optimiseTrip = [](FlightStats& s) {
    const int n = s.count;
    s.trip.open = {0, n - 1, 1};
    s.trip.three = {0, n / 2, n - 1, 1, 1, 2};
    s.trip.four = {0, n / 3, 2 * n / 3, n - 1, 1, 1, 1, 3};
    s.trip.five = {0, n / 4, n / 2, 3 * n / 4, n - 1, 1, 1, 1, 1, 4};
    return 0;
  };
  return a;
}

TEST(KmlRealFlights, ConvertedFlightsKeepEveryFix) {
  const auto files = kmltest::IgcTestFiles();
  if (files.empty()) GTEST_SKIP() << "no IGC test data";
  const bool xmllint = kmltest::HaveTool("xmllint"), gpsbabel = kmltest::HaveTool("gpsbabel");
  const Settings settings = Settings::Defaults();
  TempDir dir;
  for (const auto& igc : files) {
    SCOPED_TRACE(igc);
    UnattendedKmlInput input;
    input.points = kmltest::ReadIgcFixes(igc);
    ASSERT_GE(input.points.size(), 5u);
    input.pressureAltitude = true;
    input.utcTimes = true;
    const std::string job = dir.File("flight");
    ASSERT_EQ(WriteUnattendedKmlForJob(nullptr, settings, input, SpreadResults(), job, true), 0);
    const std::string path = job + ".kml";
    const std::string text = Slurp(path);

    const KmlTrackRead r = ReadKmlTrack(nullptr, text, true, KmlHashSalt(settings));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.points.size(), input.points.size());
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      ASSERT_EQ(r.points[i].time, input.points[i].time) << i;
      ASSERT_EQ(r.points[i].pressureAltitude, input.points[i].pressureAltitude) << i;
      ASSERT_EQ(r.points[i].altitude, input.points[i].altitude) << i;  // whole metres already
      ASSERT_LE(std::abs(r.points[i].latitude - input.points[i].latitude), 13) << i;
    }
    if (xmllint) {
      const auto lint = RunCommand("xmllint --noout " + Quoted(path));
      EXPECT_EQ(lint.status, 0) << lint.output.substr(0, 500);
    }
    if (gpsbabel) {
      const auto b = RunCommand("gpsbabel -t -i kml -f " + Quoted(path) + " -o unicsv -F -");
      ASSERT_EQ(b.status, 0) << b.output.substr(0, 500);
      std::size_t lines = 0;
      for (char c : b.output) lines += c == '\n';
      EXPECT_EQ(lines, 1 + input.points.size() + 14);
    }

    // Signed, the same flight checks valid, and one edited digit breaks it.
    input.isSigned = true;
    ASSERT_EQ(WriteUnattendedKmlForJob(nullptr, settings, input, SpreadResults(), job, true), 0);
    EXPECT_EQ(CheckKmlFileHash(path, KmlHashSalt(settings)).status, KmlHashStatus::Valid);
    std::string edited = Slurp(path);
    const std::size_t at = edited.rfind("\r\n        </coordinates>") - 1;  // the last height's last digit
    edited[at] = edited[at] == '9' ? '8' : '9';
    ASSERT_EQ(WriteFileReplacing(path, edited), 0);
    EXPECT_EQ(CheckKmlFileHash(path, KmlHashSalt(settings)).status, KmlHashStatus::Invalid);
  }
}

}  // namespace
}  // namespace kx
