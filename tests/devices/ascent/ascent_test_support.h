#pragma once
// Helpers of the Ascent tests: the simulated instrument on its wire and a
// program state talking to it (the rig every family's tests share), and
// the comparison of downloaded points with the IGC file's fixes as an
// instrument logging once a second records them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "commands/download.h"
#include "devices/device_test_support.h"
#include "devices/flytec/flytec_test_support.h"  // the IGC fixes read on their own
#include "sim/ascent_protocol.h"
#include "sim/wire.h"

namespace kx::ascent_test {

using flytec_test::FileFix;
using flytec_test::FixesOf;
using flytec_test::ReadIgc;
using flytec_test::Recording;

inline constexpr char kMenuText[] = "Read Ascent";

// Positions travel in ten-thousandths of a minute (about 20 semicircles);
// the file's thousandths arrive exactly, so only the rounding remains.
inline constexpr std::int64_t kPositionTolerance = 12;

// What the instrument logs of the fixes: one position a second from the
// first fix to the last, each the latest fix at or before its second.
inline std::vector<FileFix> EverySecond(const std::vector<FileFix>& fixes) {
  std::vector<FileFix> out;
  if (fixes.empty()) return out;
  std::size_t next = 0;
  for (TrackTime t = fixes.front().time; t <= fixes.back().time; ++t) {
    while (next + 1 < fixes.size() && fixes[next + 1].time <= t) ++next;
    FileFix f = fixes[next];
    f.time = t;
    out.push_back(f);
  }
  return out;
}

// The points must be the logged fixes, one for one: time, position, GNSS
// altitude, no pressure altitude, a segment start where a flight begins.
inline void ExpectPointsMatch(const std::vector<TrackPoint>& points, const std::vector<FileFix>& fixes,
                              const std::vector<std::size_t>& starts, const std::string& what) {
  ASSERT_EQ(points.size(), fixes.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < fixes.size() && shown < 5; ++i) {
    const TrackPoint& p = points[i];
    const FileFix& f = fixes[i];
    const std::int64_t lat = flytec_test::DegreesToSemicircles(f.latitude);
    const std::int64_t lon = flytec_test::DegreesToSemicircles(f.longitude);
    const bool start = std::find(starts.begin(), starts.end(), i) != starts.end();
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

inline std::vector<FileFix> LoggedFixes(const char* file) { return EverySecond(FixesOf(ReadIgc(file))); }

inline sim::AscentInstrument Instrument(std::initializer_list<const char*> files = {}) {
  sim::AscentInstrument g;
  for (const char* f : files) g.recordings.push_back(Recording(f));
  return g;
}

inline sim::WireConfig AscentWire() {
  sim::WireConfig w;
  w.expectBaud = sim::kAscentLineBaud;
  w.flowControl = sim::FlowControl::kNone;
  return w;
}

// Job time twice the wall clock: the 200 ms silence that ends a status
// message takes 100 ms, far longer than any pause of the simulator, on a
// loaded machine too (40 ms were too few there).
inline constexpr double kJobSpeedUp = 2;

class AscentRig : public device_test::DeviceRig {
 public:
  explicit AscentRig(sim::AscentInstrument instrument, sim::WireConfig wire = AscentWire(),
                     double speedUp = kJobSpeedUp)
      : DeviceRig("", speedUp), protocol(std::move(instrument)), wire_(std::move(wire), protocol) {
    wire_.Start();
    state.settings.PortName = wire_.DevicePath();
  }
  ~AscentRig() {
    EndAccessJobsAtExit(state);
    wire_.Stop();
  }

  // The read-track job as the menu starts it, the tracks picked in the
  // Track List; waits for its end.
  bool Download(std::vector<int> picks = {0}) {
    ui.QueueChoice(std::move(picks));
    const bool started = StartTrackDownload(state, kProtocolAscent, 0, kMenuText) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  // A job without a completion (the erase) or with one that only ends it.
  bool Run(int accessType, bool callback = false) {
    JobRequest r;
    r.accessType = accessType;
    r.protocolId = kProtocolAscent;
    if (callback) r.callback = [](AccessJob& job) { ClearBusyFlag(job); };
    const bool started = StartAccessJob(state, std::move(r)) == 0;
    EXPECT_TRUE(started) << Errors();
    return started && WaitForEnd();
  }

  int Requested(const std::string& what) const {
    int n = 0;
    for (const std::string& r : wire_.Requests()) n += r == what;
    return n;
  }
  std::vector<std::string> Requests() const { return wire_.Requests(); }
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  const std::string& DevicePath() const { return wire_.DevicePath(); }

  sim::AscentProtocol protocol;  // before the wire, which plays it

 private:
  sim::Wire wire_;
};

}  // namespace kx::ascent_test
