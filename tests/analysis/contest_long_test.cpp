// The contest engine against its plain loops on every real flight of the
// test data, read with the program's IGC reader: seconds per flight for the
// loops, so it runs with the long tests only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/contest.h"
#include "contest_oracle.h"
#include "contest_support.h"
#include "core/files.h"
#include "track_files/igc_reader.h"

namespace kx {
namespace {

using namespace testing_contest;

std::vector<std::string> Flights() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception, which would
  // strike while the tests are still being registered.
  for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRIX_TESTDATA_DIR) + "/igc", ec)) {
    if (e.path().extension() == ".igc") names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TrackPoint> Read(const std::string& name) {
  const auto text = ReadWholeFile(std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name);
  // An unreadable file becomes an empty track, which the size check in the test then reports as a
  // failure.
  if (!text) return {};
  return ReadIgcTrack(*text).points;
}

class ContestRealFlight : public ::testing::TestWithParam<std::string> {};

TEST_P(ContestRealFlight, EngineEqualsTheLoopsOnOneThreadAndOnAll) {
  const std::vector<TrackPoint> pts = Read(GetParam());
  ASSERT_GE(pts.size(), 2000u);
  oracle::OlcTrace want;
  std::vector<std::string> wantStatus;
  const OlcResults expected = OracleResult(pts, &want, nullptr, &wantStatus);
  ASSERT_TRUE(expected.finished);
  EXPECT_TRUE(expected.freeTriangle.found);
  EXPECT_NE(expected.claim.type, OlcClaimType::None);
  EXPECT_TRUE(SameTrace(EngineTrace(pts, 0), want));
  // 0 asks for every thread, as in the engine tests.
  for (unsigned threads : {1u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<std::string> status;
    EXPECT_TRUE(SameResult(EngineResult(pts, threads, nullptr, &status), expected));
    EXPECT_EQ(status, wantStatus);
  }
}

// Cuts the four characters of ".igc", which Flights guarantees, and turns what GoogleTest does not
// accept in a name into underscores. Names must stay unique, so a-b.igc and a_b.igc cannot both be
// in the folder.
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.size() - 4);
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(TestData, ContestRealFlight, ::testing::ValuesIn(Flights()), TestName);

}  // namespace
}  // namespace kx
