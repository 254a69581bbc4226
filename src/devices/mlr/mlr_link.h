#pragma once
// What every MLR job shares: the receiver's identification kept in the
// job, and the identification that opens each conversation.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/access_job.h"

namespace kx {

inline constexpr int kMlrCommandBaud = 4800;
inline constexpr int kMlrDumpBaud = 38400;

struct MlrIdentity {
  std::array<std::string, 5> fields;  // leading blanks dropped
  int major = 0;
  int minor = 0;  // two digits: "1.5" is 50
  bool sp24GpsTime = false;  // track times are GPS time, 14 s ahead
};

// The family's working data in AccessJob::deviceData.
struct MlrJobData final : JobData {
  MlrIdentity identity;
};
MlrJobData& MlrDataOf(AccessJob& job);

// Reads the identification sentence byte by byte: "$PMLR,IDGPS,01,", five
// fields, "*", the XOR checksum (either case), CR. A sentence that breaks
// anywhere is dropped and the search starts again.
class MlrIdentityReader {
 public:
  // True when the byte completed a sound sentence (Identity() holds it).
  bool Push(std::uint8_t byte);
  const MlrIdentity& Identity() const { return identity_; }
  void Reset();

 private:
  void Drop() { state_ = kIdle; }
  enum State { kIdle, kPrefix, kField, kChecksumHigh, kChecksumLow, kCr };
  State state_ = kIdle;
  std::size_t matched_ = 0;
  std::size_t field_ = 0;
  std::uint8_t sum_ = 0;
  int carried_ = 0;
  MlrIdentity identity_;
};

// The software version from field 4: major, a point, the minor number read
// as two digits. False when it is not such a number.
bool ParseMlrVersion(std::string_view text, int& major, int& minor);
// Whether an SP24 of that software sends GPS time.
bool MlrSp24GpsTime(std::string_view product, int major, int minor);

// Opens the port and identifies the receiver; fills the job's identity and
// device texts and shows the product line. 0, or -1 after its message.
int IdentifyMlr(AccessJob& job);

// The port's speed for commands and for dumps on this job's protocol.
int MlrCommandBaud(const AccessJob& job);

// Sends the stop command; false when the write failed.
bool SendMlrStop(AccessJob& job);

}  // namespace kx
