// gpsbabel, a program no one here wrote, against the demo MTK logger:
// every fix the logger was given comes down over the line, and the memory
// image the logger dumps reads the same. Long: a whole log read in
// gpsbabel's chunks.
#include "sim/mtk_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/flytec_files.h"

namespace kx::sim {
namespace {

class MtkReferee : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("gpsbabel -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "gpsbabel is not installed";
    char dirTemplate[] = "/tmp/mtk_sim_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // Runs in the scratch folder: gpsbabel leaves its data.bin there.
  bool Run(const std::string& args) {
    const std::string command = "cd " + dir_ + " && timeout 120 gpsbabel " + args + " > " + dir_ + "/log 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) ADD_FAILURE() << command << "\n" << ReadTextFile(dir_ + "/log");
    return ok;
  }
  std::string dir_;
};

double Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  return at == std::string::npos ? NAN : std::atof(tag.c_str() + at + name.size() + 3);
}
struct Point {
  double lat, lon;
};
std::vector<Point> TrackPoints(const std::string& gpx) {
  std::vector<Point> out;
  for (std::size_t at = 0; (at = gpx.find("<trkpt ", at)) != std::string::npos; ++at) {
    const std::string tag = gpx.substr(at, gpx.find('>', at) - at);
    out.push_back({Attribute(tag, "lat"), Attribute(tag, "lon")});
  }
  return out;
}

std::vector<DigiflyFix> Fixes(const std::vector<std::string>& names) {
  std::vector<DigiflyFix> all;
  for (const std::string& n : names) {
    const std::string path = std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + n;
    const auto one = ReadDigiflyIgc(ReadTextFile(path), path);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

void ExpectFixes(const std::string& gpx, const std::vector<DigiflyFix>& fixes, double tolerance) {
  const std::vector<Point> points = TrackPoints(gpx);
  ASSERT_EQ(points.size(), fixes.size());
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    ASSERT_NEAR(points[i].lat, fixes[i].latitude, tolerance) << i;
    ASSERT_NEAR(points[i].lon, fixes[i].longitude, tolerance) << i;
  }
}

TEST_F(MtkReferee, ReadsEveryFixOverTheLineAndFromTheDump) {
  struct Case {
    const char* what;
    bool holux;
    const char* serialFormat;
    const char* dumpFormat;
    double tolerance;  // degrees; a Holux keeps single-precision ones
  };
  for (const Case& c : {Case{"mtk", false, "mtk", "mtk-bin", 1e-8}, Case{"holux", true, "m241", "m241-bin", 1e-5}}) {
    SCOPED_TRACE(c.what);
    MtkInstrument m;
    const std::vector<std::string> names = {"tri.igc", "flat-ffvl-26.37.igc"};
    for (const std::string& n : names) {
      const std::string path = std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + n;
      m.recordings.push_back({path, ReadTextFile(path)});
    }
    // A sector with the format changed half-way and a record without a fix.
    m.layout.holux = c.holux;
    m.layout.midwaySeparator = true;
    m.layout.noFixRecord = true;
    m.dump = dir_ + "/dump.bin";
    MtkProtocol protocol(m);
    WireConfig line;
    line.expectBaud = c.holux ? kMtkSlowBaud : kMtkDefaultBaud;
    Wire wire(line, protocol);
    wire.Start();
    const std::vector<DigiflyFix> fixes = Fixes(names);
    ASSERT_TRUE(Run(std::string("-t -i ") + c.serialFormat + " -f " + wire.DevicePath() + " -o gpx -F " + dir_ +
                    "/line.gpx"));
    ExpectFixes(ReadTextFile(dir_ + "/line.gpx"), fixes, c.tolerance);
    ASSERT_TRUE(Run(std::string("-t -i ") + c.dumpFormat + " -f " + dir_ + "/dump.bin -o gpx -F " + dir_ +
                    "/dump.gpx"));
    ExpectFixes(ReadTextFile(dir_ + "/dump.gpx"), fixes, c.tolerance);
    // Logging, on at the start, is on again after the read.
    EXPECT_TRUE(protocol.LoggingOn());
    const auto errors = wire.ProtocolErrors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    wire.Stop();
    std::system(("rm -f " + dir_ + "/data.bin").c_str());
  }
}

}  // namespace
}  // namespace kx::sim
