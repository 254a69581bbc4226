// Cross-checks against gpsbabel, an OziExplorer and Magellan reader and
// writer nobody here wrote: it reads the OziExplorer files Kestrix writes
// from the real flights with the same fixes, and Kestrix reads the
// OziExplorer and Magellan files it writes from those flights with the
// fixes of the flight.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/magellan_log.h"
#include "track_files/ozi_track.h"
#include "track_files/gpsbabel_test_support.h"
#include "track_files/track_files_test_support.h"

extern char** environ;

namespace kx {
namespace {

using testing::HaveGpsbabel;
using testing::SplitCsv;

// gpsbabel -t -i FROM -f IN -o TO -F OUT; true when it exits 0.
bool Gpsbabel(const char* from, const std::string& in, const char* to, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"gpsbabel", "-t", "-i", from, "-f", in, "-o", to, "-F", out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "gpsbabel", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct BabelFix {
  double lat = 0, lon = 0, altitude = 0;
  bool hasAltitude = false;
  TrackTime time = 0;
  double fraction = 0;  // of the second
};

// "2019/06/15" and "11:57:27.498".
TrackTime UnicsvTime(const std::string& date, const std::string& time, double& fraction) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(std::stoi(date.substr(0, 4)));
  c.month = static_cast<std::uint16_t>(std::stoi(date.substr(5, 2)));
  c.day = static_cast<std::uint16_t>(std::stoi(date.substr(8, 2)));
  c.hour = static_cast<std::uint16_t>(std::stoi(time.substr(0, 2)));
  c.minute = static_cast<std::uint16_t>(std::stoi(time.substr(3, 2)));
  c.second = static_cast<std::uint16_t>(std::stoi(time.substr(6, 2)));
  fraction = time.size() > 8 ? std::stod("0" + time.substr(8)) : 0.0;
  return CalendarToTrackTime(c);
}

std::vector<BabelFix> ReadUnicsv(const std::string& path) {
  std::vector<BabelFix> fixes;
  const auto text = ReadWholeFile(path);
  if (!text) return fixes;
  std::istringstream in(*text);
  std::string line;
  if (!std::getline(in, line)) return fixes;
  testing::UnicsvColumns columns;
  if (!testing::FindUnicsvColumns(line, columns)) return fixes;
  const auto [lat, lon, alt, date, time] = columns;
  while (std::getline(in, line)) {
    const auto f = SplitCsv(line);
    const auto at = [&f](int k) { return f.at(static_cast<std::size_t>(k)); };
    BabelFix x;
    x.lat = std::stod(at(lat));
    x.lon = std::stod(at(lon));
    if (alt >= 0 && !at(alt).empty()) {
      x.hasAltitude = true;
      x.altitude = std::stod(at(alt));
    }
    x.time = UnicsvTime(at(date), at(time), x.fraction);
    fixes.push_back(x);
  }
  return fixes;
}

double Degrees(std::int32_t semi) { return semi * (180.0 / 2147483648.0); }
long long Milli(std::int32_t semi) { return std::llround(semi * (10800000.0 / 2147483648.0)); }
constexpr int kMicroDegreeSemi = 12;  // 1e-6 degree is 11.9 semicircles

enum class Altitude { Pressure, Gnss };

// gpsbabel keeps one track per altitude kind an IGC file holds, the
// pressure track first.
std::vector<Altitude> TracksOf(const std::vector<TrackPoint>& pts) {
  bool pressure = false;
  for (const auto& p : pts) pressure = pressure || p.pressureAltitude != 0;
  if (!pressure) return {Altitude::Gnss};
  return {Altitude::Pressure, Altitude::Gnss};
}

std::int32_t Decimetres(const TrackPoint& p, Altitude a) {
  return a == Altitude::Pressure ? p.pressureAltitude * 10 : p.altitude;
}

struct Flight {
  std::string file;
  std::vector<TrackPoint> points;
};

class OziMagellanGpsbabel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
    for (const std::string& f : testing::TestDataIgcFiles()) {
      const auto text = ReadWholeFile(f);
      ASSERT_TRUE(text.has_value()) << f;
      IgcTrackRead r = ReadIgcTrack(*text);
      ASSERT_EQ(r.error, "") << f;
      flights.push_back({f, std::move(r.points)});
    }
    ASSERT_FALSE(flights.empty()) << testing::TestDataIgc();
  }
  testing::ScratchDir dir;
  std::vector<Flight> flights;
};

