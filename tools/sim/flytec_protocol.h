#pragma once
// The Flytec-family protocol: the instrument's side of the product, track
// list, track, waypoint and airspace requests. It checks what it receives
// (framing, checksums, the XON in front of requests) and reports protocol
// errors through the wire it plays on.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_track.h"
#include "sim/wire.h"

namespace kx::sim {

// The line a Flytec-family instrument talks on.
inline constexpr unsigned kFlytecBaud = 57600;

struct SimWaypoint {
  std::string id;        // at most 6 characters
  std::string name;      // at most 17 characters
  double latitude = 0;   // degrees
  double longitude = 0;
  int altitude = 0;      // metres
};

struct Recording {
  std::string name;      // for messages
  std::string igcText;   // the file as another recorder wrote it
};

// The instrument itself: its memory and its answers.
struct FlytecInstrument {
  std::vector<Recording> recordings;  // slot 0, 1, ...; slot 0 is the current track

  // The product reply.
  std::string product = "COMPEO+";
  std::string pilot = "Demo Pilot";
  std::string serial = "1234567";
  std::string firmware = "1.25";
  // Whether the model offers a track list: decided from product and
  // firmware as the instruments do, or forced.
  enum class TrackList { kAuto, kYes, kNo };
  TrackList trackList = TrackList::kAuto;

  PresentOptions present;             // its loggerId is replaced by the one below
  std::string loggerId;               // empty: the serial's last 3 letters or digits
  std::vector<SimWaypoint> waypoints; // the instrument's memory
  std::optional<int> compId, civlId, dashId;  // identity waypoints
  // The status of the answer to each uploaded airspace: "1" takes it, the
  // instrument's refusals are "2" to "5".
  char uploadAnswer = '1';
  // Airspaces in memory before any upload, each as its upload sentences
  // (bodies "PBRCTRW,..."; flytec_files.h makes them).
  std::vector<std::vector<std::string>> airspaces;
  // When set, what each upload brought is written there: waypoints.gpx and
  // airspace.txt, each replaced whole after every waypoint and airspace.
  // An upload is what came after the last product request.
  std::string receivedDir;
};

// The model rule: does this product and firmware offer a track list?
bool ModelHasTrackList(std::string_view product, std::string_view firmware);

class FlytecProtocol final : public Protocol {
 public:
  // Converts the recordings; throws SimError.
  explicit FlytecProtocol(FlytecInstrument instrument);

  bool HasTrackList() const { return hasTrackList_; }
  std::size_t SlotCount() const { return tracks_.size(); }
  const FlytecTrack& Slot(std::size_t slot) const { return tracks_.at(slot); }
  // Exactly what a track request for the slot sends (before faults).
  const std::string& SlotText(std::size_t slot) const { return tracks_.at(slot).text; }
  std::string ProductSentence() const;          // with "$", checksum and CR LF
  std::string TrackListText() const;            // all list sentences
  std::string WaypointText() const;             // all waypoint sentences

  // What the program stored (thread-safe copies).
  std::vector<SimWaypoint> UploadedWaypoints() const;
  std::vector<std::string> UploadedAirspaceSentences() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnSentence(Link& link, const std::string& line, bool afterXon);
  void SendSentence(Link& link, std::string_view body, Traffic traffic = Traffic::kReply);
  void WriteReceived(Link& link, const std::string& name, const std::string& text);
  std::string ProductBody() const;
  void StoreUploadedWaypoint(Link& link, const std::string& body);

  FlytecInstrument instrument_;
  std::vector<FlytecTrack> tracks_;
  std::vector<SimWaypoint> memory_;   // waypoints sent, identities included; grows by uploads
  bool hasTrackList_ = false;

  // The request being received.
  std::string sentence_;
  bool inSentence_ = false;
  bool sentenceAfterXon_ = false;

  // Guards what the wire's thread changes and other threads read.
  mutable std::mutex mutex_;
  std::vector<SimWaypoint> uploaded_;
  std::vector<std::string> airspace_;  // every airspace sentence received
  std::vector<std::string> pending_;   // of the airspace being received
  std::vector<std::string> stored_;    // of the airspaces taken, served on request
  // This upload's, for the received folder (the wire's thread only).
  std::vector<SimWaypoint> runWaypoints_;
  std::vector<std::vector<std::string>> runAirspaces_;
};

}  // namespace kx::sim
