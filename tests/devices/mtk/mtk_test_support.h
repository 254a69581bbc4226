#pragma once
// Helpers of the MTK logger tests: the simulated logger on its wire and a
// program state talking to it, and the comparison of downloaded points
// with the IGC file's fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/mtk_protocol.h"
#include "sim/wire.h"

namespace kx::mtk_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

// Holux positions are single-precision degrees: about 45 semicircles at
// these latitudes; the double ones round once.
inline constexpr std::int64_t kPositionTolerance = 100;

// One point per fix: time, position, GNSS altitude in decimetres, no
// pressure altitude, a segment start on the first point only.
inline void ExpectPointsMatchFixes(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                   const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const std::int64_t lat = flytec_test::DegreesToSemicircles(f.latitude);
    const std::int64_t lon = flytec_test::DegreesToSemicircles(f.longitude);
    const bool same = p.time == f.time && std::llabs(p.latitude - lat) <= kPositionTolerance &&
                      std::llabs(p.longitude - lon) <= kPositionTolerance && p.altitude == f.gnss * 10 &&
                      p.pressureAltitude == 0 && p.flags == (i == 0 ? kTrackPointStart : 0u);
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " lat " << p.latitude << "/"
                    << lat << " lon " << p.longitude << "/" << lon << " alt " << p.altitude << "/" << f.gnss * 10
                    << " flags " << p.flags;
    }
  }
}

inline sim::MtkInstrument Instrument(std::initializer_list<const char*> files = {}) {
  sim::MtkInstrument m;
  for (const char* f : files) m.recordings.push_back(Recording(f));
  return m;
}

inline sim::WireConfig MtkWire(unsigned baud = sim::kMtkDefaultBaud) {
  sim::WireConfig w;
  w.expectBaud = baud;
  w.flowControl = sim::FlowControl::kNone;
  return w;
}

// Job time twice the wall clock: the 500 ms a chunk may take stay
// far longer than the simulator needs for one, on a loaded machine too
// (at twenty and at eight times, 25 and 62 ms were too few there).
inline constexpr double kJobSpeedUp = 2;

class MtkRig : public device_test::DeviceRig {
 public:
  explicit MtkRig(sim::MtkInstrument instrument, sim::WireConfig wire = MtkWire(), double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), protocol(std::move(instrument)), wire_(std::move(wire), protocol) {
    wire_.Start();
    state.settings.PortName = wire_.DevicePath();
  }
  ~MtkRig() {
    EndAccessJobsAtExit(state);
    wire_.Stop();
  }

  // The read-track job as the menu starts it (value: the speed); waits for
  // its end.
  bool Download(int value = 115200) {
    const bool started = StartTrackDownload(state, kProtocolMtk, value,
                                            value == 38400 ? "Read MTK/Pentagram (38400)" : "Read MTK/Pentagram (115200)") == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  // The erase as its menu item starts it after the confirmation.
  bool Erase(int value = 115200) {
    JobRequest r;
    r.accessType = kEraseTracks;
    r.protocolId = kProtocolMtk;
    r.value = value;
    const bool started = StartAccessJob(state, std::move(r)) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::string Trace() const { return const_cast<MtkRig*>(this)->state.jobs.trace().Contents(); }

  sim::MtkProtocol protocol;  // before the wire, which plays it

 private:
  sim::Wire wire_;
};

}  // namespace kx::mtk_test
