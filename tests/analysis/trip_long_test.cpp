// Engine against the plain loops on every real flight of the test data:
// seconds per flight for the loops, so it runs with the long tests only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/flight_stats.h"
#include "b_record_reader.h"
#include "stats_oracle.h"
#include "trip_oracle.h"
#include "trip_support.h"

namespace kx {
namespace {

using namespace testing_trip;

// A folder that cannot be opened sets ec and gives an end iterator, so the result is an empty
// list, not an exception.
std::vector<std::string> Flights() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRIX_TESTDATA_DIR) + "/igc", ec)) {
    if (e.path().extension() == ".igc") names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the tests in the same order from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TrackPoint> Read(const std::string& name) {
  return testing_igc::ReadIgcFixes(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name);
}

class RealFlight : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFlight, EngineEqualsTheLoopsOnOneThreadAndOnAll) {
  const std::vector<TrackPoint> pts = Read(GetParam());
  // The oracle's five-point step has no candidate below five positions and would index its tables
  // with -1.
  ASSERT_GE(pts.size(), 5u);
  // The default gap, and a wide one that lets far more pairs close.
  for (int gap : {800, 2500}) {
    oracle::TripTrace want;
    // The oracle takes no thread count, so its slow run is done once per gap and serves both
    // engine runs.
    const TripResult expected = OracleResult(pts, gap, false, &want);
    EXPECT_TRUE(want.flat.found);
    for (unsigned threads : {1u, 0u}) {
      SCOPED_TRACE("gap " + std::to_string(gap) + ", threads " + std::to_string(threads));
      EXPECT_TRUE(SameTrace(EngineTrace(pts, gap, false, threads), want));
      EXPECT_TRUE(SameResult(EngineResult(pts, gap, false, threads), expected));
    }
  }
}

TEST_P(RealFlight, StatisticsEqualTheBackwardWalks) {
  const std::vector<TrackPoint> pts = Read(GetParam());
  ASSERT_GE(pts.size(), 5u);
  FlightStats s;
  s.points = pts;
  s.count = static_cast<int>(pts.size());
  ComputeFlightStats(s);
  const oracle::Stats want = oracle::FlightStatistics(pts);
  // Equality without a tolerance: the engine has to reproduce the oracle's arithmetic, not just
  // come near it.
  EXPECT_EQ(s.duration, want.duration);
  EXPECT_EQ(s.minAltitude, want.minAltitude);
  EXPECT_EQ(s.maxAltitude, want.maxAltitude);
  EXPECT_EQ(s.topSpeed, want.topSpeed);
  EXPECT_EQ(s.maxMeanSpeed, want.maxMeanSpeed);
  EXPECT_EQ(s.totalDistance, want.totalDistance);
  EXPECT_EQ(s.minClimb, want.minClimb);
  EXPECT_EQ(s.maxClimb, want.maxClimb);
  EXPECT_GT(s.totalDistance, 1000);
}

// GoogleTest accepts only letters, digits and underscores here and wants each name unique. The
// last four characters are the ".igc" that Flights() demands, so "a-b.igc" becomes "a_b".
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.size() - 4);
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(TestData, RealFlight, ::testing::ValuesIn(Flights()), TestName);

}  // namespace
}  // namespace kx
