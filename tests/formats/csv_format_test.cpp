// The CSV row of the registry: tracks only, read back as written.
#include <gtest/gtest.h>

#include "formats/csv_format.h"
#include "track_files/gpx_test_support.h"

namespace kx {
namespace {

TEST(CsvFormatRow, NamesIndicesAndTracksOnly) {
  const FileFormat& f = CsvFormat();
  EXPECT_STREQ(f.name, "csv");
  EXPECT_STREQ(f.filterName, "CSV");
  EXPECT_STREQ(f.extension, ".csv");
  EXPECT_EQ(f.importIndex, 9);
  EXPECT_EQ(f.exportIndex, 5);
  ASSERT_NE(f.readTrack, nullptr);
  ASSERT_NE(f.writeTrack, nullptr);
  // The row fills in only what the format can do, and a null pointer marks a missing ability, so
  // code that uses a row has to test the pointer before calling through it.
  EXPECT_EQ(f.readWaypoints, nullptr);
  EXPECT_EQ(f.writeWaypoints, nullptr);
  EXPECT_EQ(f.looksLike, nullptr);

  TrackWriteContext w;
  w.now = gpxtest::FixedNow();
  w.csv.speedSeconds = 10;
  const std::vector<TrackPoint> points = testing::GridTrack(5, 555674400);
  const std::string text = f.writeTrack(points, w);
  // Only the part before the first carriage return is compared, which ties the test to the column
  // names and their order and not to the values of the points.
  EXPECT_EQ(text.substr(0, text.find('\r')), "Date/time,Latitude,Longitude,H-GPS,H-Baro,Speed");
  const TrackFileRead r = f.readTrack(text, TrackReadContext{});
  EXPECT_EQ(r.points.size(), points.size());
  EXPECT_TRUE(r.hasPressureAltitude);
}

}  // namespace
}  // namespace kx
