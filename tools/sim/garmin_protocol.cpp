/*
 * Plays a Garmin unit in two layers. GarminApplication turns one application packet into a
 * GarminAnswer and holds the waypoint memory, the upload under way and the records received;
 * GarminProtocol cuts serial bytes into packets, acknowledges the good ones and sends the answers
 * from a queue, whose front waits for its acknowledge. An upload runs from a records packet
 * through data packets to transfer complete, and only that last step moves it to the received
 * lists. The mutex covers those lists and the power flag but not the upload state, so packets must
 * come from one thread at a time.
 */
#include "sim/garmin_protocol.h"

#include <cstdio>

#include "sim/flytec_files.h"  // ReplaceFile

namespace kx::sim {

namespace {

std::string Code(std::uint16_t v) {
  std::string d;
  PutU16(d, 0, v);
  return d;
}

// The name serves the request note alone; a code not listed still gets a text, so the note can be
// written for any command.
const char* CommandName(std::uint16_t code) {
  switch (code) {
    case kGarminAbort: return "abort";
    case kGarminTransferTracks: return "transfer tracks";
    case kGarminTransferWaypoints: return "transfer waypoints";
    case kGarminPowerOff: return "power off";
    default: return "unknown command";
  }
}

}  // namespace

// D302 and D304 share one protocol. Type 0 and unknown types give 0.
int GarminTrackProtocol(int trackType) {
  switch (trackType) {
    case 300: return 300;
    case 301: return 301;
    case 302:
    case 304: return 302;
    default: return 0;
  }
}

// Goes by the protocol, so D304 maps to 302 and then to header 312. D300 gives 0 just as an
// unknown type does, and callers read 0 as "no headers".
int GarminTrackHeaderType(int trackType) {
  switch (GarminTrackProtocol(trackType)) {
    case 301: return 310;
    case 302: return 312;
    default: return 0;
  }
}

// Refuses a unit with types it has no encoder for, before any transfer can ask for them. Type 0
// passes, since it switches that transfer off.
GarminApplication::GarminApplication(GarminUnit unit) : unit_(std::move(unit)) {
  if (unit_.waypointType != 0 && !WaypointTypeKnown(unit_.waypointType)) {
    throw SimError("waypoint type D" + std::to_string(unit_.waypointType) + " is not one the unit plays");
  }
  if (unit_.trackType != 0 && !TrackPointTypeKnown(unit_.trackType)) {
    throw SimError("track point type D" + std::to_string(unit_.trackType) + " is not one the unit plays");
  }
  if (unit_.productText.size() > 80) throw SimError("the product text is longer than 80 characters");
  // Transfers send memory_, not unit_.waypoints, so the identities go out after the ordinary
  // waypoints, COMPID before CIVLID.
  memory_ = unit_.waypoints;
  for (const auto& [id, number] : {std::pair{"COMPID", unit_.compId}, std::pair{"CIVLID", unit_.civlId}}) {
    if (!number) continue;
    // The identity waypoint takes number / 100000 as whole degrees of longitude: 17999999 gives
    // 179, while 18000000 would give 180, which no longer fits a signed 32-bit semicircle value.
    if (*number < 0 || *number >= 18000000) throw SimError(std::string("--") + id + " must be 0 to 17999999");
    memory_.push_back(GarminIdentityWaypoint(id, *number));
  }
}

std::string GarminApplication::ProductData() const {
  std::string d;
  PutU16(d, 0, unit_.productId);
  PutU16(d, 2, unit_.softwareVersion);
  d += unit_.productText;
  d.push_back('\0');
  return d;
}

// Each entry is three bytes, a tag and a number with its low byte first: D310 is 'D', 0x36, 0x01.
// The data types follow the A protocol they belong to, header before point, so the default unit
// lists P0 L1 A10 A100 D108 A301 D310 D301.
std::string GarminApplication::ProtocolArrayData() const {
  std::string d;
  const auto add = [&d](char tag, int value) {
    d.push_back(tag);
    d.push_back(static_cast<char>(value & 0xFF));
    d.push_back(static_cast<char>(value >> 8));
  };
  add('P', 0);
  add('L', 1);
  add('A', 10);
  if (unit_.waypointType != 0) {
    add('A', 100);
    add('D', unit_.waypointType);
  }
  if (unit_.trackType != 0) {
    add('A', GarminTrackProtocol(unit_.trackType));
    if (const int header = GarminTrackHeaderType(unit_.trackType)) add('D', header);
    add('D', unit_.trackType);
  }
  return d;
}

std::vector<GarminPacket> GarminApplication::TrackTransfer() const {
  std::vector<GarminPacket> packets;
  // The records packet must go first but its count is not known yet, so its data is filled in
  // below.
  packets.push_back({kGarminRecords, "", true});
  const bool headers = GarminTrackHeaderType(unit_.trackType) != 0;
  for (const GarminTrackLog& t : unit_.tracks) {
    if (headers) packets.push_back({kGarminTrackHeader, EncodeTrackHeader(t.name), true});
    // The first point of a track carries the new-track flag. Without headers that flag is the only
    // border between tracks, and a track with no fixes leaves no trace; with headers it still
    // sends its header.
    for (std::size_t i = 0; i < t.fixes.size(); ++i) {
      packets.push_back({kGarminTrackData, EncodeTrackPoint(unit_.trackType, t.fixes[i], i == 0), true});
    }
  }
  // Taken before transfer complete is added, and less one for the records packet itself. Two
  // tracks of 3 and 2 fixes with headers make 8 packets here, so 7 is announced.
  packets[0].data = Code(static_cast<std::uint16_t>(packets.size() - 1));
  packets.push_back({kGarminTransferComplete, Code(kGarminTransferTracks), true});
  return packets;
}

std::vector<GarminPacket> GarminApplication::WaypointTransfer() const {
  std::vector<GarminPacket> packets;
  // Counts memory_, so the identity waypoints are included in the announced number.
  packets.push_back({kGarminRecords, Code(static_cast<std::uint16_t>(memory_.size())), true});
  for (const SimWaypoint& w : memory_) packets.push_back({kGarminWaypointData, EncodeWaypoint(unit_.waypointType, w), true});
  packets.push_back({kGarminTransferComplete, Code(kGarminTransferWaypoints), true});
  return packets;
}

std::vector<SimWaypoint> GarminApplication::ReceivedWaypoints() const {
  std::lock_guard lock(mutex_);
  return receivedWaypoints_;
}

std::vector<GarminTrackLog> GarminApplication::ReceivedTracks() const {
  std::lock_guard lock(mutex_);
  return receivedTracks_;
}

bool GarminApplication::PoweredOff() const {
  std::lock_guard lock(mutex_);
  return poweredOff_;
}

// Clearing uploadRecords_ is enough to end an upload: the next records packet resets the count and
// the lists. What earlier uploads delivered is kept.
void GarminApplication::Restart() {
  uploadRecords_.reset();
  std::lock_guard lock(mutex_);
  poweredOff_ = false;
}

// Wrong or misplaced packets are noted as errors but do not stop the unit. Upload packets leave
// the answer empty, as they need no reply beyond the link's own acknowledge.
GarminAnswer GarminApplication::OnPacket(GarminNotes& notes, std::uint8_t id, std::string_view data, bool sending) {
  GarminAnswer answer;
  char text[96];
  switch (id) {
    case kGarminProductRequest:
      notes.Request("product request");
      // A product request starts the conversation afresh, so what is left of an earlier answer
      // must not come before the product data.
      answer.dropQueued = true;
      answer.packets.push_back({kGarminProductData, ProductData(), true});
      if (unit_.protocolArray) answer.packets.push_back({kGarminProtocolArray, ProtocolArrayData(), true});
      break;
    case kGarminCommand:
      if (data.size() < 2) {
        notes.Error("a command packet of " + std::to_string(data.size()) + " bytes");
        break;
      }
      OnCommand(notes, GetU16(data, 0), answer);
      break;
    case kGarminRecords:
      notes.Request("records " + std::to_string(GetU16(data, 0)));
      if (data.size() < 2) notes.Error("a records packet of " + std::to_string(data.size()) + " bytes");
      if (sending) notes.Error("an upload begins while a transfer is under way");
      answer.dropQueued = true;
      // Holding a value is what marks an upload as under way, so an upload that announces 0
      // records is open too.
      uploadRecords_ = GetU16(data, 0);
      uploadPackets_ = 0;
      uploadWaypoints_.clear();
      uploadTracks_.clear();
      break;
    case kGarminWaypointData: {
      if (!uploadRecords_) notes.Error("waypoint data outside an upload");
      // Counted before decoding, so a packet that cannot be decoded brings its own error but no
      // second one about the announced number.
      ++uploadPackets_;
      const auto w = unit_.waypointType != 0 ? DecodeWaypoint(unit_.waypointType, data) : std::nullopt;
      if (!w) {
        notes.Error("waypoint data of " + std::to_string(data.size()) + " bytes that is no D" +
                    std::to_string(unit_.waypointType));
        break;
      }
      notes.Request("waypoint " + w->id);
      uploadWaypoints_.push_back(*w);
      break;
    }
    case kGarminTrackHeader: {
      if (!uploadRecords_) notes.Error("a track header outside an upload");
      ++uploadPackets_;
      if (GarminTrackHeaderType(unit_.trackType) == 0) notes.Error("a track header to a unit that takes none");
      const auto name = DecodeTrackHeader(data);
      if (!name) {
        notes.Error("a track header of " + std::to_string(data.size()) + " bytes");
        break;
      }
      notes.Request("track header " + *name);
      // Opens an empty track, which the track points that follow will fill.
      uploadTracks_.push_back({*name, {}});
      break;
    }
    case kGarminTrackData: {
      if (!uploadRecords_) notes.Error("track data outside an upload");
      ++uploadPackets_;
      bool newTrack = false;
      const auto f = unit_.trackType != 0 ? DecodeTrackPoint(unit_.trackType, data, &newTrack) : std::nullopt;
      if (!f) {
        notes.Error("track data of " + std::to_string(data.size()) + " bytes that is no D" +
                    std::to_string(unit_.trackType));
        break;
      }
      // With header types the header opens each track, and the flag matters only if no track
      // exists yet. With D300 the flag does it: flags 1 0 0 1 0 give one track of 3 points and one
      // of 2.
      if (uploadTracks_.empty() || (newTrack && !uploadTracks_.back().fixes.empty() &&
                                    GarminTrackHeaderType(unit_.trackType) == 0)) {
        uploadTracks_.push_back({"", {}});
      }
      uploadTracks_.back().fixes.push_back(*f);
      break;
    }
    case kGarminTransferComplete:
      notes.Request("transfer complete " + std::to_string(GetU16(data, 0)));
      OnUploadComplete(notes, GetU16(data, 0));
      break;
    default:
      std::snprintf(text, sizeof text, "packet %u (%zu bytes) passed over", id, data.size());
      notes.Note(text);
      break;
  }
  return answer;
}

// Fills the caller's answer in place. A transfer the unit does not have leaves it empty, and also
// leaves packets already queued alone.
void GarminApplication::OnCommand(GarminNotes& notes, std::uint16_t code, GarminAnswer& answer) {
  notes.Request("command " + std::to_string(code) + " (" + CommandName(code) + ")");
  switch (code) {
    case kGarminAbort:
      answer.dropQueued = true;
      // Closes the upload, so a transfer complete that comes after an abort is noted as an error.
      uploadRecords_.reset();
      break;
    case kGarminTransferTracks:
      if (unit_.trackType == 0) {
        notes.Note("track transfer asked of a unit without a track log");
        break;
      }
      answer.dropQueued = true;
      answer.packets = TrackTransfer();
      // Lets the link send these packets as track traffic instead of as a plain reply.
      answer.track = true;
      break;
    case kGarminTransferWaypoints:
      if (unit_.waypointType == 0) {
        notes.Note("waypoint transfer asked of a unit without waypoints");
        break;
      }
      answer.dropQueued = true;
      answer.packets = WaypointTransfer();
      break;
    case kGarminPowerOff: {
      answer.dropQueued = true;
      notes.Note("powered off");
      // Locked after the note is written, so foreign code is not called while the mutex is held.
      std::lock_guard lock(mutex_);
      poweredOff_ = true;
      break;
    }
    default:
      notes.Note("command " + std::to_string(code) + " passed over");
      break;
  }
}

// Errors about the count or the closing command are only noted; the records that came are still
// delivered. Without an open upload nothing is delivered.
void GarminApplication::OnUploadComplete(GarminNotes& notes, std::uint16_t code) {
  if (!uploadRecords_) {
    notes.Error("transfer complete outside an upload");
    return;
  }
  if (*uploadRecords_ != uploadPackets_) {
    notes.Error("the upload announced " + std::to_string(*uploadRecords_) + " records and sent " +
                std::to_string(uploadPackets_));
  }
  const std::uint16_t expected = uploadTracks_.empty() ? kGarminTransferWaypoints : kGarminTransferTracks;
  // An upload without data packets has no kind, so either command may close it.
  if ((uploadPackets_ > 0) && code != expected) {
    notes.Error("transfer complete with command " + std::to_string(code) + " after " +
                (expected == kGarminTransferTracks ? "a track upload" : "a waypoint upload"));
  }
  uploadRecords_.reset();
  // Copies taken under the lock, so the file is written without holding up readers on other
  // threads.
  std::vector<SimWaypoint> waypoints;
  std::vector<GarminTrackLog> tracks;
  {
    std::lock_guard lock(mutex_);
    // Uploads add up: a second one is appended to the first, and repeated waypoints are kept
    // twice.
    receivedWaypoints_.insert(receivedWaypoints_.end(), uploadWaypoints_.begin(), uploadWaypoints_.end());
    receivedTracks_.insert(receivedTracks_.end(), uploadTracks_.begin(), uploadTracks_.end());
    waypoints = receivedWaypoints_;
    tracks = receivedTracks_;
  }
  uploadWaypoints_.clear();
  uploadTracks_.clear();
  if (unit_.receivedPath.empty()) return;
  try {
    ReplaceFile(unit_.receivedPath, GarminReceivedGpx(waypoints, tracks));
  } catch (const SimError& e) {
    // Not the program's fault, but a test must not miss it.
    notes.Error(std::string("--received: ") + e.what());
  }
}

namespace {

// The serial unit's notes go to the wire's record.
class LinkNotes final : public GarminNotes {
 public:
  explicit LinkNotes(Link& link) : link_(link) {}
  void Request(std::string text) override { link_.Request(std::move(text)); }
  void Error(std::string text) override { link_.Error(std::move(text)); }
  void Note(std::string text) override { link_.Note(std::move(text)); }

