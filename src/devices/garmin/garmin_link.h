#pragma once
// What every Garmin serial job shares: the packet layer (DLE framing with
// its stuffing, the checksum, acknowledgements), the receive state kept in
// the job across reads, the unit's protocol array and the product and
// capability exchange that opens each conversation.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr int kGarminBaud = 9600;

inline constexpr std::uint8_t kGarminDle = 0x10;
inline constexpr std::uint8_t kGarminEtx = 0x03;

// Packet ids.
inline constexpr std::uint8_t kGarminAck = 6;
inline constexpr std::uint8_t kGarminCommandData = 10;
inline constexpr std::uint8_t kGarminTransferComplete = 12;
inline constexpr std::uint8_t kGarminRecords = 27;
inline constexpr std::uint8_t kGarminTrackData = 34;
inline constexpr std::uint8_t kGarminWaypointData = 35;
inline constexpr std::uint8_t kGarminTrackHeader = 99;
inline constexpr std::uint8_t kGarminProtocolArray = 253;
inline constexpr std::uint8_t kGarminProductRequest = 254;
inline constexpr std::uint8_t kGarminProductData = 255;

// Command codes of a command data packet.
inline constexpr std::uint16_t kGarminAbortTransfer = 0;
inline constexpr std::uint16_t kGarminTransferTrackLog = 6;
inline constexpr std::uint16_t kGarminTransferWaypoints = 7;
inline constexpr std::uint16_t kGarminTurnOffPower = 8;

struct GarminPacket {
  std::uint8_t id = 0;
  std::uint8_t size = 0;
  std::array<std::uint8_t, 255> data{};

  std::uint16_t U16(std::size_t offset) const {
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
  }
  // An acknowledge of packet id as the units send it.
  bool IsAckOf(std::uint8_t acked) const {
    return id == kGarminAck && size >= 2 && data[0] == acked && data[1] == 0;
  }
};

// The frame of one packet: DLE, id, the stuffed size, data and checksum,
// DLE ETX.
std::string GarminFrame(std::uint8_t id, std::uint8_t size, const std::uint8_t* data);

// Takes received bytes one at a time; a broken frame (bad stuffing, wrong
// checksum, no DLE ETX) is dropped and the parser waits for the next DLE.
class GarminPacketParser {
 public:
  // True on the ETX that completes a checksum-correct packet (Packet()).
  bool Feed(std::uint8_t byte);
  void Reset() { state_ = kIdle; }
  const GarminPacket& Packet() const { return packet_; }

 private:
  enum State { kIdle, kAfterDle, kSize, kData, kChecksum, kTrailerDle, kTrailerEtx };
  // The DLE rule of size, data and checksum: false while the byte is
  // only the first half of a stuffed DLE; state_ is kIdle after a broken
  // stuffing.
  bool Unstuff(std::uint8_t& byte);

  State state_ = kIdle;
  bool pendingDle_ = false;
  std::uint8_t checksum_ = 0;
  std::size_t index_ = 0;
  GarminPacket packet_;
};

// The unit's protocol array, in the order the units report it.
enum GarminProtocolSlot : std::size_t {
  kGpProductId, kGpSoftware, kGpSoftware2, kGpPhysical, kGpLink, kGpCommand, kGpTransmission,
  kGpWaypointProtocol, kGpWaypointType, kGpRouteProtocol, kGpRouteHeader, kGpRouteWaypoint,
  kGpRouteLink, kGpTrackProtocol, kGpTrackHeader, kGpTrackPoint, kGpProximityProtocol,
  kGpProximityType, kGpAlmanacProtocol, kGpAlmanacType,
};
inline constexpr std::size_t kGarminProtocolSlots = 20;
using GarminProtocols = std::array<std::uint16_t, kGarminProtocolSlots>;

// The protocols of old units that report none: the first row for the
// product whose versions (hundredths) hold the software version, copied
// from the physical protocol on. False when no row applies.
bool GarminTableProtocols(std::uint16_t productId, std::uint16_t software, GarminProtocols& protocols);

// Reads a protocol array packet into protocols (product id and versions
// are the caller's). An empty text, or the error of a bad tag.
std::string ParseGarminProtocolArray(const GarminPacket& packet, GarminProtocols& protocols);

bool GarminWaypointTypeAccepted(std::uint16_t type);

// The family's working data in AccessJob::deviceData.
struct GarminJobData final : JobData {
  GarminPacketParser parser;
  std::array<std::uint8_t, 100> chunk{};
  std::size_t chunkSize = 0;  // bytes of the last chunk
  std::size_t chunkNext = 0;  // the first not parsed yet
  GarminProtocols protocols{};
  std::string product;  // the product text
};
// Creates it on first use.
GarminJobData& GarminDataOf(AccessJob& job);
// The packet of the last complete read.
inline const GarminPacket& LastGarminPacket(AccessJob& job) { return GarminDataOf(job).parser.Packet(); }

// Frames and writes one packet. 0, or -1 after clearing the port error.
int SendGarminPacket(AccessJob& job, std::uint8_t id, std::uint8_t size, const std::uint8_t* data);
// 0: a complete packet is in the job (LastGarminPacket); -1 nothing
// complete within timeout of job time; -2 the port failed.
int ReadGarminPacket(AccessJob& job, std::chrono::milliseconds timeout);
int SendGarminAck(AccessJob& job, std::uint8_t id);
int SendGarminCommand(AccessJob& job, std::uint16_t code);

// A failed step of a transfer: its message, then the abort command so the
// unit stops sending. -1.
int FailGarminStep(AccessJob& job, std::string_view text, std::string_view caption);
// The user's abort: the status "Transfer aborted" and the abort command. -1.
int AbortGarminTransfer(AccessJob& job);

// The product text of a product data packet (from offset 4, at most 80
// characters) as the status, the product line and the device texts.
void TakeGarminProductData(AccessJob& job, const GarminPacket& packet);

// The protocols this program speaks ("E180" to "E185", caption "Read GPS
// product data"). 0, or -1 after the message.
int CheckGarminProtocols(AccessJob& job, const GarminProtocols& protocols);

// Opens the port, reads the product data and learns the unit's protocols
// (from its protocol array, or the table of old units); fills the device
// texts. 0, or -1 after its one message.
int GarminProductStep(AccessJob& job);

}  // namespace kx
