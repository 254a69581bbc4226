// Cross-checks with a program no one here wrote: gpsbabel reads what we
// write, and we read what it writes, with the same positions (to each
// format's precision), altitudes and names. unicsv is the neutral side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "core/files.h"
#include "gpsbabel_waypoint_support.h"
#include "waypoint_file_support.h"
#include "waypoints/cup_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/winpilot_waypoints.h"

namespace kx {
namespace {

using wpt_gpsbabel::HaveGpsbabel;
using wpt_gpsbabel::Scratch;

bool Gpsbabel(const std::string& in, const std::string& inPath, const std::string& out, const std::string& outPath) {
  return wpt_gpsbabel::Gpsbabel("", in, inPath, out, outPath);
}

using wpt_gpsbabel::ReadUnicsv;

struct Crossed {
  const char* babel;     // gpsbabel's name of the format
  WaypointReader read;
  WaypointWriter write;
  double degrees;        // the format's precision
  bool numbered;         // the WinPilot mapping: number as identifier, name as comment
  const char* file;      // gpsbabel's OziExplorer writer puts its own extension on the name
};

const Crossed kFormats[] = {
    {"ozi", ReadOziWaypoints, WriteOziWaypoints, 1.1e-6, false, "theirs.wpt"},
    {"cup", ReadCupWaypoints, WriteCupWaypoints, 0.0011 / 60, false, "theirs.cup"},
    {"cambridge", ReadWinPilotWaypoints, WriteWinPilotWaypoints, 0.0011 / 60, true, "theirs.dat"},
};

// Names without commas: gpsbabel's SeeYou reader splits at every comma,
// quotes or not.
WaypointList CrossList() {
  return {wpttest::Wpt("TOP", "Summit cross", 46.5432109, 8.1234567, 2970),
          wpttest::Wpt("LZ-2", "Landing field", -33.8765432, 151.2109876, 4),
          wpttest::Wpt("W99", "Wind sock 3", 0.0123456, -0.7654321, 0),
          wpttest::Wpt("SEA", "Near the sea", 31.5, -115.25, 12)};
}

TEST(WaypointGpsbabel, ItReadsWhatWeWrite) {
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  const WaypointList list = CrossList();
  for (const Crossed& f : kFormats) {
    Scratch dir;
    ASSERT_EQ(WriteFileReplacing(dir.File("ours"), f.write(list, wpttest::WriteContext())), 0);
    ASSERT_TRUE(Gpsbabel(f.babel, dir.File("ours"), "unicsv", dir.File("theirs.csv"))) << f.babel;
    const auto rows = ReadUnicsv(dir.File("theirs.csv"));
    ASSERT_EQ(rows.size(), list.size()) << f.babel;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& row = rows[i];
      EXPECT_NEAR(std::stod(row.at("Latitude")), wpttest::SemiToDeg(list[i].latitude), f.degrees) << f.babel << i;
      EXPECT_NEAR(std::stod(row.at("Longitude")), wpttest::SemiToDeg(list[i].longitude), f.degrees) << f.babel << i;
      EXPECT_NEAR(std::stod(row.at("Altitude")), list[i].altitude, 0.5) << f.babel << i;
      EXPECT_EQ(row.at("Name"), list[i].Identifier()) << f.babel << i;
      // WinPilot names and comments are cut to 12 characters.
      const std::string comment(list[i].Comment().substr(0, f.numbered ? 12 : 40));
      if (row.count("Description")) {
        EXPECT_EQ(row.at("Description"), comment) << f.babel << i;
      }
    }
  }
}

TEST(WaypointGpsbabel, WeReadWhatItWrites) {
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  const WaypointList list = CrossList();
  std::string csv = "name,lat,lon,alt,desc\n";
  for (const Waypoint& w : list) {
    csv += std::string(w.Identifier()) + "," + std::to_string(wpttest::SemiToDeg(w.latitude)) + "," +
           std::to_string(wpttest::SemiToDeg(w.longitude)) + "," + std::to_string(w.altitude) + "," +
           std::string(w.Comment()) + "\n";
  }
  for (const Crossed& f : kFormats) {
    Scratch dir;
    ASSERT_EQ(WriteFileReplacing(dir.File("in.csv"), csv), 0);
    ASSERT_TRUE(Gpsbabel("unicsv", dir.File("in.csv"), f.babel, dir.File(f.file))) << f.babel;
    const auto text = ReadWholeFile(dir.File(f.file));
    ASSERT_TRUE(text.has_value()) << f.babel;
    const WaypointFileRead r = f.read(*text, wpttest::ReadContext());
    ASSERT_EQ(r.error, "") << f.babel << "\n" << *text;
    ASSERT_EQ(r.waypoints.size(), list.size()) << f.babel << "\n" << *text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Waypoint& a = list[i];
      const Waypoint& b = r.waypoints[i];
      // unicsv holds six decimals of a degree on the way in.
      const double tolerance = f.degrees + 0.6e-6;
      EXPECT_NEAR(wpttest::SemiToDeg(b.latitude), wpttest::SemiToDeg(a.latitude), tolerance) << f.babel << i;
      EXPECT_NEAR(wpttest::SemiToDeg(b.longitude), wpttest::SemiToDeg(a.longitude), tolerance) << f.babel << i;
      EXPECT_EQ(b.altitude, a.altitude) << f.babel << i;
      if (f.numbered) {
        EXPECT_EQ(b.Identifier(), std::to_string(i + 1)) << f.babel;
        EXPECT_EQ(b.Comment(), a.Identifier()) << f.babel;
      } else {
        EXPECT_EQ(b.Identifier(), a.Identifier()) << f.babel << i;
      }
    }
  }
}

}  // namespace
}  // namespace kx