 private:
  // Borrowed; the object lives only while one packet is handled.
  Link& link_;
};

}  // namespace

// Drops a half-read frame and the unsent answers. packetsReceived_ runs on, so the numbers in
// nakPackets count across sessions.
void GarminProtocol::OnNewSession() {
  deframer_.Reset();
  out_.clear();
  app_.Restart();
}

void GarminProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  if (PoweredOff()) return;
  std::vector<GarminPacket> packets;
  // The deframer's counters only tell totals, so comparing before and after Feed shows what these
  // bytes added: at most one error of each kind per call.
  const std::size_t broken = deframer_.BrokenFrames(), stray = deframer_.StrayBytes();
  deframer_.Feed(bytes, packets);
  if (deframer_.BrokenFrames() != broken) link.Error("a broken frame (bad stuffing or no DLE ETX at its end)");
  if (deframer_.StrayBytes() != stray) link.Error("bytes outside any frame");
  for (const GarminPacket& p : packets) {
    // A packet earlier in the same bytes may have switched the unit off, and the rest must then go
    // unanswered.
    if (PoweredOff()) return;
    OnPacket(link, p);
  }
}

// Goes straight to the link, past the queue, because no acknowledge is awaited for it. The
// explicit length 2 keeps the zero byte in the data.
void GarminProtocol::SendShort(Link& link, std::uint8_t id, std::uint8_t about) {
  const char data[2] = {static_cast<char>(about), 0};
  link.Send(GarminFrame(id, std::string_view(data, 2)));
}

