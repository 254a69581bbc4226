// Cross-checks of the GPX files against gpsbabel, a GPX reader and writer
// nobody here wrote: it must read every real flight Kestrix writes as GPX
// with the same fixes, and Kestrix must read the GPX it writes from the same
// flights with the same fixes. Skipped where gpsbabel is missing.
#include <gtest/gtest.h>

#include "gpx_gpsbabel_support.h"
#include "gpx_test_support.h"
#include "track_files/gpx_track.h"
#include "track_files/igc_reader.h"
#include "waypoints/gpx_waypoints.h"

namespace kx {
namespace {

using babeltest::DateAndTime;
using babeltest::Degrees;
using babeltest::MilliMinutes;

// Holds the list of real flights and a scratch directory. GoogleTest builds a new fixture for each
// test, so files are reused only between the flights of one test, where every round overwrites the
// same names. A missing gpsbabel skips the test, but a missing set of flights fails it.
class GpxGpsbabel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kmltest::HaveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
    files_ = testing::TestDataIgcFiles();
    ASSERT_FALSE(files_.empty()) << "no flights in " << testing::TestDataIgc();
  }
  // Uses EXPECT because ASSERT cannot return from a function with a value; an unreadable file is
  // parsed as empty text and yields no points. The explicit move is needed, since a member of a
  // local object would otherwise be copied on return.
  std::vector<TrackPoint> Flight(const std::string& file) {
    const auto text = ReadWholeFile(file);
    EXPECT_TRUE(text.has_value()) << file;
    IgcParse parse = ParseIgcText(text ? *text : std::string());
    EXPECT_FALSE(parse.points.empty()) << file << ": " << parse.error;
    return std::move(parse.points);
  }
  std::vector<std::string> files_;
  testing::ScratchDir dir_;
};

TEST_F(GpxGpsbabel, ReadsEveryFlightKestrixWritesWithTheSameFixes) {
  for (const std::string& file : files_) {
    const std::vector<TrackPoint> points = Flight(file);
    TrackWriteContext c;
    c.now = gpxtest::FixedNow();
    // The ampersand and angle brackets make the header depend on correct XML escaping.
    c.header.pilot = "Pilot & <Co>";
    const std::string gpx = dir_.File("kestrix.gpx");
    ASSERT_EQ(WriteFileReplacing(gpx, WriteGpxTrack(points, c)), 0);
    if (kmltest::HaveTool("xmllint")) {
      const auto lint = kmltest::RunCommand("xmllint --noout " + kmltest::Quoted(gpx));
      EXPECT_EQ(lint.status, 0) << file << ": " << lint.output;
    }
    const auto run = babeltest::Gpsbabel("-t -i gpx", gpx, "unicsv", dir_.File("babel.csv"));
    ASSERT_TRUE(run.ok) << file << ": " << run.messages;
    const auto rows = babeltest::ParseUnicsv(run.output);
    // Must be fatal: the loop below indexes rows by the position of the fix.
    ASSERT_EQ(rows.size(), points.size()) << file;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& p = points[i];
      const auto& row = rows[i];
      const auto [date, time] = DateAndTime(p.time);
      ASSERT_EQ(row["Date"], date) << file << " fix " << i;
      ASSERT_EQ(row["Time"], time) << file << " fix " << i;
      // Six decimals of a degree, as written.
      ASSERT_NEAR(row.Number("Latitude"), Degrees(p.latitude), 0.51e-6) << file << " fix " << i;
      // Six decimals are off by at most 0.5e-6 degrees; the extra 0.01e-6 leaves room for
      // floating-point error.
      ASSERT_NEAR(row.Number("Longitude"), Degrees(p.longitude), 0.51e-6) << file << " fix " << i;
      if (row.Has("Altitude")) {
        // Fix altitudes are tenths of a metre, so 12034 stands for 1203.4 m. A row without a
        // height is accepted only for altitude 0.
        ASSERT_NEAR(row.Number("Altitude"), p.altitude / 10.0, 0.051) << file << " fix " << i;
      } else {
        ASSERT_EQ(p.altitude, 0) << file << " fix " << i;
      }
    }
  }
}

