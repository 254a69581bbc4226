/*
 * Plays the USB side of the unit: checks each packet the host writes and queues the answers for it
 * to collect. Write parses the bytes and hands them to OnPacket, which starts a session itself or
 * passes application packets to app_. Answers go through Route, which picks the pipe, and Emit,
 * which counts them, applies the configured faults and queues the bytes until Take removes them.
 * The queues, session flags and records share mutex_, which is not recursive, so the private
 * methods expect it held.
 */
#include "sim/garmin_usb.h"

#include <cstdio>

namespace kx::sim {

namespace {

// The caller makes sure that at + width lies within bytes. Going through unsigned char keeps a
// byte such as 0x80 from being sign-extended over the higher bytes.
std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

std::string Id32(std::uint32_t v) {
  std::string d;
  PutU32(d, 0, v);
  return d;
}

}  // namespace

std::string GarminUsbBytes(std::uint8_t type, std::uint16_t id, std::string_view data) {
  std::string b(kGarminUsbHeaderSize, '\0');
  b[0] = static_cast<char>(type);
  PutU16(b, 4, id);
  PutU32(b, 8, static_cast<std::uint32_t>(data.size()));
  b.append(data);
  return b;
}

std::optional<GarminUsbPacket> ReadGarminUsbBytes(std::string_view bytes, std::string& problem) {
  char text[120];
  // The length comes first: the checks below index the header, and the size comparison subtracts
  // its length, which would wrap for a shorter packet.
  if (bytes.size() < kGarminUsbHeaderSize) {
    std::snprintf(text, sizeof text, "a packet of %zu bytes, shorter than its header", bytes.size());
    problem = text;
    return std::nullopt;
  }
  for (std::size_t at : {1, 2, 3, 6, 7}) {
    if (bytes[at] != 0) {
      std::snprintf(text, sizeof text, "a packet whose reserved header byte %zu is 0x%02X", at,
                    static_cast<unsigned char>(bytes[at]));
      problem = text;
      return std::nullopt;
    }
  }
  const std::uint32_t size = Little(bytes, 8, 4);
  if (size != bytes.size() - kGarminUsbHeaderSize) {
    std::snprintf(text, sizeof text, "a packet whose header says %u data bytes and that carries %zu", size,
                  bytes.size() - kGarminUsbHeaderSize);
    problem = text;
    return std::nullopt;
  }
  GarminUsbPacket p;
  p.type = static_cast<std::uint8_t>(bytes[0]);
  p.id = static_cast<std::uint16_t>(Little(bytes, 4, 2));
  p.data = std::string(bytes.substr(kGarminUsbHeaderSize));
  return p;
}

// The application layer's notes, into the unit's record. Used while the
// unit's lock is held.
class GarminUsbUnit::Record final : public GarminNotes {
 public:
  explicit Record(GarminUsbUnit& unit) : unit_(unit) {}
  // Requests have no prefix, so Log records them without passing them to config_.log.
  void Request(std::string text) override { unit_.Log(unit_.requests_, std::move(text), nullptr); }
  void Error(std::string text) override { unit_.Log(unit_.errors_, std::move(text), "error: "); }
  void Note(std::string text) override { unit_.Log(unit_.notes_, std::move(text), "note: "); }

 private:
  GarminUsbUnit& unit_;
};

GarminUsbUnit::GarminUsbUnit(GarminUnit unit, GarminUsbConfig config)
    : config_(std::move(config)), app_(std::move(unit)) {}

void GarminUsbUnit::Log(std::vector<std::string>& where, std::string text, const char* prefix) {
  if (prefix && config_.log) config_.log(prefix + text);
  where.push_back(std::move(text));
}

void GarminUsbUnit::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Record record(*this);
  // Checked before parsing, so after power off even a malformed packet is only noted, not recorded
  // as an error.
  if (app_.PoweredOff()) {
    record.Note("a packet after power off passed over");
    return;
  }
  std::string problem;
  const auto p = ReadGarminUsbBytes(bytes, problem);
  if (!p) {
    record.Error(problem);
    return;
  }
  OnPacket(*p);
}

void GarminUsbUnit::OnPacket(const GarminUsbPacket& p) {
  Record record(*this);
  char text[96];
  if (p.type == kGarminUsbProtocolLayer) {
    if (p.id != kGarminUsbStartSession) {
      std::snprintf(text, sizeof text, "USB protocol packet %u from the program", p.id);
      record.Error(text);
      return;
    }
    record.Request("start session");
    if (!p.data.empty()) record.Error("a start session packet with " + std::to_string(p.data.size()) + " data bytes");
    StartSession();
    return;
  }
  if (p.type != kGarminUsbApplicationLayer) {
    std::snprintf(text, sizeof text, "a packet of type %u", p.type);
    record.Error(text);
    return;
  }
  // app_ is given an 8-bit id; without this check the cast below would turn 0x10A into 0x0A,
  // another packet.
  if (p.id > 0xFF) {
    std::snprintf(text, sizeof text, "application packet %u, which no unit takes", p.id);
    record.Error(text);
    return;
  }
  bool sending = false;
  for (const auto* q : {&interrupt_, &bulk_}) {
    for (const Outgoing& o : *q) sending = sending || o.application;
  }
  GarminAnswer answer = app_.OnPacket(record, static_cast<std::uint8_t>(p.id), p.data, sending);
  // The old answer goes before the new one is routed, or the new packets would be dropped too. A
  // waiting data available notice stays.
  if (answer.dropQueued) DropQueued(true);
  for (GarminPacket& a : answer.packets) Route(kGarminUsbApplicationLayer, a.id, std::move(a.data));
}

