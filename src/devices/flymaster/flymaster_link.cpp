/*
 * Opens the conversation with the instrument and frames the text sentences sent to it.
 * QueryFlymasterProduct opens the port, repeats the product request through AskForProduct and
 * keeps the reply in the job's Flymaster data, where later steps look up the product name.
 * FlymasterSentence adds the checksum to a request body, and FlymasterLines follows whether a
 * received line is still unfinished.
 */
#include "devices/flymaster/flymaster_link.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "access/nmea.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "core/track_log.h"
#include "devices/common/nmea_split.h"
#include "devices/common/product_query.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kProductAttempt{2000};
constexpr std::chrono::milliseconds kAfterProduct{200};
constexpr std::size_t kProductLineMax = 61;  // "$" and 60 characters
constexpr std::size_t kChunk = 200;
constexpr std::size_t kProductNameMax = 40;
constexpr std::size_t kSoftwareMax = 10;

// One product request and its two seconds. Lines that are not the product
// reply are passed over within the same wait.
ProductAttempt AskFlymasterProduct(AccessJob& job, FlymasterProduct& product) {
  // Taken before the request is written, so the time spent sending counts towards the two seconds.
  const JobTime deadline = JobNow(job) + kProductAttempt;
  if (WriteSerialText(job, "$PBRSNP,*21\r\n") != 0) return ProductRequestNotSent(job);
  Receiver rx(job, ReceiveOptions{false, kChunk});
  LineCollector line(LinePolicy{'$', kProductLineMax, true});
  bool answered = false;
  const ReceiveEnd end = rx.ReceiveLines(line, ReceiveLimit::Deadline(deadline), [&](std::string_view text) {
    std::vector<std::string_view> fields;
    // True keeps the wait going, so another sentence that arrives first costs only time. The third
    // field of the reply is not used.
    if (SplitNmeaSentence(text, fields, 5) < 5 || fields[0] != "$PBRSNP") return true;
    product.name = std::string(fields[1].substr(0, kProductNameMax));
    product.serial = std::string(fields[3]);
    product.software = std::string(fields[4].substr(0, kSoftwareMax));
    answered = true;
    return false;
  });
  if (const auto ended = ProductReceiveEnd(job, end)) return *ended;
  return answered ? ProductAttempt::kAnswered : ProductAttempt::kUnanswered;
}

}  // namespace

FlymasterJobData& FlymasterDataOf(AccessJob& job) { return DeviceDataOf<FlymasterJobData>(job); }

bool FlymasterLines::Push(std::uint8_t byte) {
  const bool done = line_.Push(byte);
  // The start character is tested first: a "$" inside a line or right after a CR begins a new line
  // instead of closing the old one. After "$A" CR the line still counts as open until the next
  // byte settles it.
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
  // Six more than the body: "$", "*", two digits, CR and LF.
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
  if (AskForProduct(job, [&] { return AskFlymasterProduct(job, product); }) != 0) return -1;
  ReportStatus(job, "Product data read");
  ReportProduct(job, std::string(kFlymasterModel) + " " + product.name + "  SN" + product.serial + "  SW" +
                         product.software);
  job.DeviceModel = kFlymasterModel;
  job.DeviceIdentity = job.DeviceModel + ": " + product.serial;
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
  // Set after DeviceModel is filled, because the track download builds its final identity from
  // that text when this is true.
  data.productRead = true;
  return JobPause(job, kAfterProduct) ? 0 : -1;
}

}  // namespace kx
