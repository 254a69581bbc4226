// Each format written and read back keeps what it can carry, to its
// precision.
#include <gtest/gtest.h>

#include <cmath>

#include "waypoint_file_support.h"
#include "waypoints/compegps_waypoints.h"
#include "waypoints/cup_waypoints.h"
#include "waypoints/geo_waypoints.h"
#include "waypoints/ozi_waypoints.h"
#include "waypoints/utm_waypoints.h"
#include "waypoints/winpilot_waypoints.h"

namespace kx {
namespace {

struct Format {
  const char* name;
  WaypointReader read;
  WaypointWriter write;
  double degrees;        // position precision
  bool keepsId;          // false: WinPilot gives the running number
  bool keepsType;
  bool keepsTime;
  bool commentOrId;      // an empty comment comes back as the identifier
};

const Format kFormats[] = {
    {"ozi", ReadOziWaypoints, WriteOziWaypoints, 0.6e-6, true, false, true, false},
    {"geo", ReadGeoWaypoints, WriteGeoWaypoints, 0.006 / 3600, true, true, false, false},
    {"utm", ReadUtmWaypoints, WriteUtmWaypoints, 1.5 / 111000 / std::cos(34 * kPi / 180), true, true, false, false},
    {"cup", ReadCupWaypoints, WriteCupWaypoints, 0.0006 / 60, true, true, false, true},
    {"winpilot", ReadWinPilotWaypoints, WriteWinPilotWaypoints, 0.0006 / 60, false, true, false, false},
    {"compegps", ReadCompeGpsWaypoints, WriteCompeGpsWaypoints, 0.6e-7, true, true, false, false},
};

TEST(WaypointRoundTrip, EachFormatKeepsWhatItCarries) {
  const WaypointList list = wpttest::SampleList();
  const TrackTime now = CalendarToTrackTime(wpttest::FixedNow());
  for (const Format& f : kFormats) {
    const WaypointFileRead r = f.read(f.write(list, wpttest::WriteContext()), wpttest::ReadContext());
    ASSERT_EQ(r.error, "") << f.name;
    ASSERT_EQ(r.waypoints.size(), list.size()) << f.name;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Waypoint& a = list[i];
      const Waypoint& b = r.waypoints[i];
      // The geographic and UTM files clamp what lies below sea level.
      const bool clamps = std::string_view(f.name) == "geo" || std::string_view(f.name) == "utm" ||
                          std::string_view(f.name) == "ozi";
      EXPECT_NEAR(wpttest::SemiToDeg(b.latitude), wpttest::SemiToDeg(a.latitude), f.degrees) << f.name << i;
      EXPECT_NEAR(wpttest::SemiToDeg(b.longitude), wpttest::SemiToDeg(a.longitude), f.degrees) << f.name << i;
      // WinPilot heights are read as the value plus a half, truncated, so a
      // whole negative height comes back one metre higher.
      const bool halfUp = std::string_view(f.name) == "winpilot";
      const std::int32_t height = a.altitude >= 0 ? a.altitude : clamps ? 0 : halfUp ? a.altitude + 1 : a.altitude;
      EXPECT_EQ(b.altitude, height) << f.name << i;
      if (f.keepsId) {
        EXPECT_EQ(b.Identifier(), a.Identifier()) << f.name << i;
        const std::string_view comment = f.commentOrId && a.Comment().empty() ? a.Identifier() : a.Comment();
        EXPECT_EQ(b.Comment(), comment) << f.name << i;
      } else {
        EXPECT_EQ(b.Identifier(), std::to_string(i + 1)) << f.name;
        EXPECT_EQ(b.Comment(), a.Identifier()) << f.name;
      }
      EXPECT_EQ(b.type, f.keepsType ? a.type : kWaypointPoint) << f.name << i;
      EXPECT_EQ(b.time, f.keepsTime ? a.time : now) << f.name << i;
    }
  }
}

// Text that came from elsewhere (GPX, an instrument) reaches every writer
// as the same bytes, and none of them lets a line break end a line early.
TEST(WaypointRoundTrip, WritersKeepUtf8BytesAndLines) {
  const std::string name = "K\xC3\xB6nigsee \xE2\x82\xAC";
  WaypointList list = {wpttest::Wpt("KS", name, 47.5, 12.9, 603)};
  WaypointList broken = {wpttest::Wpt("KS", "two\r\nlines", 47.5, 12.9, 603)};
  for (const Format& f : kFormats) {
    const std::string text = f.write(list, wpttest::WriteContext());
    if (std::string_view(f.name) != "winpilot") {
      EXPECT_NE(text.find(name), std::string::npos) << f.name;
    }
    const WaypointFileRead r = f.read(f.write(broken, wpttest::WriteContext()), wpttest::ReadContext());
    EXPECT_EQ(r.error, "") << f.name;
    EXPECT_EQ(r.waypoints.size(), 1u) << f.name;
  }
}

TEST(WaypointRoundTrip, NumbersIgnoreTheProcessLocale) {
  std::vector<std::string> inC;
  for (const Format& f : kFormats) inC.push_back(f.write(wpttest::SampleList(), wpttest::WriteContext()));
  wpttest::InDecimalCommaLocale([&] {
    for (std::size_t k = 0; k < std::size(kFormats); ++k) {
      const Format& f = kFormats[k];
      EXPECT_EQ(f.write(wpttest::SampleList(), wpttest::WriteContext()), inC[k]) << f.name;
      const WaypointFileRead r = f.read(inC[k], wpttest::ReadContext());
      EXPECT_EQ(r.waypoints.size(), 4u) << f.name;
    }
  });
}

}  // namespace
}  // namespace kx
