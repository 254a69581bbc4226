#pragma once
// A Garmin unit: the product request and its protocol array (or none, for
// an old unit), the transfer commands, track logs and waypoints, and the
// uploads it receives; on the serial link one packet per acknowledge.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/garmin_link.h"
#include "sim/garmin_records.h"
#include "sim/wire.h"

namespace kx::sim {

constexpr unsigned kGarminBaud = 9600;

struct GarminUnit {
  std::uint16_t productId = 404;
  std::uint16_t softwareVersion = 300;  // hundredths: 300 is 3.00
  std::string productText = "Demo GPS Software Version 3.00";
  // False: an old unit, which answers the product request with its product
  // data alone; the host must know its protocols from the product id.
  bool protocolArray = true;
  int waypointType = 108;  // D1xx, 0: no waypoint transfer
  // D300 (A300, no headers), D301 (A301, D310 headers), D302 or D304 (A302,
  // D312 headers); 0: no track log.
  int trackType = 301;
  std::vector<GarminTrackLog> tracks;  // one track each, in order
  std::vector<SimWaypoint> waypoints;
  std::optional<int> compId, civlId;   // identity waypoints after the others
  // When set, everything uploaded so far is written there as GPX after each
  // completed upload (through a temporary name).
  std::string receivedPath;
  // Packets from the program, counted from 1 (acknowledges not counted),
  // answered with a NAK instead of an acknowledge, as line noise would make
  // a unit do.
  std::vector<unsigned> nakPackets;
};

// The track protocol and header type of a track point type (A300 has no
// header: 0).
int GarminTrackProtocol(int trackType);
int GarminTrackHeaderType(int trackType);

// Where a unit tells what it was asked and what the program did wrong: the
// wire's record on the serial link, the USB unit's own on USB.
class GarminNotes {
 public:
  virtual void Request(std::string text) = 0;
  virtual void Error(std::string text) = 0;
  virtual void Note(std::string text) = 0;

 protected:
  ~GarminNotes() = default;
};

// What the unit sends in answer to one application packet.
struct GarminAnswer {
  bool dropQueued = false;            // first forget what still waits to go out
  std::vector<GarminPacket> packets;  // then these, in order
  bool track = false;                 // they are a track transfer
};

// A unit's application layer, the same on every link: product data and
// protocols, the transfers, the uploads and power. The link's own packets
// (frames and acknowledges on the serial line, USB packets) are the
// caller's. Driven from one thread at a time; the received records and the
// power state may be read from any.
class GarminApplication {
 public:
  // Throws SimError for types it cannot play.
  explicit GarminApplication(GarminUnit unit);

  const GarminUnit& Unit() const { return unit_; }
  // The data of the product data packet and of the protocol array.
  std::string ProductData() const;
  std::string ProtocolArrayData() const;
  // Every packet a track or waypoint transfer sends, in order: records,
  // then the data (and headers), then transfer complete.
  std::vector<GarminPacket> TrackTransfer() const;
  std::vector<GarminPacket> WaypointTransfer() const;

  // An application packet from the program; `sending` tells that packets
  // of an earlier answer still wait to go out.
  GarminAnswer OnPacket(GarminNotes& notes, std::uint8_t id, std::string_view data, bool sending);

  // What the uploads brought (thread-safe copies).
  std::vector<SimWaypoint> ReceivedWaypoints() const;
  std::vector<GarminTrackLog> ReceivedTracks() const;
  bool PoweredOff() const;
  // The program opened the link anew: the upload under way is forgotten and
  // the unit is on again.
  void Restart();

 private:
  void OnCommand(GarminNotes& notes, std::uint16_t code, GarminAnswer& answer);
  void OnUploadComplete(GarminNotes& notes, std::uint16_t code);

  GarminUnit unit_;
  std::vector<SimWaypoint> memory_;  // waypoints, then identities

  // The upload under way.
  std::optional<unsigned> uploadRecords_;
  unsigned uploadPackets_ = 0;
  std::vector<SimWaypoint> uploadWaypoints_;
  std::vector<GarminTrackLog> uploadTracks_;

  mutable std::mutex mutex_;
  bool poweredOff_ = false;
  std::vector<SimWaypoint> receivedWaypoints_;
  std::vector<GarminTrackLog> receivedTracks_;
};

class GarminProtocol final : public Protocol {
 public:
  // Throws SimError for types it cannot play.
  explicit GarminProtocol(GarminUnit unit) : app_(std::move(unit)) {}

  const GarminUnit& Unit() const { return app_.Unit(); }
  std::string ProductData() const { return app_.ProductData(); }
  std::string ProtocolArrayData() const { return app_.ProtocolArrayData(); }
  std::vector<GarminPacket> TrackTransfer() const { return app_.TrackTransfer(); }
  std::vector<GarminPacket> WaypointTransfer() const { return app_.WaypointTransfer(); }

  std::vector<SimWaypoint> ReceivedWaypoints() const { return app_.ReceivedWaypoints(); }
  std::vector<GarminTrackLog> ReceivedTracks() const { return app_.ReceivedTracks(); }
  bool PoweredOff() const { return app_.PoweredOff(); }

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;

 private:
  struct Outgoing {
    GarminPacket packet;
    Traffic traffic = Traffic::kReply;
  };
  void OnPacket(Link& link, const GarminPacket& p);
  void Queue(Link& link, std::vector<GarminPacket> packets, Traffic traffic);
  void SendFront(Link& link);
  void SendShort(Link& link, std::uint8_t id, std::uint8_t about);

  GarminApplication app_;
  GarminDeframer deframer_;
  std::deque<Outgoing> out_;          // the front is sent and waits for its acknowledge
  unsigned packetsReceived_ = 0;
};

}  // namespace kx::sim
