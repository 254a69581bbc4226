#include "devices/flytec/flytec_link.h"

#include <cstdio>
#include <vector>

#include "access/nmea.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/field_text.h"
#include "devices/common/nmea_split.h"

namespace kx {

namespace {

constexpr std::uint64_t kProductAttemptMs = 2000;
constexpr std::uint64_t kAfterProductMs = 1000;
constexpr std::size_t kProductLineMax = 80;
constexpr std::size_t kChunk = 100;

std::uint64_t NowMs(const AccessJob& job) {
  if (job.clock) return job.clock->NowMs();
  return SteadyJobClock().NowMs();
}

}  // namespace

FlytecJobData& FlytecDataOf(AccessJob& job) {
  if (auto* data = dynamic_cast<FlytecJobData*>(job.deviceData.get())) return *data;
  auto data = std::make_unique<FlytecJobData>();
  FlytecJobData& ref = *data;
  job.deviceData = std::move(data);
  return ref;
}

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

void SetFlytecDeviceTexts(AccessJob& job, const FlytecProduct& product) {
  job.DeviceModel = FlytecModelName(product.name);
  job.DeviceDescription = product.name + " " + product.serial + " " + product.software;
  if (job.DeviceDescription.size() > kDeviceDescriptionMax) job.DeviceDescription.resize(kDeviceDescriptionMax);
  job.DeviceIdentity = job.DeviceModel + ": " + product.serial;
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
}

bool FlytecLineCollector::Push(std::uint8_t byte) {
  if (byte == '$') {
    // A reply cut short by noise must not swallow the next one.
    line_.assign(1, '$');
    state_ = kInLine;
    return false;
  }
  switch (state_) {
    case kIdle:
      return false;
    case kInLine:
      if (byte == '\r') {
        state_ = kAfterCr;
      } else if (line_.size() < max_) {
        line_.push_back(static_cast<char>(byte));
      }
      return false;
    case kAfterCr:
      state_ = kIdle;
      return byte == '\n';
  }
  return false;
}

void FlytecLineCollector::Reset() {
  state_ = kIdle;
  line_.clear();
}

int SendFlytecRequest(AccessJob& job, std::string_view sentence) {
  std::string text;
  text.reserve(sentence.size() + 3);
  text.push_back(static_cast<char>(kXon));
  text.append(sentence);
  text.append("\r\n");
  return WriteSerialText(job, text);
}

std::string FlytecTrackRequest(int slot) {
  std::string body = "PBRTR,";
  body.push_back(static_cast<char>('0' + slot / 10));
  body.push_back(static_cast<char>('0' + slot % 10));
  char checksum[4];
  std::snprintf(checksum, sizeof checksum, "%02X", NmeaChecksum(body));
  return "$" + body + "*" + checksum;
}

namespace {

enum class Attempt { kAnswered, kUnanswered, kFailed };

// One product request and its wait. The reply fills product.
Attempt ProductAttempt(AccessJob& job, FlytecProduct& product) {
  const std::uint64_t start = NowMs(job);
  if (SendFlytecRequest(job, "$PBRSNP,*21") != 0) {
    ReportError(job, "COM port write error", "Requesting GPS product data");
    return Attempt::kFailed;
  }
  FlytecLineCollector line(kProductLineMax);
  std::vector<std::string_view> fields;
  std::uint8_t buffer[kChunk];
  while (NowMs(job) - start < kProductAttemptMs) {
    if (JobAborted(job)) {
      ReportStatus(job, "Transfer aborted");
      return Attempt::kFailed;
    }
    const int n = ReadSerialChunk(job, buffer, sizeof buffer);
    if (n < 0) {
      ReportError(job, "COM port read error", "Reading product data");
      return Attempt::kFailed;
    }
    for (int i = 0; i < n; ++i) {
      if (buffer[i] == kXon || buffer[i] == kXoff || !line.Push(buffer[i])) continue;
      const int count = SplitNmeaSentence(line.Line(), fields, 5);
      if (count >= 5 && fields[0] == "$PBRSNP") {
        product.name = AsciiUpper(TrimFieldText(fields[1], 16));
        product.pilot = TrimFieldText(fields[2], 40);
        product.serial = TrimFieldText(fields[3], 7);
        product.software = TrimFieldText(fields[4], 6);
        if (product.pilot.empty()) {
          ReportError(job, "Bad/missing user name", "Reading product data");
          return Attempt::kFailed;
        }
        return Attempt::kAnswered;
      }
      // Some other line: this attempt is spent, but the instrument gets the
      // whole attempt's time before it is asked again.
      const std::uint64_t spent = NowMs(job) - start;
      if (spent < kProductAttemptMs && !JobSleep(job, kProductAttemptMs - spent)) {
        ReportStatus(job, "Transfer aborted");
        return Attempt::kFailed;
      }
      return Attempt::kUnanswered;
    }
  }
  return Attempt::kUnanswered;
}

}  // namespace

int QueryFlytecProduct(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kFlytecBaud, 1) != 0) return -1;
  FlytecProduct& product = FlytecDataOf(job).product;
  const int count = ConnectAttempts(job, 30);
  for (int i = 0; i < count; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (count - i) / 2));
    switch (ProductAttempt(job, product)) {
      case Attempt::kFailed:
        return -1;
      case Attempt::kUnanswered:
        continue;
      case Attempt::kAnswered:
        ReportStatus(job, "Product data read");
        ReportProduct(job, product.name + ", SN" + product.serial + ", SW" + product.software);
        SetFlytecDeviceTexts(job, product);
        // The instrument needs a moment before it takes the next request.
        if (!JobSleep(job, kAfterProductMs)) {
          ReportStatus(job, "Transfer aborted");
          return -1;
        }
        return 0;
    }
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

}  // namespace kx
