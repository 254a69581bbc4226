#pragma once
// The Garmin serial packet link as the simulated unit frames and reads it:
// DLE, id, size, data, checksum, DLE ETX, with every DLE among size, data
// and checksum doubled. Written for the simulator alone, so a framing
// mistake in the program cannot hide in code both sides share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::sim {

constexpr unsigned char kGarminDle = 0x10;
constexpr unsigned char kGarminEtx = 0x03;

// The packet ids the unit sends or takes.
enum GarminPacketId : std::uint8_t {
  kGarminAck = 6,
  kGarminCommand = 10,
  kGarminTransferComplete = 12,
  kGarminNak = 21,
  kGarminRecords = 27,
  kGarminTrackData = 34,
  kGarminWaypointData = 35,
  kGarminTrackHeader = 99,
  kGarminProtocolArray = 253,
  kGarminProductRequest = 254,
  kGarminProductData = 255,
};

// Command codes of a command packet (16 bits, little-endian).
enum GarminCommand : std::uint16_t {
  kGarminAbort = 0,
  kGarminTransferTracks = 6,
  kGarminTransferWaypoints = 7,
  kGarminPowerOff = 8,
};

// Two's complement of the 8-bit sum of id, size and data.
std::uint8_t GarminChecksum(std::uint8_t id, std::string_view data);

// One frame; with spoilChecksum the checksum is off by one (a fault). Data
// longer than 255 bytes is a bug of the caller and is cut.
std::string GarminFrame(std::uint8_t id, std::string_view data, bool spoilChecksum = false);

struct GarminPacket {
  std::uint8_t id = 0;
  std::string data;
  bool checksumOk = true;
};

// Reads frames out of a byte stream. Unlike a host, it hands on frames whose
// checksum is wrong (flagged), so the unit can answer them with a NAK; a
// frame broken otherwise (bad stuffing, no DLE ETX at its end) is counted
// and dropped, and reading goes on at the next DLE.
class GarminDeframer {
 public:
  void Feed(std::string_view bytes, std::vector<GarminPacket>& complete);
  void Reset();
  std::size_t BrokenFrames() const { return broken_; }
  // Bytes outside any frame (not counting the DLE a frame starts with).
  std::size_t StrayBytes() const { return stray_; }

 private:
  enum State { kIdle, kAfterDle, kSize, kData, kChecksum, kEndDle, kEndEtx };
  void Broken();
  // A stuffed byte of size, data or checksum: false while it is half read.
  bool Unstuff(unsigned char b, unsigned char& value);

  State state_ = kIdle;
  bool pendingDle_ = false;
  GarminPacket packet_;
  std::size_t size_ = 0;
  std::uint8_t sum_ = 0;
  std::size_t broken_ = 0, stray_ = 0;
};

// Little-endian fields of packet data.
void PutU16(std::string& data, std::size_t at, std::uint16_t v);
void PutU32(std::string& data, std::size_t at, std::uint32_t v);
void PutI32(std::string& data, std::size_t at, std::int32_t v);
void PutFloat(std::string& data, std::size_t at, float v);
std::uint16_t GetU16(std::string_view data, std::size_t at);
std::uint32_t GetU32(std::string_view data, std::size_t at);
std::int32_t GetI32(std::string_view data, std::size_t at);
float GetFloat(std::string_view data, std::size_t at);

}  // namespace kx::sim
