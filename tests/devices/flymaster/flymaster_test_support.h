#pragma once
// Helpers of the Flymaster tests: the simulator on its pseudo-terminal and
// a program state that talks to it (the shared device rig), blocks built
// by hand for the broken tracks, and the comparison of downloaded points
// with the fixes of the IGC file they came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"
#include "sim/flymaster_sim.h"
#include "state/app_state.h"

namespace kx::flymaster_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using device_test::WaitFor;

inline sim::Recording Recording(const std::string& name) { return {name, ReadIgc(name)}; }

// A small flight of n fixes a second apart from hh:mm:ss on 2019-06-15.
inline std::string SmallFlight(int n, int startSecond = 12 * 3600, int day = 15) {
  char header[40];
  std::snprintf(header, sizeof header, "AXXXABC\r\nHFDTE%02d0619\r\n", day);
  std::string s = header;
  for (int i = 0; i < n; ++i) {
    char b[64];
    const int t = startSecond + i;
    std::snprintf(b, sizeof b, "B%02d%02d%02d4518%03dN00553%03dEA%05d%05d\r\n", t / 3600, t / 60 % 60, t % 60,
                  i % 1000, (i * 7) % 1000, 900 + i % 50, 950 + i % 50);
    s += b;
  }
  return s;
}

// The points must be the fixes one for one: time, position (to the nearest
// semicircle), GNSS altitude exactly and the pressure altitude within the
// metre that 10 Pa steps allow.
inline void ExpectPointsAreFixes(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                 const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const bool same = p.time == f.time &&
                      std::llabs(p.latitude - flytec_test::DegreesToSemicircles(f.latitude)) <= 1 &&
                      std::llabs(p.longitude - flytec_test::DegreesToSemicircles(f.longitude)) <= 1 &&
                      p.altitude == f.gnss * 10 && std::abs(p.pressureAltitude - f.pressure) <= 1;
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " lat " << p.latitude << "/"
                    << flytec_test::DegreesToSemicircles(f.latitude) << " lon " << p.longitude << "/"
                    << flytec_test::DegreesToSemicircles(f.longitude) << " alt " << p.altitude << "/" << f.gnss * 10
                    << " baro " << p.pressureAltitude << "/" << f.pressure;
    }
  }
}

// A track of hand-made blocks for the list: its start and duration as the
// list gives them.
inline sim::FmTrack BlockTrack(std::vector<std::string> blocks, std::uint32_t start = 612345600) {
  sim::FmTrack t;
  t.name = "blocks";
  t.start = start;
  t.duration = 60;
  t.blocks = std::move(blocks);
  return t;
}
inline std::string FlightInfo(int major = 2, int minor = 5, std::uint32_t serial = 4711) {
  return sim::FmBlock(sim::kFmFlightInfo, sim::FmFlightInfoPayload(major, minor, serial));
}
inline std::string Key(const sim::FmFix& f) { return sim::FmBlock(sim::kFmKey, sim::FmKeyPayload(f)); }
// Delta records of (lat, lon, alt, pressure, time) changes.
struct Delta {
  int lat, lon, alt, pressure;
  unsigned time;
};
inline std::string Deltas(const std::vector<Delta>& records) {
  std::string p;
  for (const Delta& d : records) {
    p.push_back('\0');
    p.push_back(static_cast<char>(d.lat));
    p.push_back(static_cast<char>(d.lon));
    p.push_back(static_cast<char>(d.alt));
    p.push_back(static_cast<char>(d.pressure));
    p.push_back(static_cast<char>(d.time));
  }
  return sim::FmBlock(sim::kFmDeltas, p);
}

// Job time five times the wall clock: the three-second silence of a track
// takes 600 ms, still far longer than any pause of the simulator.
inline constexpr double kJobSpeedUp = 5;

class FlymasterRig : public device_test::DeviceRig {
 public:
  explicit FlymasterRig(sim::FlymasterConfig config, double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), sim(Quiet(std::move(config))) {
    sim.Start();
    state.settings.PortName = sim.DevicePath();
  }
  ~FlymasterRig() {
    EndAccessJobsAtExit(state);
    sim.Stop();
  }

  void PresetTracks(std::vector<int> tracks) {
    state.commandLineJob = std::make_unique<CommandLineJob>();
    for (std::size_t i = 0; i < tracks.size(); ++i) state.commandLineJob->trackNumbers[i] = tracks[i];
  }

  // The read-track job as the menu starts it.
  bool Download() {
    return StartTrackDownload(state, kProtocolFlymaster, 0, "Read Flymaster") == 0 && WaitForEnd();
  }

  // A job started directly (no callback), waited for.
  bool Run(JobRequest request) {
    request.protocolId = kProtocolFlymaster;
    return StartAccessJob(state, std::move(request)) == 0 && WaitForEnd();
  }

  sim::FlymasterSimulator sim;

 private:
  static sim::FlymasterConfig Quiet(sim::FlymasterConfig c) {
    c.log = nullptr;
    return c;
  }
};

}  // namespace kx::flymaster_test
