#pragma once
// Helpers of the Graviter tests: the simulated instrument on its wire and
// a program state talking to it (the rig every family's tests share), and
// the comparison of downloaded points with the IGC file's fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/graviter_protocol.h"
#include "sim/wire.h"

namespace kx::graviter_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

inline constexpr char kMenuText[] = "Read Graviter (all tracks)";

// Positions travel as single-precision radians, in steps of 1e-7 radians
// where a step lands within one of the fix: a point may be off by such a
// step and the float's rounding (about a metre), never more.
inline constexpr std::int64_t kPositionTolerance = 150;  // semicircles, about 1.6 m

// The points must be the fixes, one for one: time, position, GNSS altitude,
// no pressure altitude, a segment start on each flight's first point.
inline void ExpectPointsMatchFixes(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                                   const std::vector<std::size_t>& flightStarts, const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const std::int64_t lat = flytec_test::DegreesToSemicircles(f.latitude);
    const std::int64_t lon = flytec_test::DegreesToSemicircles(f.longitude);
    const bool start = std::find(flightStarts.begin(), flightStarts.end(), i) != flightStarts.end();
    const bool same = p.time == f.time && std::llabs(p.latitude - lat) <= kPositionTolerance &&
                      std::llabs(p.longitude - lon) <= kPositionTolerance && p.altitude == f.gnss * 10 &&
                      p.pressureAltitude == 0 && p.flags == (start ? kTrackPointStart : 0u);
    if (!same) {
      ++shown;
      ADD_FAILURE() << what << ": point " << i << " time " << p.time << "/" << f.time << " lat " << p.latitude << "/"
                    << lat << " lon " << p.longitude << "/" << lon << " alt " << p.altitude << "/" << f.gnss * 10
                    << " baro " << p.pressureAltitude << " flags " << p.flags;
    }
  }
}

inline sim::GraviterInstrument Instrument(std::initializer_list<const char*> files = {}) {
  sim::GraviterInstrument g;
  for (const char* f : files) g.recordings.push_back(Recording(f));
  return g;
}

inline sim::WireConfig GraviterWire() {
  sim::WireConfig w;
  w.expectBaud = sim::kGraviterLineBaud;
  w.flowControl = sim::FlowControl::kNone;
  return w;
}

// Job time five times the wall clock: the two seconds of silence that end
// the image take 400 ms, far longer than any pause of the simulator.
inline constexpr double kJobSpeedUp = 5;

class GraviterRig : public device_test::DeviceRig {
 public:
  explicit GraviterRig(sim::GraviterInstrument instrument, sim::WireConfig wire = GraviterWire(),
                       double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), protocol(std::move(instrument)), wire_(std::move(wire), protocol) {
    wire_.Start();
    state.settings.PortName = wire_.DevicePath();
  }
  ~GraviterRig() {
    EndAccessJobsAtExit(state);
    wire_.Stop();
  }

  // The read-track job as the menu starts it; waits for its end.
  bool Download() {
    const bool started = StartTrackDownload(state, kProtocolGraviter, 0, kMenuText) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  // The name write as its command would start it (no completion callback).
  bool WriteName(const std::string& name) {
    JobRequest r;
    r.accessType = kWriteSettings;
    r.protocolId = kProtocolGraviter;
    r.instrumentSettings.pilotName = name;
    const bool started = StartAccessJob(state, std::move(r)) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  const std::string& DevicePath() const { return wire_.DevicePath(); }

  sim::GraviterProtocol protocol;  // before the wire, which plays it

 private:
  sim::Wire wire_;
};

}  // namespace kx::graviter_test
