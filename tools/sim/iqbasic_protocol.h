#pragma once
// The IQ Basic / Flytec 6015 protocol: the instrument's side of its text
// commands (parameter reads, track list, track, waypoint list and upload),
// each a line ended by CR LF and answered by lines ended by CR LF. It
// checks what it receives and reports the program's mistakes through the
// wire it plays on.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"
#include "sim/flytec_track.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kIqBasicBaud = 57600;

struct IqBasicInstrument {
  std::vector<Recording> recordings;     // the track list, in order
  std::uint32_t serial = 1137;
  std::uint32_t deviceType = 1;          // 0 is the Flytec 6015
  std::uint32_t software = 1105;         // shown as 1.1.05
  std::uint32_t firstTrackNumber = 1;    // the instrument's number of the first listed track
  // A parameter's whole reply line instead of the instrument's (key
  // "RPA_01" and the like), for the replies the program must refuse.
  std::map<std::string, std::string> answers;
  PresentOptions present;
  std::vector<SimWaypoint> waypoints;    // in memory; names cut to 16
  std::optional<int> compId, civlId;     // identity waypoints
  std::string uploadAnswer = " Done";    // the answer to each uploaded waypoint
  std::string receivedFile;              // when set: the uploads as GPX, replaced whole after each
};

class IqBasicProtocol final : public Protocol {
 public:
  // Converts the recordings; throws SimError.
  explicit IqBasicProtocol(IqBasicInstrument instrument);

  std::size_t TrackCount() const { return tracks_.size(); }
  const FlytecTrack& Track(std::size_t i) const { return tracks_.at(i); }
  std::uint32_t TrackNumber(std::size_t i) const { return instrument_.firstTrackNumber + static_cast<std::uint32_t>(i); }
  // What the instrument sends for each request (before faults).
  std::string ParameterReply(int parameter) const;  // CR LF included
  std::string TrackListText() const;
  std::string WaypointText() const;

  std::vector<SimWaypoint> UploadedWaypoints() const;  // thread-safe copy

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnLine(Link& link, const std::string& line);
  void OnUploadLine(Link& link, const std::string& line);

  IqBasicInstrument instrument_;
  std::vector<FlytecTrack> tracks_;
  std::vector<SimWaypoint> memory_;
  std::string line_;
  bool expectUpload_ = false;
  bool noiseDone_ = false;
  mutable std::mutex mutex_;
  std::vector<SimWaypoint> uploaded_;
};

// The waypoint line the instrument sends, as the upload writes it.
std::string IqWaypointLineText(const SimWaypoint& w);
// One uploaded waypoint line read back; false when it is not one.
bool ParseIqUploadLine(std::string_view line, SimWaypoint& out);

}  // namespace kx::sim
