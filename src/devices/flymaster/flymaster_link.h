#pragma once
// What every Flymaster job shares: the product and flight information kept
// in the job, the track list, the sentence frames of its requests and the
// product query that opens each conversation.
#include <cstdint>
#include <string>
#include <string_view>

#include "access/access_job.h"
#include "access/receive.h"
#include "devices/common/track_directory.h"

namespace kx {

inline constexpr int kFlymasterBaud = 57600;
inline constexpr char kFlymasterModel[] = "Flymaster";

struct FlymasterProduct {
  std::string name;      // at most 40 characters; "B1NAV" is the B1 NAV
  std::string serial;    // as the reply gives it
  std::string software;  // at most 10 characters; "1.14" answers uploads the old way
};

// What the flight information block of a track says of the instrument.
struct FlymasterFlightInfo {
  bool received = false;
  int firmwareMajor = 0;
  int firmwareMinor = 0;
  std::uint32_t serial = 0;
};

// The family's working data in AccessJob::deviceData.
struct FlymasterJobData final : JobData {
  bool productRead = false;
  FlymasterProduct product;
  FlymasterFlightInfo flightInfo;
  TrackDirectory directory;
};
// Creates it on first use.
FlymasterJobData& FlymasterDataOf(AccessJob& job);

inline bool IsB1Nav(const FlymasterProduct& product) { return product.name == "B1NAV"; }

// "$" body "*hh" CR LF with the XOR of the body; lower-case digits unless
// upperCase.
std::string FlymasterSentence(std::string_view body, bool upperCase);

// A LineCollector that also knows whether a line has begun and not ended,
// so a list that ends with a silence can tell a finished list from one cut
// off in the middle of a line.
class FlymasterLines {
 public:
  explicit FlymasterLines(LinePolicy policy) : line_(policy), policy_(policy) {}
  // True when the byte completed a line (Line() holds it).
  bool Push(std::uint8_t byte);
  std::string_view Line() const { return line_.Line(); }
  bool Open() const { return open_; }

 private:
  LineCollector line_;
  LinePolicy policy_;
  bool open_ = false;
  bool afterCr_ = false;
};

// Opens the port and asks for the product until the instrument answers or
// the attempts are used up; fills the job's product and DeviceModel and
// DeviceIdentity. 0, or -1 after its one message.
int QueryFlymasterProduct(AccessJob& job);

}  // namespace kx