void GarminProtocol::Queue(Link& link, std::vector<GarminPacket> packets, Traffic traffic) {
  // Must be read before the packets are added. If something was already queued, its front is out
  // and waiting, and the acknowledge for it will move the queue on; sending here would put two
  // packets on the wire.
  const bool idle = out_.empty();
  for (GarminPacket& p : packets) out_.push_back({std::move(p), traffic});
  if (idle && !out_.empty()) SendFront(link);
}

// The packet stays at the front until its acknowledge removes it, so a NAK can have it sent again.
// The link is asked about a spoiled checksum at every sending, repeats included.
void GarminProtocol::SendFront(Link& link) {
  const Outgoing& o = out_.front();
  const bool spoil = link.NextFrameChecksumBad();
  link.Send(GarminFrame(o.packet.id, o.packet.data, spoil), o.traffic);
}

void GarminProtocol::OnPacket(Link& link, const GarminPacket& p) {
  char text[96];
  // Acknowledges and NAKs are handled apart: they are not counted and get no acknowledge
  // themselves.
  if (p.id == kGarminAck || p.id == kGarminNak) {
    const bool ack = p.id == kGarminAck;
    if (!p.checksumOk) {
      link.Error(ack ? "an acknowledge with a wrong checksum" : "a NAK with a wrong checksum");
      return;
    }
    if (out_.empty()) {
      std::snprintf(text, sizeof text, "%s of packet %u when nothing was sent", ack ? "acknowledge" : "NAK",
                    p.data.empty() ? 0u : static_cast<unsigned char>(p.data[0]));
      link.Error(text);
      return;
    }
    const std::uint8_t expected = out_.front().packet.id;
    if (p.data.empty() || static_cast<std::uint8_t>(p.data[0]) != expected) {
      std::snprintf(text, sizeof text, "%s of packet %u while packet %u waits for one", ack ? "acknowledge" : "NAK",
                    p.data.empty() ? 0u : static_cast<unsigned char>(p.data[0]), expected);
      link.Error(text);
      // An acknowledge for another packet must not move the queue, or the front would be lost
      // unconfirmed. A NAK for another packet goes on and repeats the front.
      if (ack) return;
    }
    if (ack) {
      out_.pop_front();
      if (!out_.empty()) SendFront(link);
    } else {
      link.Note("NAK received: the packet is sent again");
      SendFront(link);
    }
    return;
  }

  ++packetsReceived_;
  // The packet does not reach the application; the NAK asks for it again.
  if (!p.checksumOk) {
    std::snprintf(text, sizeof text, "packet %u with a wrong checksum", p.id);
    link.Error(text);
    SendShort(link, kGarminNak, p.id);
    return;
  }
  // The count includes packets with a wrong checksum and repeats. With nakPackets {2} the second
  // packet is refused and its repeat, now number 3, is acknowledged.
  for (unsigned n : app_.Unit().nakPackets) {
    if (n == packetsReceived_) {
      std::snprintf(text, sizeof text, "packet %u (number %u) answered with a NAK", p.id, n);
      link.Note(text);
      SendShort(link, kGarminNak, p.id);
      return;
    }
  }
  // The acknowledge must leave before the answer to the same packet.
  SendShort(link, kGarminAck, p.id);

  LinkNotes notes(link);
  GarminAnswer answer = app_.OnPacket(notes, p.id, p.data, !out_.empty());
  // Clearing before Queue makes the queue idle, so the first packet of the new answer goes out at
  // once.
  if (answer.dropQueued) out_.clear();
  if (p.id == kGarminProductRequest) link.SendNoiseOnce(std::string(1, static_cast<char>(kGarminDle)));
  Queue(link, std::move(answer.packets), answer.track ? Traffic::kTrack : Traffic::kReply);
}

}  // namespace kx::sim
