#pragma once
// Helpers of the Digifly Air / Leonardo Pro tests: the simulator on its
// pseudo-terminal and a program state that talks to it (the rig every
// family's tests share), and the comparison of downloaded points with the
// fixes of the IGC file the simulator was filled from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/digifly_sim.h"

namespace kx::digifly_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

// "$body*hh", the checksum worked out here.
inline std::string Sentence(const std::string& body) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char cs[4];
  std::snprintf(cs, sizeof cs, "%02X", x);
  return "$" + body + "*" + cs;
}

// The instrument keeps positions as single-precision radians: a position
// may be off by half a unit in the last place of such a float, never more
// (a few centimetres, far below the file's resolution of 1.8 m).
inline std::int64_t FloatTolerance(double degrees) {
  const double radians = std::fabs(degrees) * 3.14159265358979323846 / 180.0;
  const double halfUlp = std::ldexp(1.0, std::ilogb(radians) - 24);
  return static_cast<std::int64_t>(std::ceil(halfUlp * 2147483648.0 / 3.14159265358979323846)) + 1;
}

// The points must be the fixes, one for one: time, position, both
// altitudes, and a segment start on the first point only.
inline void ExpectPointsMatchFixes(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                 const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const std::int64_t lat = flytec_test::DegreesToSemicircles(f.latitude);
    const std::int64_t lon = flytec_test::DegreesToSemicircles(f.longitude);
    const bool same = p.time == f.time && std::llabs(p.latitude - lat) <= FloatTolerance(f.latitude) &&
                      std::llabs(p.longitude - lon) <= FloatTolerance(f.longitude) && p.altitude == f.gnss * 10 &&
                      p.pressureAltitude == f.pressure && (p.flags == (i == 0 ? kTrackPointStart : 0u));
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " lat " << p.latitude << "/"
                    << lat << " lon " << p.longitude << "/" << lon << " alt " << p.altitude << "/" << f.gnss * 10
                    << " baro " << p.pressureAltitude << "/" << f.pressure << " flags " << p.flags;
    }
  }
}

// Job time five times the wall clock: the 2000 ms silence of a memory read
// takes 400 ms, still far longer than any pause of the simulator.
inline constexpr double kJobSpeedUp = 5;

inline sim::DigiflyConfig Instrument(bool leonardo, std::initializer_list<const char*> files = {}) {
  sim::DigiflyConfig c;
  c.leonardo = leonardo;
  for (const char* f : files) c.recordings.push_back(Recording(f));
  c.log = nullptr;
  return c;
}

class DigiflyRig : public device_test::DeviceRig {
 public:
  explicit DigiflyRig(sim::DigiflyConfig config, double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), leonardo(config.leonardo), sim(std::move(config)) {
    sim.Start();
    state.settings.PortName = sim.DevicePath();
  }
  ~DigiflyRig() {
    EndAccessJobsAtExit(state);
    sim.Stop();
  }

  int Value(int area = 0) const { return (leonardo ? 0 : 1) | area; }

  // The read-track job as the menu starts it; waits for its end.
  bool Download() {
    return StartTrackDownload(state, kProtocolDigiflyAir, Value(), leonardo ? "Read Leonardo (New)" : "Read Digifly Air") ==
               0 &&
           WaitForEnd();
  }

  bool Requested(const std::string& body) const {
    const std::string want = Sentence(body);
    for (const std::string& r : sim.Requests()) {
      if (r == want) return true;
    }
    return false;
  }

  bool leonardo;
  sim::DigiflySimulator sim;
};

}  // namespace kx::digifly_test
