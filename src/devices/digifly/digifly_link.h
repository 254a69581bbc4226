#pragma once
// What every Digifly Air / Leonardo Pro job shares: the instrument's
// product record and flight list kept in the job, the variant the job's
// value names, the product query that opens each conversation and the
// memory read every transfer is made of.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "devices/common/track_directory.h"

namespace kx {

inline constexpr int kDigiflyAirBaud = 115200;
inline constexpr int kLeonardoProBaud = 38400;

// The job's value: bit 0 the Digifly Air (else the Leonardo Pro), bit 1 the
// competition waypoint area (else the user area).
inline bool DigiflyIsAir(int value) { return (value & 1) != 0; }
inline bool DigiflyCompetitionArea(int value) { return (value & 2) != 0; }
inline int DigiflyBaud(int value) { return DigiflyIsAir(value) ? kDigiflyAirBaud : kLeonardoProBaud; }

// A place in the instrument's memory.
inline constexpr int kDigiflyPageSize = 4096;
struct DigiflyAddress {
  int page = 0;    // 0 to 255
  int offset = 0;  // within the page
  friend bool operator==(const DigiflyAddress&, const DigiflyAddress&) = default;
};

// What the flight list says of a slot besides its start and duration.
struct DigiflyFlight {
  TrackTime end = 0;
  DigiflyAddress start;
  DigiflyAddress last;  // the track's last byte
};

struct DigiflyProduct {
  std::string name;      // trimmed, upper case, at most 40 characters
  std::string software;  // trimmed, at most 20
  std::string serial;    // trimmed, at most 20
  std::string user;      // trimmed, at most 40
};

// The family's working data in AccessJob::deviceData.
struct DigiflyJobData final : JobData {
  DigiflyProduct product;
  TrackDirectory directory;
  std::array<DigiflyFlight, kTrackSlotCount> flights{};  // by slot, beside the directory
};
// Creates it on first use.
DigiflyJobData& DigiflyDataOf(AccessJob& job);

// Seconds between the instrument's epoch (1980-01-06) and track time's.
inline constexpr std::uint32_t kDigiflyEpochToTrackTime = 315100800;
inline TrackTime DigiflyTrackTime(std::uint32_t instrumentSeconds) {
  return static_cast<TrackTime>(instrumentSeconds - kDigiflyEpochToTrackTime);
}

// "$", body, "*", its checksum as two upper-case digits, CR LF.
std::string DigiflySentence(std::string_view body);

// Fills DeviceModel, DeviceDescription and DeviceIdentity of the job.
void SetDigiflyDeviceTexts(AccessJob& job, const DigiflyProduct& product);

// Opens the port at the speed of the job's variant and asks for the product
// until the instrument answers or the attempts are used up; fills the job's
// product record and device texts. 0, or -1 after its one message.
int QueryDigiflyProduct(AccessJob& job);

// Codes of a memory read that failed.
enum DigiflyReadCode : int {
  kDigiflyReadOk = 0,
  kDigiflyWriteFailed = 10,
  kDigiflyAborted = 11,
  kDigiflyNoData = 12,
  kDigiflyReadFailed = 13,
  kDigiflyEarlyComma = 14,
  kDigiflyBadIdentifier = 15,
  kDigiflyOddDigits = 16,
  kDigiflyTooManyBytes = 17,
  kDigiflyBadDataDigit = 18,
  kDigiflyBadChecksumDigit = 19,
  kDigiflyChecksumMismatch = 20,
  kDigiflyWrongCount = 21,
};

// Memory kinds of a read.
inline constexpr int kDigiflyWaypointMemory = 1;
inline constexpr int kDigiflyTrackMemory = 2;
// The most a reply may carry.
inline constexpr std::size_t kDigiflyReplyMax = 100;
// The most bytes a memory read takes in all: the longest reply, and room
// for line noise before it and stray bytes before its LF.
inline constexpr std::size_t kDigiflyReplyBytesMax = 512;

// Reads one reply to a memory read, byte by byte: "$PDGFRMM," the bytes as
// hexadecimal pairs (either case), "*", the checksum, anything up to LF.
// Bytes before the "$" are line noise and skipped. An instrument that keeps
// sending must not keep the job reading: a reply that has not ended after
// kDigiflyReplyBytesMax bytes (noise and tail included) fails as one that
// carries too much (17).
class DigiflyMemoryReply {
 public:
  explicit DigiflyMemoryReply(std::size_t expected) : expected_(expected) {}
  // 0 more needed, 1 complete and sound (Bytes() holds them), or the code
  // of the fault (14 to 21).
  int Push(std::uint8_t byte);
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  enum State { kIdle, kIdentifier, kData, kChecksumFirst, kChecksumSecond, kTail };
  std::size_t expected_;
  std::size_t taken_ = 0;
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::uint8_t sum_ = 0;
  int pending_ = -1;     // the first digit of a pair
  std::uint8_t carried_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Asks for count bytes (at most 100) of a memory kind at an address and
// appends them to out. kDigiflyReadOk or the code of the fault; nothing is
// reported here (the caller names the transfer), except "Transfer aborted"
// on the status line.
int ReadDigiflyMemory(AccessJob& job, int kind, DigiflyAddress at, int count, std::vector<std::uint8_t>& out);

}  // namespace kx
