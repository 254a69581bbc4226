#pragma once
// An MLR receiver (or an instrument built on one) on the simulator's wire:
// "$PMLR" commands at 4800 baud, binary track and waypoint dumps at 38400,
// the cyclic "$GPWPL" waypoint output and "$GPWPL" uploads.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/mlr_frames.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kMlrCommandLineBaud = 4800;
inline constexpr unsigned kMlrDumpLineBaud = 38400;

struct MlrInstrument {
  std::string product = "SP24 XC";  // field 1
  std::string serial = "24017";
  std::string software = "2.72";
  std::string productText = "GPS";  // field 5
  bool gpsTime = false;             // track times are GPS time (14 s ahead of UTC)
  std::vector<Recording> recordings;  // the track memory, one flight after the other
  std::vector<SimWaypoint> waypoints;
  bool cyclicWaypoints = false;  // "$GPWPL" output after every stop command
  int cycles = 3;                // rounds of that output
  bool fixedSpeed = false;       // talks at 38400 throughout
  int firstSequence = 0;         // of the start frame
  int trackPerFrame = 27;
  int waypointsPerFrame = 23;
  int claimCount = 0;            // a first data frame that claims this many records (0: the truth)
  bool noEndFrame = false;       // the waypoint dump never ends
  int skipSequenceAt = 0;        // data frame n (from 1) carries a sequence number one too far
  double switchSeconds = 0.6;    // between the dump command and the first frame
  std::string receivedPath;      // uploads go there as GPX
};

class MlrProtocol final : public Protocol {
 public:
  explicit MlrProtocol(MlrInstrument instrument);

  std::vector<SimWaypoint> Received() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnLine(Link& link, const std::string& line);
  void TrackDump(Link& link);
  void WaypointDump(Link& link);
  void Upload(Link& link, const std::string& line);

  MlrInstrument instrument_;
  std::vector<PmlrFix> fixes_;
  PmlrLineCollector lines_;
  mutable std::mutex mutex_;
  std::vector<SimWaypoint> received_;
};

}  // namespace kx::sim
