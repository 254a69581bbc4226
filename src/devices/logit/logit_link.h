#pragma once
// What every LogIt / Tracklogger job shares: the logger's identification
// kept in the job, the identification that opens the reading jobs, and the
// command port opened for the erase and the name write.
#include <array>
#include <cstdint>
#include <string>

#include "access/access_job.h"

namespace kx {

inline constexpr int kLogItCommandBaud = 4800;

struct LogItIdentity {
  // Model, user name, serial number, software version; trimmed.
  std::array<std::string, 4> fields;
  bool Tracklogger() const { return fields[0] == "TRACKLOGGER"; }
};

// The family's working data in AccessJob::deviceData.
struct LogItJobData final : JobData {
  LogItIdentity identity;
  long long pointTotal = -1;  // a Tracklogger's stored points; -1 unknown
};
LogItJobData& LogItDataOf(AccessJob& job);

// Reads the identification sentence byte by byte: "$PMLR,IDGPS,01,", four
// fields, "*", the XOR checksum (either case), CR and one more byte.
class LogItIdentityReader {
 public:
  // 0 more needed, 1 complete (Identity() holds the untrimmed fields), or
  // a negative code; after a code the reader starts afresh.
  int Push(std::uint8_t byte);
  const LogItIdentity& Identity() const { return identity_; }
  void Reset() { state_ = kIdle; }

 private:
  int Fail(int code) {
    state_ = kIdle;
    return code;
  }
  enum State { kIdle, kPrefix, kField, kCheckHigh, kCheckLow, kCr, kLast };
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::size_t field_ = 0;
  std::uint8_t sum_ = 0;
  int carried_ = 0;
  LogItIdentity identity_;
};

// Reads "$PMLR,NUMTRACKPOINTS," digits "*" checksum CR and one more byte.
class LogItPointCountReader {
 public:
  // 0 more needed, 1 complete (Count()), or a negative code.
  int Push(std::uint8_t byte);
  long long Count() const { return value_; }

 private:
  enum State { kIdle, kPrefix, kDigits, kCheckHigh, kCheckLow, kCr, kLast };
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::uint8_t sum_ = 0;
  int carried_ = 0;
  long long value_ = 0;
};

// Sends the stop command; false when the write failed.
bool SendLogItStop(AccessJob& job);

// Opens the port at 4800 baud and identifies the logger; fills the job's
// identity and device texts. 0, or -1 after its message.
int IdentifyLogIt(AccessJob& job);

}  // namespace kx
