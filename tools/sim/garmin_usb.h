#pragma once
// A Garmin unit on USB: the serial unit's application layer (the same
// records, transfers and uploads) in USB packets, a 12-byte little-endian
// header (type, 3 reserved bytes, 16-bit id, 2 reserved bytes, 32-bit data
// size) and the data, with no acknowledgements. The host writes whole
// packets on the bulk OUT pipe; what the unit sends waits, packet by
// packet, on its interrupt IN or bulk IN pipe until the host reads it.
// Written for the simulator alone, so a mistake of the program's USB layer
// cannot hide in code both sides share.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/garmin_protocol.h"

namespace kx::sim {

constexpr std::size_t kGarminUsbHeaderSize = 12;

enum GarminUsbType : std::uint8_t {
  kGarminUsbProtocolLayer = 0,
  kGarminUsbApplicationLayer = 20,
};

// Ids of the USB protocol layer's packets.
enum GarminUsbProtocolId : std::uint16_t {
  kGarminUsbDataAvailable = 2,
  kGarminUsbStartSession = 5,
  kGarminUsbSessionStarted = 6,
};

// The type the wrong-type fault sends: neither layer's.
constexpr std::uint8_t kGarminUsbWrongType = 7;

struct GarminUsbPacket {
  std::uint8_t type = 0;
  std::uint16_t id = 0;
  std::string data;
};

// Header and data.
std::string GarminUsbBytes(std::uint8_t type, std::uint16_t id, std::string_view data = {});
// A whole packet as the host wrote it; nothing (and what is wrong in
// `problem`) when it is shorter than its header, a reserved byte is set or
// the header's size is not what came.
std::optional<GarminUsbPacket> ReadGarminUsbBytes(std::string_view bytes, std::string& problem);

enum class GarminUsbPipe { kInterrupt, kBulk };

// Which pipe the unit sends on.
enum class GarminUsbRouting {
  // Every packet on the interrupt pipe.
  kInterrupt,
  // Session started on the interrupt pipe; before the first packet after
  // it, data available there, and that packet and every later one on the
  // bulk pipe.
  kBulkAfterNotice,
  // The session start is answered with data available on the interrupt
  // pipe; session started and every later packet come on the bulk pipe.
  kNoticeBeforeSession,
};

struct GarminUsbConfig {
  GarminUsbRouting routing = GarminUsbRouting::kInterrupt;
  std::uint32_t unitId = 0x3A5C0017;
  std::uint32_t apiVersion = 0x00010002;

  // Faults. The packets the unit sends are counted from 1 over its whole
  // life, on both pipes, those of the USB layer included.
  std::optional<unsigned> silentAfter;      // nothing is sent after the Nth packet
  std::optional<unsigned> wrongTypePacket;  // the Nth goes with type kGarminUsbWrongType
  std::optional<unsigned> longPacket;       // the Nth has its data padded to longPacketData bytes
  std::size_t longPacketData = 300;

  // What the program did wrong, and notes, as they happen; called with the
  // unit's lock held, so it must not call the unit.
  std::function<void(std::string_view)> log;
};

class GarminUsbUnit {
 public:
  // Throws SimError for types the unit cannot play.
  explicit GarminUsbUnit(GarminUnit unit, GarminUsbConfig config = {});
  GarminUsbUnit(const GarminUsbUnit&) = delete;
  GarminUsbUnit& operator=(const GarminUsbUnit&) = delete;

  // Every call below is thread-safe.

  // The host's bulk OUT write: one whole packet. The answer is queued at
  // once.
  void Write(std::string_view packet);
  // The next packet queued for that pipe, waiting up to `wait` for one;
  // nothing when none came (the host's time-out).
  std::optional<std::string> Take(GarminUsbPipe pipe, std::chrono::milliseconds wait = {});
  // How many packets wait on that pipe (looking is no read).
  std::size_t Queued(GarminUsbPipe pipe) const;
  std::uint32_t ApiVersion() const { return config_.apiVersion; }
  // The host opened the unit anew: nothing is queued, an upload under way
  // is forgotten and the unit is on again.
  void Opened();

  const GarminUnit& Unit() const { return app_.Unit(); }
  std::vector<SimWaypoint> ReceivedWaypoints() const { return app_.ReceivedWaypoints(); }
  std::vector<GarminTrackLog> ReceivedTracks() const { return app_.ReceivedTracks(); }
  bool PoweredOff() const { return app_.PoweredOff(); }

  std::vector<std::string> Errors() const;    // what the program did wrong
  std::vector<std::string> Requests() const;  // what it asked, in order
  std::vector<std::string> Notes() const;
  unsigned PacketsSent() const;  // faults' count: silenced ones not included

 private:
  class Record;
  struct Outgoing {
    std::string bytes;
    bool notice = false;       // data available
    bool application = false;
  };
  void OnPacket(const GarminUsbPacket& p);
  void StartSession();
  // All of it, or (an answer replacing an earlier one) the application
  // packets alone.
  void DropQueued(bool applicationOnly);
  // Sends on the pipe the routing gives, announcing the bulk pipe first
  // when this is its first packet.
  void Route(std::uint8_t type, std::uint16_t id, std::string data);
  void Emit(GarminUsbPipe pipe, std::uint8_t type, std::uint16_t id, std::string data, bool notice);
  void Log(std::vector<std::string>& where, std::string text, const char* prefix);

  const GarminUsbConfig config_;
  GarminApplication app_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Outgoing> interrupt_, bulk_;
  bool onBulk_ = false;     // data available was queued since the session start
  bool noticeTaken_ = false;
  unsigned sent_ = 0;
  bool silent_ = false;
  std::vector<std::string> errors_, requests_, notes_;
};

}  // namespace kx::sim
