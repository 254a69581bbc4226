/*
 * Opens a conversation with the instrument, learns which model it is and builds the requests that
 * follow. The product query opens the port, sends its request until a usable reply arrives, and
 * stores the record in the job's family data. The model name and the track list rule are then
 * derived from that record, so the query has to succeed before either means anything. Requests
 * leave through one sender that adds the framing bytes.
 */
#include "devices/flytec/flytec_link.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "access/nmea.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/field_text.h"
#include "devices/common/nmea_split.h"
#include "devices/common/product_query.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kProductAttempt{2000};
constexpr std::chrono::milliseconds kAfterProduct{1000};
constexpr std::size_t kProductLineMax = 80;

}  // namespace

FlytecJobData& FlytecDataOf(AccessJob& job) { return DeviceDataOf<FlytecJobData>(job); }

// The first key found anywhere in the name wins, so a key with "+" must stand before the same key
// without it: with "COMPEO" first, "COMPEO+" would come out as "Compeo".
std::string FlytecModelName(std::string_view productName) {
  static constexpr struct {
    std::string_view key;
    std::string_view model;
  } kModels[] = {
      {"5020", "5020"},          {"5030", "5030"},       {"6020", "6020"},
      {"6030", "6030"},          {"COMPEO+", "Compeo+"}, {"COMPEO", "Compeo"},
      {"COMPETINO+", "Competino+"}, {"COMPETINO", "Competino"}, {"GALILEO", "Galileo"},
  };
  for (const auto& m : kModels) {
    if (productName.find(m.key) != std::string_view::npos) return std::string(m.model);
  }
  return "Unknown";
}

// Names must match exactly here, unlike in the model lookup. The limits are exclusive: a "5020"
// with "1.14" has a list, with "1.13" it has none. The last group needs no minimum version.
bool FlytecHasTrackList(std::string_view productName, std::string_view software) {
  const auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
      if (productName == n) return true;
    }
    return false;
  };
  if (is({"COMPETINO", "5020"})) return software > std::string_view("1.13");
  if (is({"COMPEO", "5030", "GALILEO"})) return software > std::string_view("2.19");
  return is({"COMPEO+", "6030", "COMPETINO+", "6020"});
}

// The description keeps the name as the instrument sent it, while the identity uses the model
// name, so an unrecognised product gives "Unknown: " and its serial number. Both are cut to their
// limits.
void SetFlytecDeviceTexts(AccessJob& job, const FlytecProduct& product) {
  job.DeviceModel = FlytecModelName(product.name);
  job.DeviceDescription = product.name + " " + product.serial + " " + product.software;
  if (job.DeviceDescription.size() > kDeviceDescriptionMax) job.DeviceDescription.resize(kDeviceDescriptionMax);
  job.DeviceIdentity = job.DeviceModel + ": " + product.serial;
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
}

int SendFlytecRequest(AccessJob& job, std::string_view sentence) {
  std::string text;
  text.reserve(sentence.size() + 3);
  // XON releases an instrument that an earlier XOFF may still be holding back.
  text.push_back(static_cast<char>(kXon));
  text.append(sentence);
  text.append("\r\n");
  return WriteSerialText(job, text);
}

// Slot 7 gives "$PBRTR,07*6D". The line end is missing on purpose, because the sender appends it.
std::string FlytecTrackRequest(int slot) {
  std::string body = "PBRTR,";
  body.push_back(static_cast<char>('0' + slot / 10));
  body.push_back(static_cast<char>('0' + slot % 10));
  char checksum[4];
  std::snprintf(checksum, sizeof checksum, "%02X", NmeaChecksum(body));
  return "$" + body + "*" + checksum;
}

namespace {

// One product request and its wait. The reply fills product.
ProductAttempt AskFlytecProduct(AccessJob& job, FlytecProduct& product) {
  // The deadline is fixed before sending, so the time spent writing counts towards the attempt.
  const JobTime deadline = JobNow(job) + kProductAttempt;
  if (SendFlytecRequest(job, "$PBRSNP,*21") != 0) return ProductRequestNotSent(job);
  // Bytes left over from an attempt are not the next one's reply.
  Receiver rx(job, ReceiveOptions::OnLine(job));
  LineCollector line(FlytecLine(kProductLineMax));
  if (const auto ended = ProductReceiveEnd(job, rx.ReceiveLine(line, ReceiveLimit::Deadline(deadline)))) {
    return *ended;
  }
  std::vector<std::string_view> fields;
  const int count = SplitNmeaSentence(line.Line(), fields, 5);
  if (count >= 5 && fields[0] == "$PBRSNP") {
    product.name = AsciiUpper(TrimFieldText(fields[1], 16));
    product.pilot = TrimFieldText(fields[2], 40);
    product.serial = TrimFieldText(fields[3], 7);
    product.software = TrimFieldText(fields[4], 6);
    // An empty pilot name is a failure with its own message, not an attempt to be repeated in
    // silence.
    if (product.pilot.empty()) {
      ReportError(job, "Bad/missing user name", "Reading product data");
      return ProductAttempt::kFailed;
    }
    return ProductAttempt::kAnswered;
  }
  // Some other line: this attempt is spent, but the instrument gets the
  // whole attempt's time before it is asked again.
  const auto left = deadline - JobNow(job);
  if (left > JobTime::zero() && !JobPause(job, left)) return ProductAttempt::kFailed;
  return ProductAttempt::kUnanswered;
}

}  // namespace

int QueryFlytecProduct(AccessJob& job) {
  // Clears the product shown from an earlier job before the new query starts.
  ReportProduct(job, "");
  // The family row's line: 57600 baud, XON/XOFF.
  if (OpenSerialPort(job, job.line.baud, job.line.xonXoff ? 1 : 0) != 0) return -1;
  FlytecProduct& product = FlytecDataOf(job).product;
  if (AskForProduct(job, [&] { return AskFlytecProduct(job, product); }) != 0) return -1;
  ReportStatus(job, "Product data read");
  ReportProduct(job, product.name + ", SN" + product.serial + ", SW" + product.software);
  SetFlytecDeviceTexts(job, product);
  // The instrument needs a moment before it takes the next request.
  return JobPause(job, kAfterProduct) ? 0 : -1;
}

}  // namespace kx
