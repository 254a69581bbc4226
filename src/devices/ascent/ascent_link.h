#pragma once
// What every Ascent job shares: the line at 128000 baud, the status message
// that opens each conversation (and answers each sector erase), the
// numbered blocks the list and the log arrive in, and the working data
// kept in the job.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "devices/common/track_directory.h"

namespace kx {

inline constexpr int kAscentBaud = 128000;
inline constexpr std::size_t kAscentStatusSize = 18;
inline constexpr std::uint8_t kAscentStatusType = 0x02;
inline constexpr std::uint8_t kAscentLogType = 0x04;
inline constexpr std::uint8_t kAscentListType = 0x05;
inline constexpr std::size_t kAscentListPayload = 81;
inline constexpr std::size_t kAscentLogPayload = 255;

// The status message's fields.
struct AscentStatus {
  std::array<std::uint8_t, 4> serial{};
  int hardware = 0;
  int software = 0;  // version x 1000
  int sectors = 0;   // non-empty log sectors
};
// The 18 bytes of a status message, or nothing when they are not one.
std::optional<AscentStatus> DecodeAscentStatus(std::span<const std::uint8_t> bytes);
// "Ascent, SNR 0011AABB, SW 1.5, HW 3".
std::string AscentProductLine(const AscentStatus& status);

// The family's working data in AccessJob::deviceData.
struct AscentJobData final : JobData {
  AscentStatus status;
  TrackDirectory directory;
  std::array<std::uint16_t, kTrackSlotCount> flightNumbers{};  // by slot, beside the directory
};

// Opens the port at 128000 baud and asks for the status until a status
// message comes or the attempts are used up; fills the device texts and
// the job's status. 0, or -1 after its one message.
int QueryAscentStatus(AccessJob& job);

// How a block sequence's failures are worded.
struct AscentBlockTexts {
  std::string_view caption;
  std::string_view writeError;
  std::string_view readError;
};

// Sends request and reads the blocks of type `type` (payload bytes each)
// that answer it, asking again after every complete block but block 0.
// Blocks before block 1 are skipped; after it each must follow the one
// before or be 0. take gets each accepted block's number, its length byte
// and its whole payload, and returns 0 to go on or -1 after reporting its
// own failure. 0 once block 0 has been taken, -1 after the one message
// (an abort leaves the status "Transfer aborted" only).
using AscentBlockConsumer = std::function<int(int number, int length, std::span<const std::uint8_t> payload)>;
int ReceiveAscentBlocks(AccessJob& job, std::span<const std::uint8_t> request, std::uint8_t type,
                        std::size_t payload, const AscentBlockTexts& texts, const AscentBlockConsumer& take);

}  // namespace kx
