#pragma once
// What every IQ Basic / Flytec 6015 job shares: its working data in the
// job, the reply lines and parameter values of its text protocol, its
// commands, and the product query that opens each conversation.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_job.h"
#include "access/receive.h"
#include "devices/common/track_directory.h"

namespace kx {

inline constexpr int kIqBaud = 57600;
// Every read asks for up to this many bytes.
inline constexpr std::size_t kIqChunk = 400;

struct IqProduct {
  std::uint32_t serial = 0;
  std::uint32_t deviceType = 0;
  std::uint32_t software = 0;
};

// The family's working data in AccessJob::deviceData.
struct IqJobData final : JobData {
  IqProduct product;
  TrackDirectory directory;
  // The instrument's own number of the track in each slot: what the
  // download asks for.
  std::array<std::uint32_t, kTrackSlotCount> trackNumbers{};
};
// Creates it on first use.
IqJobData& IqDataOf(AccessJob& job);

// A reply line: the characters up to the first CR (at most 1000 kept),
// completed by the next LF; whatever comes between the CR and the LF is
// not part of it.
class IqLineCollector {
 public:
  static constexpr std::size_t kMaxLength = 1000;
  // True when the byte completed a line; Line() holds it.
  bool Push(std::uint8_t byte);
  std::string_view Line() const { return line_; }

 private:
  std::string line_;
  bool afterCr_ = false;
  bool done_ = false;
};

// Receives until a line is complete (kDone, line holds it) or silence has
// passed since the last byte.
ReceiveEnd ReceiveIqLine(Receiver& rx, IqLineCollector& line, std::chrono::milliseconds silence);

// A parameter value: hexadecimal byte pairs, least significant first, each
// digit of either case; empty is 0. Nothing for an odd count, another
// character, or more bytes than 32 bits hold.
std::optional<std::uint32_t> ParseIqHexValue(std::string_view digits);

// The value of a parameter reply "RPA_nn_<value>". Whether the line
// started with the prefix, and the value when it did and was well formed.
struct IqParameterReply {
  bool prefixOk = false;
  std::optional<std::uint32_t> value;
};
IqParameterReply ParseIqParameterReply(std::string_view line, std::string_view prefix);

// "IQ-BASIC" for any device type but 0, which is the "6015".
std::string IqModelName(std::uint32_t deviceType);
// "<model>, SW a.b.cc, S/N n".
std::string IqIdentityText(const IqProduct& product);

// The command text as given, then CR LF. 0 or -1.
int SendIqCommand(AccessJob& job, std::string_view command);

// Opens the port, asks for serial number, device type and software
// version, and sets the job's device texts. 0, or -1 after its one message.
int QueryIqProduct(AccessJob& job);

// The text of a memory failure: what failed and the system's words.
std::string IqMemoryText(std::string_view what);

}  // namespace kx
