// Real flights through --convert: IGC to logbook KML (which xmllint must
// accept) and back to IGC keep every fix with both heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/clock.h"
#include "core/files.h"
#include "formats/convert.h"
#include "track_files/igc_reader.h"
#include "track_files/track_files_test_support.h"

namespace kx {
namespace {

std::vector<std::string> RealFlights() {
  std::vector<std::string> files;
  std::error_code ec;
  // Given ec, the iterator's constructor reports a missing folder there instead of throwing. The
  // loop then runs zero times, and the empty list makes the test skip itself.
  for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRIX_TESTDATA_DIR) + "/igc", ec)) {
    // The comparison is case-sensitive, so a file ending in .IGC is passed over.
    if (e.path().extension() == ".igc") files.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting makes every run take the flights in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ConvertRealFlights, IgcToKmlAndBackKeepsEveryFix) {
  const auto flights = RealFlights();
  if (flights.empty()) GTEST_SKIP() << "no IGC test data";
  // Exit status 0 means that the shell found xmllint. Without it only the XML check is dropped;
  // the round trip still runs.
  const bool lint = std::system("command -v xmllint >/dev/null 2>&1") == 0;
  testing::ScratchDir dir;
  FixedClock clock(1714979289);
  for (const auto& f : flights) {
    SCOPED_TRACE(f);
    const std::string kml = dir.File("flight.kml");
    const std::string igc = dir.File("back.igc");
    ConvertRequest there;
    there.input = f;
    there.output = kml;
    // Both output names are used again for each flight, so from the second flight on the files
    // already exist.
    there.overwrite = true;
    const ConvertOutcome a = ConvertFile(there, clock);
    ASSERT_EQ(a.exitCode, 0) << a.message;
    if (lint) {
      EXPECT_EQ(std::system(("xmllint --noout '" + kml + "'").c_str()), 0);
    }
    ConvertRequest back;
    back.input = kml;
    back.output = igc;
    back.overwrite = true;
    const ConvertOutcome b = ConvertFile(back, clock);
    ASSERT_EQ(b.exitCode, 0) << b.message;
    EXPECT_EQ(a.message, b.message);

    const std::string original = testing::ReadText(f);
    const IgcParse p = ParseIgcText(original);
    const IgcParse q = ParseIgcText(testing::ReadText(igc));
    // The loop indexes q by the size of p, so the sizes must be equal first. A failed ASSERT ends
    // the whole test, leaving later flights untried.
    ASSERT_EQ(p.points.size(), q.points.size());
    for (std::size_t i = 0; i < p.points.size(); ++i) {
      ASSERT_EQ(q.points[i].time, p.points[i].time) << i;
      ASSERT_EQ(q.points[i].latitude, p.points[i].latitude) << i;
      ASSERT_EQ(q.points[i].longitude, p.points[i].longitude) << i;
      ASSERT_EQ(q.points[i].altitude, p.points[i].altitude) << i;
      ASSERT_EQ(q.points[i].pressureAltitude, p.points[i].pressureAltitude) << i;
    }
  }
}

}  // namespace
}  // namespace kx