TEST_F(GpxGpsbabel, KestrixReadsTheGpxGpsbabelWritesFromEveryFlight) {
  for (const std::string& file : files_) {
    const std::vector<TrackPoint> points = Flight(file);
    const std::string gpx = dir_.File("babel.gpx");
    const auto run = babeltest::Gpsbabel("-t -i igc", file, "gpx", gpx);
    ASSERT_TRUE(run.ok) << file << ": " << run.messages;
    bool anyGnss = false;
    for (const auto& p : points) anyGnss = anyGnss || p.altitude != 0;
    // gpsbabel gives one track per altitude the flight carries, the GNSS
    // altitude last; its heights are the ones to compare.
    std::size_t offered = 0;
    TrackReadContext c;
    c.now = gpxtest::FixedNow();
    // Picks the last track offered. If the reader never asks, offered stays 0, which the height
    // check below relies on.
    c.chooseTrack = [&](const std::vector<std::string>& lines) {
      offered = lines.size();
      return static_cast<int>(lines.size()) - 1;
    };
    const TrackFileRead r = ReadGpxTrack(run.output, c);
    ASSERT_TRUE(r.error.empty()) << file << ": " << r.error;
    EXPECT_LE(offered, 2u) << file;
    ASSERT_EQ(r.points.size(), points.size()) << file;
    // Two tracks mean that the last one holds GNSS heights, even if they are all zero. With no
    // choice of two and no GNSS height in the flight, the heights are compared with the pressure
    // altitude.
    const bool gnssHeights = anyGnss || offered == 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& a = points[i];
      const TrackPoint& b = r.points[i];
      ASSERT_EQ(b.time, a.time) << file << " fix " << i;
      // Comparing at IGC precision absorbs the rounding of the GPX text: half of the sixth decimal
      // of a degree is only 0.03 thousandths of a minute.
      ASSERT_EQ(MilliMinutes(b.latitude), MilliMinutes(a.latitude)) << file << " fix " << i;
      ASSERT_EQ(MilliMinutes(b.longitude), MilliMinutes(a.longitude)) << file << " fix " << i;
      // Pressure altitude is in whole metres and altitude in tenths, hence the factor 10.
      ASSERT_EQ(b.altitude, gnssHeights ? a.altitude : a.pressureAltitude * 10) << file << " fix " << i;
    }
  }
}

TEST_F(GpxGpsbabel, ReadsTheWaypointsKestrixWrites) {
  WaypointList list;
  const std::vector<TrackPoint> points = Flight(files_.front());
  // Spreads at most 20 waypoints over the flight: 1000 fixes give a step of 51 and indices 0 to
  // 969. The added 1 keeps the step above zero for short flights.
  for (std::size_t i = 0; i < points.size(); i += points.size() / 20 + 1) {
    Waypoint w;
    w.SetIdentifier("W" + std::to_string(i));
    w.SetComment("Point & <" + std::to_string(i) + ">");
    w.latitude = points[i].latitude;
    w.longitude = points[i].longitude;
    // Runs from -100 to 2899, so heights below sea level are tried too. These are whole metres,
    // not the tenths used in fixes.
    w.altitude = static_cast<std::int32_t>(i % 3000) - 100;
    w.time = points[i].time;
    w.type = i % 2 ? kWaypointAirfield : kWaypointPoint;
    list.push_back(w);
  }
  WaypointWriteContext c;
  c.now = gpxtest::FixedNow();
  const std::string gpx = dir_.File("waypoints.gpx");
  ASSERT_EQ(WriteFileReplacing(gpx, WriteGpxWaypoints(list, c)), 0);
  // Without -t gpsbabel handles waypoints instead of tracks.
  const auto run = babeltest::Gpsbabel("-i gpx", gpx, "unicsv", dir_.File("babel.csv"));
  ASSERT_TRUE(run.ok) << run.messages;
  const auto rows = babeltest::ParseUnicsv(run.output);
  ASSERT_EQ(rows.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Waypoint& w = list[i];
    EXPECT_EQ(rows[i]["Name"], w.Identifier()) << i;
    EXPECT_EQ(rows[i]["Description"], w.Comment()) << i;
    EXPECT_NEAR(rows[i].Number("Latitude"), Degrees(w.latitude), 0.51e-6) << i;
    EXPECT_NEAR(rows[i].Number("Longitude"), Degrees(w.longitude), 0.51e-6) << i;
    // A height of 0 is not compared, as its field may be empty and Number would then throw from
    // std::stod.
    if (w.altitude != 0) {
      EXPECT_NEAR(rows[i].Number("Altitude"), w.altitude, 1e-9) << i;
    }
    const auto [date, time] = DateAndTime(w.time);
    EXPECT_EQ(rows[i]["Date"], date) << i;
    EXPECT_EQ(rows[i]["Time"], time) << i;
  }
}

}  // namespace
}  // namespace kx
