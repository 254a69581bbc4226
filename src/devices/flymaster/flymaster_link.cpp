#include "devices/flymaster/flymaster_link.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "access/nmea.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/nmea_split.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kProductAttempt{2000};
constexpr std::chrono::milliseconds kAfterProduct{200};
constexpr std::size_t kProductLineMax = 61;  // "$" and 60 characters
constexpr std::size_t kChunk = 200;
constexpr std::size_t kProductNameMax = 40;
constexpr std::size_t kSoftwareMax = 10;

enum class Attempt { kAnswered, kUnanswered, kFailed };

// One product request and its two seconds. Lines that are not the product
// reply are passed over within the same wait.
Attempt ProductAttempt(AccessJob& job, FlymasterProduct& product) {
  const JobTime deadline = JobNow(job) + kProductAttempt;
  if (WriteSerialText(job, "$PBRSNP,*21\r\n") != 0) {
    ReportError(job, "COM port write error", "Requesting GPS product data");
    return Attempt::kFailed;
  }
  Receiver rx(job, ReceiveOptions{false, kChunk});
  LineCollector line(LinePolicy{'$', kProductLineMax, true});
  bool answered = false;
  const ReceiveEnd end = rx.ReceiveLines(line, ReceiveLimit::Deadline(deadline), [&](std::string_view text) {
    std::vector<std::string_view> fields;
    if (SplitNmeaSentence(text, fields, 5) < 5 || fields[0] != "$PBRSNP") return true;
    product.name = std::string(fields[1].substr(0, kProductNameMax));
    product.serial = std::string(fields[3]);
    product.software = std::string(fields[4].substr(0, kSoftwareMax));
    answered = true;
    return false;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      return answered ? Attempt::kAnswered : Attempt::kUnanswered;
    case ReceiveEnd::kAborted:
      return Attempt::kFailed;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", "Reading product data");
      return Attempt::kFailed;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  return Attempt::kUnanswered;
}

}  // namespace

FlymasterJobData& FlymasterDataOf(AccessJob& job) {
  if (auto* data = dynamic_cast<FlymasterJobData*>(job.deviceData.get())) return *data;
  auto data = std::make_unique<FlymasterJobData>();
  FlymasterJobData& ref = *data;
  job.deviceData = std::move(data);
  return ref;
}

bool FlymasterLines::Push(std::uint8_t byte) {
  const bool done = line_.Push(byte);
  if (policy_.start && byte == *policy_.start) {
    open_ = true;
    afterCr_ = false;
  } else if (done) {
    open_ = false;
    afterCr_ = false;
  } else if (afterCr_) {
    // Anything but the LF after the CR throws the line away.
    open_ = false;
    afterCr_ = false;
  } else if (open_ && byte == '\r') {
    afterCr_ = true;
  }
  return done;
}

std::string FlymasterSentence(std::string_view body, bool upperCase) {
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, upperCase ? "*%02X\r\n" : "*%02x\r\n", NmeaChecksum(body));
  std::string s;
  s.reserve(body.size() + 6);
  s.push_back('$');
  s.append(body);
  s.append(checksum);
  return s;
}

int QueryFlymasterProduct(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, job.line.baud, job.line.xonXoff ? 1 : 0) != 0) return -1;
  FlymasterJobData& data = FlymasterDataOf(job);
  FlymasterProduct& product = data.product;
  const int count = ConnectAttempts(job, 30);
  for (int i = 0; i < count; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (count - i) / 2));
    switch (ProductAttempt(job, product)) {
      case Attempt::kFailed:
        return -1;
      case Attempt::kUnanswered:
        continue;
      case Attempt::kAnswered: {
        ReportStatus(job, "Product data read");
        ReportProduct(job, std::string(kFlymasterModel) + " " + product.name + "  SN" + product.serial + "  SW" +
                               product.software);
        job.DeviceModel = kFlymasterModel;
        job.DeviceIdentity = job.DeviceModel + ": " + product.serial;
        if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
        data.productRead = true;
        return JobPause(job, kAfterProduct) ? 0 : -1;
      }
    }
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

}  // namespace kx
