// What other programs make of our files: xmllint must find every file we
// write well-formed, and gpsbabel must read the logbook file's tracks. Each
// test is skipped where its tool is missing.
#include <gtest/gtest.h>

#include <string>

#include "kml_test_support.h"
#include "track_files/google_earth.h"
#include "track_files/kml_logbook.h"
#include "track_files/kml_reader.h"
#include "track_files/kml_save.h"
#include "ui/settings.h"

namespace kx {
namespace {

using kmltest::DegToSemi;
using kmltest::FillStats;
using kmltest::LineFlight;
using kmltest::Quoted;
using kmltest::RunCommand;
using kmltest::TempDir;

// Files with every kind of text a person or a device may hand us.
std::vector<std::pair<std::string, std::string>> AwkwardFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  auto points = LineFlight(31);
  points[4].altitude = -123;
  FlightStats s;
  FillStats(s, points);
  s.isSigned = 1;
  s.pressureAltitude = 1;
  s.competition = 1;
  s.civlPilotId = 5;
  s.downloadStamp = 1;
  s.trip.outAndReturn = {0, 10, 30, 1000, 10, 1990};
  s.trip.fai = {0, 5, 10, 20, 30, 1, 1, 1, 1, 2};
  std::string doc;
  EXPECT_EQ(BuildKmlDocument(doc, s, std::string_view("<b>bold</b> & \"q\" ]]> ]]]]> \x01 caf\xC3\xA9 \r\n end ]]"),
                             std::string_view("A&B <\"x\"> 'y' \x02\xE9"), KmlFolderOptions{"s", 800}),
            0);
  files.emplace_back("logbook.kml", doc);
  std::string folder;
  EXPECT_EQ(WriteKmlTrackFolder(folder, s, std::nullopt, std::nullopt, KmlFolderOptions{"s", 800}), 0);
  std::string appended;
  EXPECT_EQ(BuildAppendedKmlDocument(doc, folder, appended), 0);
  files.emplace_back("appended.kml", appended);
  files.emplace_back("waypoints.kml",
                     BuildGoogleEarthWaypointsText({{"A&<>\"", "c'&\x03\xE9", DegToSemi(1), DegToSemi(2), 3, 0, 0}}));
  files.emplace_back("animation.kml", BuildTrackAnimationText(points, true));
  return files;
}

TEST(KmlExternalTools, XmllintFindsEveryWrittenFileWellFormed) {
  if (!kmltest::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  TempDir dir;
  for (const auto& [name, text] : AwkwardFiles()) {
    ASSERT_EQ(WriteFileNew(dir.File(name), text), 0);
    const auto r = RunCommand("xmllint --noout " + Quoted(dir.File(name)));
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
  }
  for (const char* golden : {"logbook_signed.kml", "logbook_plain.kml", "logbook_appended.kml", "waypoints.kml",
                             "animation.kml"}) {
    const auto r = RunCommand("xmllint --noout " + Quoted(std::string(KESTRIX_SOURCE_DIR) + "/tests/data/kml/" + golden));
    EXPECT_EQ(r.status, 0) << golden << ": " << r.output;
  }
}

TEST(KmlExternalTools, GpsbabelReadsTheLogbookTrack) {
  if (!kmltest::HaveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  TempDir dir;
  const auto files = AwkwardFiles();
  ASSERT_EQ(WriteFileNew(dir.File("logbook.kml"), files[0].second), 0);
  const auto r = RunCommand("gpsbabel -t -i kml -f " + Quoted(dir.File("logbook.kml")) + " -o unicsv -F -");
  ASSERT_EQ(r.status, 0) << r.output;
  int lines = 0;
  for (char c : r.output) lines += c == '\n';
  // A header, the 31 track points and the points of the result lines:
  // 5 + 4 + 3 + 2 distances, 3 out-and-return, 4 + 2 FAI triangle.
  EXPECT_EQ(lines, 1 + 31 + 14 + 3 + 6) << r.output;
  EXPECT_NE(r.output.find("46.904000,8.405200,-12"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace kx
