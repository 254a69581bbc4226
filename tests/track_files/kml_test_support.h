/*
 * Supplies test points, scratch folders and shell calls. LineFlight computes artificial fixes,
 * while IgcTestFiles lists recorded flights whose paths ReadIgcFixes can parse; either vector, if
 * not empty, can go to FillStats for a matching statistics record. A file made under a TempDir can
 * be read back with Slurp, or its path passed through Quoted into a RunCommand line once HaveTool
 * has found the program. The helpers share no state, and a TempDir owns its folder until it goes
 * out of scope.
 */
#pragma once
// Fixtures shared by the KML tests: temporary folders, small flights, real
// flights from the IGC test data, and running the external checkers.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/flight_stats.h"
#include "core/files.h"
#include "core/track_point.h"

namespace kx::kmltest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrix-kml-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, while the other object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }
  // Names in the folder, for checking that no temporary file was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Directory order is unspecified, so compare several names without relying on it.
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

// An empty result means either an empty file or one that could not be read.
inline std::string Slurp(const std::string& path) {
  auto text = ReadWholeFile(path);
  return text ? *text : std::string();
}

// 2007-08-10 10:00:00 UTC
inline constexpr TrackTime kAugust10 = 555674400;

inline std::int32_t DegToSemi(double deg) {
  return static_cast<std::int32_t>(deg >= 0 ? deg / 180.0 * 2147483648.0 + 0.5 : deg / 180.0 * 2147483648.0 - 0.5);
}

// A straight, climbing flight of n points, 10 s apart, north-east of a point
// near 46.9 N 8.4 E.
inline std::vector<TrackPoint> LineFlight(int n, std::int32_t firstAltitudeDm = 12000) {
  std::vector<TrackPoint> points;
  for (int i = 0; i < n; ++i) {
    TrackPoint p;
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = kAugust10 + static_cast<TrackTime>(10 * i);
    p.latitude = DegToSemi(46.9 + 0.001 * i);
    p.longitude = DegToSemi(8.4 + 0.0013 * i);
    // Decimetres, while the pressure altitude below is in metres: 12000 is 1200 m, and 17 more
    // every 10 s is a climb of 0.17 m/s.
    p.altitude = firstAltitudeDm + 17 * i;
    p.pressureAltitude = 1190 + 2 * i;
    points.push_back(p);
  }
  return points;
}

// A statistics record for points with plausible values and a trip result
// whose indices all lie inside the flight.
inline void FillStats(FlightStats& s, const std::vector<TrackPoint>& points) {
  // points must not be empty, because front() and back() are read below. The altitudes, speeds and
  // distances are constants and do not follow from the points.
  s.points = points;
  s.count = static_cast<int>(points.size());
  s.firstTime = points.front().time;
  s.lastTime = points.back().time;
  s.duration = s.lastTime - s.firstTime;
  s.minAltitude = 1200;
  s.maxAltitude = 1300;
  s.topSpeed = 41.6;
  s.maxMeanSpeed = 35.4;
  s.totalDistance = 15432.1;
  s.minClimb = -1.5;
  s.maxClimb = 2.25;
  const int n = static_cast<int>(points.size());
  const int last = n - 1;
  s.trip.open = {0, last, 15000.0};
  s.trip.three = {0, n / 2, last, 7000.0, 8000.0, 15000.0};
  // Turn point indices, then the legs and their sum. With n = 4 the indices are 0, 1, 2, 3; with n
  // = 1 they are all 0.
  s.trip.four = {0, n / 3, 2 * n / 3, last, 5000.0, 5000.0, 5000.0, 15000.0};
  s.trip.five = {0, n / 4, n / 2, 3 * n / 4, last, 4000.0, 4000.0, 4000.0, 3000.0, 15000.0};
}

inline bool HaveTool(const char* name) {
  // The shell's own lookup exits with 0 when it finds the name. The name goes in unquoted, so pass
  // plain program names.
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct CommandResult {
  // Stays -1 if the command could not be started or was ended by a signal.
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a fixed command line whose arguments are paths this test made.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* f = ::popen((command + " 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  // Closing comes after reading to the end, since a child still writing to a closed pipe would be
  // killed by SIGPIPE.
  const int st = ::pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so close them, add an escaped quote and
      // reopen: a'b becomes 'a'\''b'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The fixes of an IGC file (B records), enough to give the writers real
// flights; the date comes from the HFDTE line.
inline std::vector<TrackPoint> ReadIgcFixes(const std::string& path) {
  std::vector<TrackPoint> points;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Fixes that come before a usable HFDTE line are dated 2000-01-01.
  int day = 1, month = 1, year = 2000;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HFDTE", 0) == 0) {
      // Searching for the first digit accepts both HFDTE100807 and HFDTEDATE:100807.
      const std::size_t d = line.find_first_of("0123456789");
      if (d != std::string::npos && d + 6 <= line.size()) {
        day = std::stoi(line.substr(d, 2));
        month = std::stoi(line.substr(d + 2, 2));
        year = 2000 + std::stoi(line.substr(d + 4, 2));
      }
      continue;
    }
    if (line.size() < 35 || line[0] != 'B') continue;
    CalendarTime c;
    c.year = static_cast<std::uint16_t>(year);
    c.month = static_cast<std::uint16_t>(month);
    c.day = static_cast<std::uint16_t>(day);
    c.hour = static_cast<std::uint16_t>(std::stoi(line.substr(1, 2)));
    c.minute = static_cast<std::uint16_t>(std::stoi(line.substr(3, 2)));
    c.second = static_cast<std::uint16_t>(std::stoi(line.substr(5, 2)));
    // Minutes are stored in thousandths, hence 60000: 4654123 is 46 + 54123 / 60000 = 46.90205
    // degrees.
    const double lat = std::stoi(line.substr(7, 2)) + std::stoi(line.substr(9, 5)) / 60000.0;
    const double lon = std::stoi(line.substr(15, 3)) + std::stoi(line.substr(18, 5)) / 60000.0;
    TrackPoint p;
    p.time = CalendarToTrackTime(c);
    // The date stays that of the header, so 23:59:58 followed by 00:00:02 would run backwards;
    // with the added day they are 4 s apart.
    if (!points.empty() && p.time < points.back().time) p.time += 86400;  // past midnight
    p.latitude = DegToSemi(line[14] == 'S' ? -lat : lat);
    p.longitude = DegToSemi(line[23] == 'W' ? -lon : lon);
    p.pressureAltitude = std::stoi(line.substr(25, 5));
    p.altitude = std::stoi(line.substr(30, 5)) * 10;
    p.flags = points.empty() ? kTrackPointStart : 0;
    points.push_back(p);
  }
  return points;
}

inline std::vector<std::string> IgcTestFiles() {
  std::vector<std::string> files;
  const std::filesystem::path dir = std::filesystem::path(KESTRIX_TESTDATA_DIR) / "igc";
  std::error_code ec;
  // With ec, a missing folder yields an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".igc") files.push_back(e.path().string());
  }
  // Sorting gives the same order on every file system.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kx::kmltest
