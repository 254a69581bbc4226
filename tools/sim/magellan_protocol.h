#pragma once
// A Magellan hand-held receiver on its serial line: the version request,
// the track log and waypoint transfers as streams of PMGN sentences ended
// by the end command, and waypoint uploads. It checks the checksum of
// every sentence it receives and reports what the program did wrong
// through the wire it plays on.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"  // SimWaypoint
#include "sim/garmin_records.h"   // GarminTrackLog
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kMagellanBaud = 9600;

struct MagellanUnit {
  int product = 24;
  std::string version = "3.14";  // as the version reply writes it
  std::string name = "Demo Magellan";
  std::vector<GarminTrackLog> tracks;  // the track log: every fix, in order
  std::vector<SimWaypoint> waypoints;
  std::optional<int> compId, civlId;   // identity waypoints after the others
  // Answers every sentence received with its checksum sentence
  // ("$PMGNCSM,hh"), as the receivers do with handshaking on.
  bool handshake = false;
  // When set, every waypoint uploaded so far is written there as GPX after
  // each one (through a temporary name).
  std::string receivedPath;
};

// The sentence bodies (without "$" and checksum) of the transfers, in
// order, the end command last.
std::vector<std::string> MagellanTrackSentences(const MagellanUnit& unit);
std::vector<std::string> MagellanWaypointSentences(const MagellanUnit& unit);
// "PMGNWPL,..." of one waypoint, and the other way; nothing when the body
// is no waypoint.
std::string MagellanWaypointBody(const SimWaypoint& w);
std::optional<SimWaypoint> ParseMagellanWaypoint(std::string_view body);

class MagellanProtocol final : public Protocol {
 public:
  explicit MagellanProtocol(MagellanUnit unit) : unit_(std::move(unit)), handshake_(unit_.handshake) {}

  const MagellanUnit& Unit() const { return unit_; }
  // What the uploads brought (thread-safe copy).
  std::vector<SimWaypoint> ReceivedWaypoints() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnSentence(Link& link, const std::string& line);
  void SendSentences(Link& link, const std::vector<std::string>& bodies, Traffic traffic);

  MagellanUnit unit_;
  bool handshake_ = false;  // as the unit starts, until the host switches it
  std::string line_;
  bool inLine_ = false;

  mutable std::mutex mutex_;
  std::vector<SimWaypoint> received_;
};

}  // namespace kx::sim
