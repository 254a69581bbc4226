#pragma once
// A Flytec-family instrument on a pseudo-terminal, for trying the program
// without hardware and for testing its download routines end to end: the
// Flytec protocol played on the shared wire, with the wire set up as the
// instrument's line is (57,600 baud, XON/XOFF).
#include <string>
#include <utility>
#include <vector>

#include "sim/flytec_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

// Everything about one simulated instrument: its line and faults (the
// wire's part) and its memory and answers (the protocol's part).
struct FlytecConfig : WireConfig, FlytecInstrument {
  FlytecConfig() {
    expectBaud = kFlytecBaud;
    flowControl = FlowControl::kXonXoff;
  }
};

class FlytecSimulator {
 public:
  // Converts the recordings and opens the terminal; throws SimError.
  explicit FlytecSimulator(FlytecConfig config)
      : protocol_(std::move(static_cast<FlytecInstrument&>(config))),
        wire_(std::move(static_cast<WireConfig&>(config)), protocol_) {}

  const std::string& DevicePath() const { return wire_.DevicePath(); }

  // Plays the instrument until Stop() or a hang-up fault.
  void Run() { wire_.Run(); }
  void Start() { wire_.Start(); }   // Run on a thread of its own
  // From any thread: Run ends soon after; a thread from Start is joined.
  void Stop() { wire_.Stop(); }
  bool Running() const { return wire_.Running(); }

  bool HasTrackList() const { return protocol_.HasTrackList(); }
  std::size_t SlotCount() const { return protocol_.SlotCount(); }
  const FlytecTrack& Slot(std::size_t slot) const { return protocol_.Slot(slot); }
  // Exactly what a track request for the slot sends (before faults).
  const std::string& SlotText(std::size_t slot) const { return protocol_.SlotText(slot); }
  std::string ProductSentence() const { return protocol_.ProductSentence(); }  // with "$", checksum and CR LF
  std::string TrackListText() const { return protocol_.TrackListText(); }      // all list sentences
  std::string WaypointText() const { return protocol_.WaypointText(); }        // all waypoint sentences

  // What happened so far (thread-safe copies).
  std::vector<std::string> ProtocolErrors() const { return wire_.ProtocolErrors(); }
  std::vector<std::string> Requests() const { return wire_.Requests(); }  // received sentences, without CR LF
  std::string SentBytes() const { return wire_.SentBytes(); }             // as written to the terminal
  std::vector<SimWaypoint> UploadedWaypoints() const { return protocol_.UploadedWaypoints(); }
  std::vector<std::string> UploadedAirspaceSentences() const { return protocol_.UploadedAirspaceSentences(); }
  bool HungUp() const { return wire_.HungUp(); }

 private:
  FlytecProtocol protocol_;  // before the wire, which plays it until it is gone
  Wire wire_;
};

}  // namespace kx::sim
