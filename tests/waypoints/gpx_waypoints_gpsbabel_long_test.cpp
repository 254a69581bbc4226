// GPX waypoints crossed with gpsbabel, a program no one here wrote: it
// reads what we write (-w -i gpx), and we read what it writes, with the
// same positions, altitudes and names. unicsv is the neutral side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "core/files.h"
#include "gpsbabel_waypoint_support.h"
#include "waypoint_file_support.h"
#include "waypoints/gpx_waypoints.h"

namespace kx {
namespace {

using wpt_gpsbabel::HaveGpsbabel;
using wpt_gpsbabel::Scratch;

// Adds -w to every run, so that gpsbabel handles waypoints in both directions.
bool Gpsbabel(const std::string& in, const std::string& inPath, const std::string& out, const std::string& outPath) {
  return wpt_gpsbabel::Gpsbabel("-w", in, inPath, out, outPath);
}

using wpt_gpsbabel::ReadUnicsv;

// Both hemispheres, near the zero lines, a point below sea level.
WaypointList CrossList() {
  // The names already keep the identifier rules, so reading them back changes nothing. Names and
  // comments must stay free of commas and quotes, because the CSV text below is joined without
  // quoting.
  return {wpttest::Wpt("TOP", "Summit cross", 46.5432109, 8.1234567, 2970),
          wpttest::Wpt("LZ-2", "Landing field", -33.8765432, 151.2109876, 4),
          wpttest::Wpt("W99", "Wind sock 3", 0.0123456, -0.7654321, 0),
          wpttest::Wpt("SEA", "Dead sea shore", 31.5, 35.5, -400)};
}

TEST(GpxWaypointsGpsbabel, ItReadsWhatWeWrite) {
  // Without the program there is nothing to compare with, so the test is skipped and does not
  // fail.
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  const WaypointList list = CrossList();
  Scratch dir;
  // WriteFileReplacing returns 0 on success. The folder and both files go when dir leaves scope,
  // so everything must be read before the test ends.
  ASSERT_EQ(WriteFileReplacing(dir.File("ours.gpx"), WriteGpxWaypoints(list, wpttest::WriteContext())), 0);
  ASSERT_TRUE(Gpsbabel("gpx", dir.File("ours.gpx"), "unicsv", dir.File("theirs.csv")));
  const auto rows = ReadUnicsv(dir.File("theirs.csv"));
  // This has to be fatal, since the loop indexes rows by the position in list. The whole CSV is
  // printed to show what gpsbabel made of the file.
  ASSERT_EQ(rows.size(), list.size()) << ReadWholeFile(dir.File("theirs.csv")).value_or("");
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows[i];
    // The GPX text holds six decimals of a degree, which can cost 0.5e-6 before gpsbabel reads it;
    // the tolerance leaves room for one more such rounding. A missing column makes row.at throw,
    // which fails the test.
    EXPECT_NEAR(std::stod(row.at("Latitude")), wpttest::SemiToDeg(list[i].latitude), 1.1e-6);
    EXPECT_NEAR(std::stod(row.at("Longitude")), wpttest::SemiToDeg(list[i].longitude), 1.1e-6);
    EXPECT_NEAR(std::stod(row.at("Altitude")), list[i].altitude, 0.5);
    EXPECT_EQ(row.at("Name"), list[i].Identifier());
  }
}

TEST(GpxWaypointsGpsbabel, WeReadWhatItWrites) {
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  const WaypointList list = CrossList();
  std::string csv = "name,lat,lon,alt,desc\n";
  for (const Waypoint& w : list) {
    // std::to_string prints six decimals, so 46.5432109 goes in as 46.543211. This loss is why the
    // positions below are compared with a tolerance.
    csv += std::string(w.Identifier()) + "," + std::to_string(wpttest::SemiToDeg(w.latitude)) + "," +
           std::to_string(wpttest::SemiToDeg(w.longitude)) + "," + std::to_string(w.altitude) + "," +
           std::string(w.Comment()) + "\n";
  }
  Scratch dir;
  ASSERT_EQ(WriteFileReplacing(dir.File("in.csv"), csv), 0);
  ASSERT_TRUE(Gpsbabel("unicsv", dir.File("in.csv"), "gpx", dir.File("theirs.gpx")));
  const auto text = ReadWholeFile(dir.File("theirs.gpx"));
  ASSERT_TRUE(text.has_value());
  const WaypointFileRead r = ReadGpxWaypoints(*text, wpttest::ReadContext());
  ASSERT_EQ(r.error, "") << *text;
  ASSERT_EQ(r.waypoints.size(), list.size()) << *text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const Waypoint& a = list[i];
    const Waypoint& b = r.waypoints[i];
    // unicsv holds six decimals of a degree on the way in.
    EXPECT_NEAR(wpttest::SemiToDeg(b.latitude), wpttest::SemiToDeg(a.latitude), 1.2e-6);
    EXPECT_NEAR(wpttest::SemiToDeg(b.longitude), wpttest::SemiToDeg(a.longitude), 1.2e-6);
    // Whole metres and short names lose nothing on the way, so they must match exactly, the -400
    // of the point below sea level included.
    EXPECT_EQ(b.altitude, a.altitude);
    EXPECT_EQ(b.Identifier(), a.Identifier());
  }
}

}  // namespace
}  // namespace kx
