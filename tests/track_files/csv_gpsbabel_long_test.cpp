// Cross-check of the CSV track file against gpsbabel's unicsv reader, which
// nobody here wrote: every real flight Kestrix writes as CSV, with every
// extra column, reads there with the same fixes. Skipped where gpsbabel is
// missing.
#include <gtest/gtest.h>

#include "gpx_gpsbabel_support.h"
#include "gpx_test_support.h"
#include "track_files/csv_track.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

TEST(CsvGpsbabel, ReadsEveryFlightKestrixWritesWithTheSameFixes) {
  if (!kmltest::HaveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  const auto files = testing::TestDataIgcFiles();
  ASSERT_FALSE(files.empty()) << "no flights in " << testing::TestDataIgc();
  testing::ScratchDir dir;
  for (const std::string& file : files) {
    const auto igc = ReadWholeFile(file);
    ASSERT_TRUE(igc.has_value()) << file;
    const IgcParse parse = ParseIgcText(*igc);
    ASSERT_FALSE(parse.points.empty()) << file << ": " << parse.error;
    TrackWriteContext c;
    c.now = gpxtest::FixedNow();
    c.csv.absTime = c.csv.relTime = c.csv.relDist = c.csv.accDist = true;
    c.csv.bearingSeconds = c.csv.speedSeconds = c.csv.varioSeconds = 20;
    const std::string csv = dir.File("kestrix.csv");
    ASSERT_EQ(WriteFileReplacing(csv, WriteCsvTrack(parse.points, c)), 0);
    const auto run = babeltest::Gpsbabel("-i unicsv", csv, "unicsv", dir.File("babel.csv"));
    ASSERT_TRUE(run.ok) << file << ": " << run.messages;
    const auto rows = babeltest::ParseUnicsv(run.output);
    ASSERT_EQ(rows.size(), parse.points.size()) << file;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TrackPoint& p = parse.points[i];
      const auto [date, time] = babeltest::DateAndTime(p.time);
      ASSERT_EQ(rows[i]["Date"], date) << file << " fix " << i;
      ASSERT_EQ(rows[i]["Time"], time) << file << " fix " << i;
      ASSERT_NEAR(rows[i].Number("Latitude"), babeltest::Degrees(p.latitude), 0.51e-6) << file << " fix " << i;
      ASSERT_NEAR(rows[i].Number("Longitude"), babeltest::Degrees(p.longitude), 0.51e-6) << file << " fix " << i;
    }
  }
}

}  // namespace
}  // namespace kx
