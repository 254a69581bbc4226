#pragma once
// The Flymaster protocol: the instrument's side of the product request, the
// track list, the binary track transfer with its acknowledgements, the
// waypoint list and uploads, the settings sentences and power-off. It checks
// what it receives (checksums and their case, the acknowledgement bytes)
// and reports protocol errors through the wire it plays on.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flymaster_track.h"
#include "sim/flytec_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kFlymasterBaud = 57600;

// A waypoint as this instrument keeps it: the shared record and the
// airfield mark.
struct FmWaypoint {
  SimWaypoint w;       // id unused: the instrument names a waypoint by its name
  bool airfield = false;
};

struct FlymasterInstrument {
  std::vector<Recording> recordings;  // the track list, in order
  // Tracks given as blocks, after the recordings (tests build broken ones).
  std::vector<FmTrack> blockTracks;

  std::string product = "F1";        // "B1NAV" for the B1 NAV
  std::string serial = "10203";      // the product reply's and the flight information's
  std::string software = "1.22";     // "1.14" echoes an uploaded name instead of ACK
  int firmwareMajor = 1;
  int firmwareMinor = 22;
  bool flightInfo = true;            // false: tracks carry no flight information block
  // The count every track list line states; unset: the number of tracks
  // (more than the lines sent plays a list that lost a line).
  std::optional<int> listCount;

  // How an uploaded waypoint is answered: as the software version says,
  // or forced (a program that expects the other answer must count errors).
  enum class UploadAnswer { kBySoftware, kEcho, kAck, kNone };
  UploadAnswer uploadAnswer = UploadAnswer::kBySoftware;

  std::vector<FmWaypoint> waypoints;
  std::optional<int> compId, civlId;  // identity waypoints

  // When set: after every upload, the waypoints uploaded since the last
  // product request as GPX there, and every settings sentence received in
  // the sibling file received + ".settings" (one body a line).
  std::string receivedFile;
};

class FlymasterProtocol final : public Protocol {
 public:
  // Converts the recordings; throws SimError.
  explicit FlymasterProtocol(FlymasterInstrument instrument);

  std::size_t TrackCount() const { return tracks_.size(); }
  const FmTrack& Track(std::size_t i) const { return tracks_.at(i); }
  std::string ProductSentence() const;
  std::string TrackListText() const;
  std::string WaypointText() const;

  // What the program stored or did (thread-safe copies).
  std::vector<FmWaypoint> UploadedWaypoints() const;
  std::vector<std::string> SettingsReceived() const;  // bodies "PFMPLT,..." and the like
  bool PoweredOff() const;
  // The single bytes the program sent during track transfers, in order.
  std::string ReplyBytes() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  void OnLine(Link& link, const std::string& line);
  void OnReplyByte(Link& link, std::uint8_t byte);
  void SendSentence(Link& link, std::string_view body);
  void SendNextBlock(Link& link);
  void StoreUpload(Link& link, const std::string& body);
  void WriteReceived(Link& link);

  FlymasterInstrument instrument_;
  std::vector<FmTrack> tracks_;
  std::vector<FmWaypoint> memory_;

  // The line being received.
  std::string line_;
  bool inLine_ = false;
  // The track being sent: which, and the next block.
  std::optional<std::size_t> sending_;
  std::size_t nextBlock_ = 0;

  mutable std::mutex mutex_;
  std::vector<FmWaypoint> uploaded_;
  std::vector<FmWaypoint> runUploads_;
  std::vector<std::string> settings_;
  std::string replyBytes_;
  bool poweredOff_ = false;
};

}  // namespace kx::sim
