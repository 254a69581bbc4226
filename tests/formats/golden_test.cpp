// Every format's golden cases are data: tests/data/<format>/<case>.<in> is
// read with the reader its extension (and content) picks and written with
// the writer of the folder's format, and must give <case>.<format's
// extension> beside it byte for byte. A new case is two new files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "formats/file_formats.h"
#include "support/golden.h"
#include "track_files/kml_hash.h"

namespace kx {
namespace {

// 2024-05-06 07:08:09 UTC, the moment every golden file was written.
constexpr std::int64_t kGoldenUnixTime = 1714979289;

struct GoldenCase {
  const FileFormat* format = nullptr;  // the writer's row
  std::string input;
  // Path of the file to compare with, not its content.
  std::string expected;
  std::string name;  // for the test's name
};

// gtest accepts only letters, digits and underscores in these names, so "gpx_night-2.igc" becomes
// "gpx_night_2_igc". The cast is needed because isalnum is undefined for negative char values.
std::string TestName(const std::string& s) {
  std::string n;
  for (char c : s) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

// Runs while gtest registers the tests, before any of them starts. Each row that can write
// something is matched with the data folder of the same name.
std::vector<GoldenCase> FindCases() {
  std::vector<GoldenCase> cases;
  for (const FileFormat* row : ProgramFormats().Rows()) {
    if (!row->writeTrack && !row->writeWaypoints) continue;
    const std::filesystem::path dir = std::filesystem::path(golden::DataDir()) / row->name;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that does not exist yields an empty loop instead of an
    // exception, so a format without cases is simply passed over.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    // The order of directory entries is unspecified; sorting keeps the order of the tests the same
    // everywhere.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      const std::string file = f.filename().string();
      if (file.empty() || file.front() == '.' || LowerExtension(file).empty()) continue;
      if (LowerExtension(file) == row->extension) continue;  // an expected output
      GoldenCase c;
      c.format = row;
      c.input = f.string();
      // Only the last extension is replaced: night.igc in the gpx folder is compared with
      // night.gpx. Inputs that share a stem also share the expected file.
      c.expected = (dir / f.stem()).string() + row->extension;
      c.name = TestName(std::string(row->name) + "_" + file);
      cases.push_back(c);
    }
  }
  return cases;
}

class FormatGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FormatGolden, WritesTheExpectedText) {
  const GoldenCase& c = GetParam();
  const auto text = ReadWholeFile(c.input);
  ASSERT_TRUE(text.has_value()) << c.input;
  const FileFormat* in = ProgramFormats().ForReading(c.input, *text);
  ASSERT_NE(in, nullptr) << "no format reads " << c.input;
  const FixedClock clock(kGoldenUnixTime);
  std::string written;
  // Tracks go first when both sides can handle them. Waypoints are tried only if the input's row
  // cannot read tracks or the folder's row cannot write them.
  if (in->readTrack && c.format->writeTrack) {
    TrackReadContext rc;
    rc.kmlSalt = DefaultKmlHashSalt();
    rc.now = clock.UtcCalendar();
    const TrackFileRead r = in->readTrack(*text, rc);
    ASSERT_FALSE(r.points.empty()) << c.input << ": " << r.error;
    TrackWriteContext wc;
    wc.now = clock.UtcCalendar();
    wc.header = r.header;
    written = c.format->writeTrack(r.points, wc);
  } else {
    ASSERT_TRUE(in->readWaypoints && c.format->writeWaypoints)
        << in->name << " and " << c.format->name << " share no kind of data";
    WaypointReadContext rc;
    rc.now = clock.UtcCalendar();
    const WaypointFileRead r = in->readWaypoints(*text, rc);
    ASSERT_TRUE(r.error.empty()) << c.input << ": " << r.error;
    WaypointWriteContext wc;
    wc.now = clock.UtcCalendar();
    written = c.format->writeWaypoints(r.waypoints, wc);
  }
  EXPECT_TRUE(golden::MatchesGolden(c.expected, written));
  // An extra check for XML output, left out when xmllint is not installed. The text goes to the
  // tool through a pipe, and pclose returns its exit status, so zero means well-formed.
  if (written.rfind("<?xml", 0) == 0 && std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    FILE* lint = ::popen("xmllint --noout - 2>&1", "w");
    ASSERT_NE(lint, nullptr);
    std::fwrite(written.data(), 1, written.size(), lint);
    EXPECT_EQ(::pclose(lint), 0) << "xmllint refuses what " << c.format->name << " wrote for " << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(Data, FormatGolden, ::testing::ValuesIn(FindCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });
// FindCases may return an empty list, which gtest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FormatGolden);

}  // namespace
}  // namespace kx