// The flags are cleared before anything is sent; with onBulk_ still set, Route would skip the
// notice. For kBulkAfterNotice the direct Emit leaves onBulk_ false, so the first application
// answer brings the notice. sent_ and silent_ carry on across sessions.
void GarminUsbUnit::StartSession() {
  DropQueued(false);
  onBulk_ = false;
  noticeTaken_ = false;
  const bool announceFirst = config_.routing == GarminUsbRouting::kNoticeBeforeSession;
  if (announceFirst) Route(kGarminUsbProtocolLayer, kGarminUsbSessionStarted, Id32(config_.unitId));
  else Emit(GarminUsbPipe::kInterrupt, kGarminUsbProtocolLayer, kGarminUsbSessionStarted, Id32(config_.unitId), false);
}

void GarminUsbUnit::DropQueued(bool applicationOnly) {
  for (auto* queue : {&interrupt_, &bulk_}) {
    std::erase_if(*queue, [applicationOnly](const Outgoing& o) { return o.application || !applicationOnly; });
  }
}

void GarminUsbUnit::Route(std::uint8_t type, std::uint16_t id, std::string data) {
  if (config_.routing == GarminUsbRouting::kInterrupt) {
    Emit(GarminUsbPipe::kInterrupt, type, id, std::move(data), false);
    return;
  }
  if (!onBulk_) {
    onBulk_ = true;
    Emit(GarminUsbPipe::kInterrupt, kGarminUsbProtocolLayer, kGarminUsbDataAvailable, {}, true);
  }
  Emit(GarminUsbPipe::kBulk, type, id, std::move(data), false);
}

void GarminUsbUnit::Emit(GarminUsbPipe pipe, std::uint8_t type, std::uint16_t id, std::string data, bool notice) {
  if (silent_) return;
  // With silentAfter 2, packets 1 and 2 go out and the third attempt sets silent_, so the note is
  // written once.
  if (config_.silentAfter && sent_ >= *config_.silentAfter) {
    silent_ = true;
    Record(*this).Note("silent after packet " + std::to_string(sent_));
    return;
  }
  ++sent_;
  // Taken before the wrong-type fault changes type, so that DropQueued still recognises an
  // application packet.
  const bool application = type == kGarminUsbApplicationLayer;
  if (config_.wrongTypePacket && *config_.wrongTypePacket == sent_) type = kGarminUsbWrongType;
  if (config_.longPacket && *config_.longPacket == sent_ && data.size() < config_.longPacketData) {
    // Bytes past what the record needs, as a later unit would add fields.
    for (std::size_t i = data.size(); i < config_.longPacketData; ++i) data.push_back(static_cast<char>(0xA0 + i % 16));
  }
  auto& queue = pipe == GarminUsbPipe::kInterrupt ? interrupt_ : bulk_;
  // The header is built after the padding, so its size counts the added bytes.
  queue.push_back({GarminUsbBytes(type, id, data), notice, application});
  // Both pipes share arrived_, so waking a single waiter could pick the reader of the other pipe.
  arrived_.notify_all();
}

std::optional<std::string> GarminUsbUnit::Take(GarminUsbPipe pipe, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  auto& queue = pipe == GarminUsbPipe::kInterrupt ? interrupt_ : bulk_;
  // An error only once the host has taken the notice and nothing is left here; packets still
  // queued on the interrupt pipe may be fetched.
  if (pipe == GarminUsbPipe::kInterrupt && noticeTaken_ && queue.empty()) {
    Record(*this).Error("the interrupt pipe read after data available moved the session to the bulk pipe");
  }
  if (!arrived_.wait_for(lock, wait, [&queue] { return !queue.empty(); })) return std::nullopt;
  Outgoing q = std::move(queue.front());
  queue.pop_front();
  if (q.notice) noticeTaken_ = true;
  return std::move(q.bytes);
}

// sent_, silent_ and the three records survive, so a fault set by packet number does not start
// over when the host reopens the unit.
void GarminUsbUnit::Opened() {
  std::lock_guard lock(mutex_);
  interrupt_.clear();
  bulk_.clear();
  onBulk_ = false;
  noticeTaken_ = false;
  app_.Restart();
}

std::size_t GarminUsbUnit::Queued(GarminUsbPipe pipe) const {
  std::lock_guard lock(mutex_);
  return (pipe == GarminUsbPipe::kInterrupt ? interrupt_ : bulk_).size();
}

std::vector<std::string> GarminUsbUnit::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::vector<std::string> GarminUsbUnit::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> GarminUsbUnit::Notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

unsigned GarminUsbUnit::PacketsSent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace kx::sim