TEST_F(OziMagellanGpsbabel, ReadsTheOziExplorerFilesKestrixWrites) {
  for (const Flight& f : flights) {
    const std::string plt = dir.File("kestrix.plt");
    const std::string csv = dir.File("babel.csv");
    TrackWriteContext wc;
    wc.now = testing::Cal(2024, 5, 1, 12, 0, 0);
    ASSERT_EQ(WriteFileReplacing(plt, WriteOziTrack(f.points, wc)), 0);
    ASSERT_TRUE(Gpsbabel("ozi", plt, "unicsv", csv)) << f.file;
    const std::vector<BabelFix> fixes = ReadUnicsv(csv);
    ASSERT_EQ(fixes.size(), f.points.size()) << f.file;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      const TrackPoint& p = f.points[i];
      const BabelFix& b = fixes[i];
      ASSERT_NEAR(b.lat, Degrees(p.latitude), 1.01e-6) << f.file << " fix " << i;
      ASSERT_NEAR(b.lon, Degrees(p.longitude), 1.01e-6) << f.file << " fix " << i;
      // Whole feet, and a negative height truncated toward zero.
      ASSERT_TRUE(b.hasAltitude) << f.file << " fix " << i;
      ASSERT_NEAR(b.altitude, p.altitude / 10.0, 0.35) << f.file << " fix " << i;
      // Seven decimals of a day hold the time to 9 ms; gpsbabel's reader
      // moves it by up to a second (it does so with its own files too).
      const double apart = static_cast<double>(b.time) + b.fraction - static_cast<double>(p.time);
      ASSERT_LT(std::fabs(apart), 1.0) << f.file << " fix " << i;
    }
  }
}

TEST_F(OziMagellanGpsbabel, KestrixReadsTheOziExplorerFilesGpsbabelWrites) {
  for (const Flight& f : flights) {
    const std::string plt = dir.File("babel.plt");
    ASSERT_TRUE(Gpsbabel("igc", f.file, "ozi", plt)) << f.file;
    const auto text = ReadWholeFile(plt);
    ASSERT_TRUE(text.has_value());
    const TrackFileRead r = ReadOziTrack(*text, TrackReadContext{});
    ASSERT_EQ(r.error, "") << f.file;
    // The file holds the first track only, and says 0 on its count line.
    ASSERT_EQ(r.points.size(), f.points.size()) << f.file;
    const Altitude kind = TracksOf(f.points).front();
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      const TrackPoint& want = f.points[i];
      const TrackPoint& got = r.points[i];
      ASSERT_EQ(got.time, want.time) << f.file << " fix " << i;
      ASSERT_NEAR(got.latitude, want.latitude, kMicroDegreeSemi) << f.file << " fix " << i;
      ASSERT_NEAR(got.longitude, want.longitude, kMicroDegreeSemi) << f.file << " fix " << i;
      // Tenths of a foot; no altitude at all where the flight has 0.
      ASSERT_NEAR(got.altitude, Decimetres(want, kind), 1) << f.file << " fix " << i;
    }
  }
}

TEST_F(OziMagellanGpsbabel, KestrixReadsTheMagellanLogsGpsbabelWrites) {
  for (const Flight& f : flights) {
    const std::string log = dir.File("babel.log");
    ASSERT_TRUE(Gpsbabel("igc", f.file, "magellan", log)) << f.file;
    const auto text = ReadWholeFile(log);
    ASSERT_TRUE(text.has_value());
    const TrackFileRead r = ReadMagellanLog(*text, TrackReadContext{});
    ASSERT_EQ(r.error, "") << f.file;
    const std::vector<Altitude> tracks = TracksOf(f.points);
    const std::size_t n = f.points.size();
    ASSERT_EQ(r.points.size(), tracks.size() * n) << f.file;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      for (std::size_t i = 0; i < n; ++i) {
        const TrackPoint& want = f.points[i];
        const TrackPoint& got = r.points[t * n + i];
        ASSERT_EQ(got.time, want.time) << f.file << " track " << t << " fix " << i;
        // Thousandths of a minute, as the flight itself holds them.
        ASSERT_EQ(Milli(got.latitude), Milli(want.latitude)) << f.file << " track " << t << " fix " << i;
        ASSERT_EQ(Milli(got.longitude), Milli(want.longitude)) << f.file << " track " << t << " fix " << i;
        ASSERT_EQ(got.altitude, Decimetres(want, tracks[t])) << f.file << " track " << t << " fix " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kx
