#pragma once
// Helpers of the Flytec tests: the simulator on its pseudo-terminal, a
// program state that downloads from it (the rig every family's tests share,
// devices/device_test_support.h, with the Flytec simulator attached) and an
// independent reading of the fixes an IGC file holds.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/job_clock.h"
#include "automation/command_line.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "core/clock.h"
#include "core/files.h"
#include "devices/device_test_support.h"
#include "sim/flytec_sim.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"

namespace kx::flytec_test {

inline std::string IgcPath(const std::string& name) { return std::string(KESTRIX_TESTDATA_DIR) + "/igc/" + name; }

inline std::string ReadIgc(const std::string& name) {
  auto text = ReadWholeFile(IgcPath(name));
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

inline sim::Recording Recording(const std::string& name) { return {name, ReadIgc(name)}; }

// A small flight of n fixes a second apart from hh:00:00 on 2019-06-15.
inline std::string SmallFlight(int n, int hour = 12) {
  std::string s = "AXXXABC\r\nHFDTE150619\r\n";
  for (int i = 0; i < n; ++i) {
    char b[64];
    const int t = hour * 3600 + i;
    std::snprintf(b, sizeof b, "B%02d%02d%02d4518%03dN00553%03dEA%05d%05d\r\n", t / 3600, t / 60 % 60, t % 60,
                  i % 1000, (i * 7) % 1000, 900 + i % 50, 950 + i % 50);
    s += b;
  }
  return s;
}

// A fix as the file states it, read without the program's decoder.
struct FileFix {
  TrackTime time = 0;
  double latitude = 0;   // degrees
  double longitude = 0;
  int pressure = 0;      // metres
  int gnss = 0;          // metres
};

inline int Digits(const std::string& s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Every B record of the file, with its date from HFDTE (short or long form)
// and a day added each time the clock runs back by an hour or more.
inline std::vector<FileFix> FixesOf(const std::string& file) {
  std::vector<FileFix> fixes;
  TrackTime dateBase = 0;
  std::uint32_t day = 0;
  int previous = -1;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HFDTE", 0) == 0 && dateBase == 0) {
      const std::size_t colon = line.find(':');
      const std::size_t at = colon == std::string::npos ? 5 : colon + 1;
      CalendarTime c;
      c.day = static_cast<std::uint16_t>(Digits(line, at, 2));
      c.month = static_cast<std::uint16_t>(Digits(line, at + 2, 2));
      c.year = static_cast<std::uint16_t>(2000 + Digits(line, at + 4, 2));
      dateBase = CalendarToTrackTime(c);
    }
    if (line.size() < 35 || line[0] != 'B') continue;
    const int t = Digits(line, 1, 2) * 3600 + Digits(line, 3, 2) * 60 + Digits(line, 5, 2);
    if (previous >= 0 && previous >= t + 3600) day += 86400;
    previous = t;
    FileFix f;
    f.time = dateBase + day + static_cast<TrackTime>(t);
    f.latitude = Digits(line, 7, 2) + Digits(line, 9, 2) / 60.0 + Digits(line, 11, 3) / 60000.0;
    if (line[14] == 'S') f.latitude = -f.latitude;
    f.longitude = Digits(line, 15, 3) + Digits(line, 18, 2) / 60.0 + Digits(line, 20, 3) / 60000.0;
    if (line[23] == 'W') f.longitude = -f.longitude;
    f.pressure = std::stoi(line.substr(25, 5));
    f.gnss = std::stoi(line.substr(30, 5));
    fixes.push_back(f);
  }
  return fixes;
}

inline std::int64_t DegreesToSemicircles(double degrees) {
  return std::llround(degrees * 2147483648.0 / 180.0);
}

// The points must be the fixes, one for one: time, position (to the
// nearest semicircle, a few millimetres), both altitudes.
inline void ExpectPointsAreFixes(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                 const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const bool same = p.time == f.time && std::llabs(p.latitude - DegreesToSemicircles(f.latitude)) <= 1 &&
                      std::llabs(p.longitude - DegreesToSemicircles(f.longitude)) <= 1 &&
                      p.altitude == f.gnss * 10 && p.pressureAltitude == f.pressure;
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " lat " << p.latitude << "/"
                    << DegreesToSemicircles(f.latitude) << " lon " << p.longitude << "/"
                    << DegreesToSemicircles(f.longitude) << " alt " << p.altitude << "/" << f.gnss * 10 << " baro "
                    << p.pressureAltitude << "/" << f.pressure;
    }
  }
}

using device_test::CountEntries;
using device_test::OpenFileCount;
using device_test::OpenFilesOn;
using device_test::ThreadCount;
using device_test::WaitFor;

// How much faster than the wall clock job time runs in these tests: the
// silences that end lists and tracks (1 and 2 s) take 200 and 400 ms, still
// far longer than any pause of the simulator on a busy machine.
inline constexpr double kJobSpeedUp = 5;

// The simulator, started, and a program state that talks to it with job
// time running speedUp times faster than the wall clock.
class FlytecRig : public device_test::DeviceRig {
 public:
  explicit FlytecRig(sim::FlytecConfig config, double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), sim(WithDefaults(std::move(config))) {
    sim.Start();
    state.settings.PortName = sim.DevicePath();
  }
  ~FlytecRig() {
    EndAccessJobsAtExit(state);
    sim.Stop();
  }

  // The TRACK numbers of an unattended run.
  void PresetTracks(std::vector<int> tracks) {
    state.commandLineJob = std::make_unique<CommandLineJob>();
    for (std::size_t i = 0; i < tracks.size(); ++i) state.commandLineJob->trackNumbers[i] = tracks[i];
  }

  // Starts the read-track job as the menu does.
  int Start() { return StartTrackDownload(state, kProtocolFlytec, 0, "Read IQ-Compeo(+)/Competino(+)"); }

  // Start and wait; false when it did not end in time.
  bool Download() { return Start() == 0 && WaitForEnd(); }

  sim::FlytecSimulator sim;

 private:
  static sim::FlytecConfig WithDefaults(sim::FlytecConfig c) {
    c.log = nullptr;
    return c;
  }
};

}  // namespace kx::flytec_test
