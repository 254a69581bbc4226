/*
 * Carries the text dialogue with the instrument: commands go out with CR LF, and replies are
 * gathered byte by byte into lines and parsed. QueryIqProduct opens the port and must come first
 * in a job; it asks for the serial number with repeats, then once each for device type and
 * software version. The answers land in the job's IqJobData and become its device texts.
 */
#include "devices/iqbasic/iqbasic_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "core/track_log.h"

namespace kx {

namespace {

constexpr char kPaCaption[] = "Request PA data";
constexpr char kProductCaption[] = "Request product data";
constexpr std::chrono::milliseconds kReplySilence{2000};
constexpr std::chrono::milliseconds kAfterSerial{200};

}  // namespace

IqJobData& IqDataOf(AccessJob& job) { return DeviceDataOf<IqJobData>(job); }

bool IqLineCollector::Push(std::uint8_t byte) {
  // A finished line is cleared when the next byte arrives, not when it completes, so Line() stays
  // readable after Push has returned true. One collector can thus take many lines in a row.
  if (done_) {
    line_.clear();
    done_ = false;
  }
  if (afterCr_) {
    // After a CR, everything up to the LF is dropped, further CRs included. An LF without a CR
    // before it does not end a line and is stored like any other character.
    if (byte != '\n') return false;
    afterCr_ = false;
    done_ = true;
    return true;
  }
  if (byte == '\r') {
    afterCr_ = true;
    return false;
  }
  // Characters beyond the limit are dropped, but the line still completes at its CR LF.
  if (line_.size() < kMaxLength) line_.push_back(static_cast<char>(byte));
  return false;
}

ReceiveEnd ReceiveIqLine(Receiver& rx, IqLineCollector& line, std::chrono::milliseconds silence) {
  // The receiver goes on while the callback returns true, so Push is negated and kDone means a
  // complete line.
  return rx.Receive(ReceiveLimit::Silence(silence), [&](std::uint8_t byte) { return !line.Push(byte); });
}

std::optional<std::uint32_t> ParseIqHexValue(std::string_view digits) {
  // Both tests must precede the loop: an even count keeps digits[i + 1] in range, and at most 8
  // digits keep the shift at 24 or below.
  if (digits.size() % 2 != 0 || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexDigitValue(digits[i]);
    const int low = HexDigitValue(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // i counts digits, two to a byte, so 4 * i shifts by 0, 8, 16 and 24 bits: "3412" gives 0x34 +
    // 0x1200 = 0x1234.
    value |= static_cast<std::uint32_t>(high * 16 + low) << (4 * i);
  }
  return value;
}

IqParameterReply ParseIqParameterReply(std::string_view line, std::string_view prefix) {
  IqParameterReply reply;
  // A line shorter than the prefix fails here too, so the substr below cannot start past the end.
  if (line.substr(0, prefix.size()) != prefix) return reply;
  reply.prefixOk = true;
  reply.value = ParseIqHexValue(line.substr(prefix.size()));
  return reply;
}

std::string IqModelName(std::uint32_t deviceType) { return deviceType != 0 ? "IQ-BASIC" : "6015"; }

std::string IqIdentityText(const IqProduct& product) {
  char text[96];
  // The version is one decimal number: 1203 prints as "1.2.03".
  std::snprintf(text, sizeof text, "%s, SW %u.%u.%02u, S/N %u", IqModelName(product.deviceType).c_str(),
                product.software / 1000, product.software / 100 % 10, product.software % 100, product.serial);
  return text;
}

int SendIqCommand(AccessJob& job, std::string_view command) {
  std::string text(command);
  text.append("\r\n");
  return WriteSerialText(job, text);
}

std::string IqMemoryText(std::string_view what) { return std::string(what) + ": " + std::strerror(ENOMEM); }

namespace {

// kFailed means that the job was aborted or the error has already been reported, so callers return
// without a message of their own. kRetry leaves the decision to the caller.
enum class Step { kDone, kRetry, kFailed };

// Sends one parameter request and receives its line. kRetry: no line came.
Step RequestParameter(AccessJob& job, Receiver& rx, std::string_view command, IqLineCollector& line) {
  if (SendIqCommand(job, command) != 0) {
    ReportError(job, "COM port write error", kPaCaption);
    return Step::kFailed;
  }
  switch (ReceiveIqLine(rx, line, kReplySilence)) {
    case ReceiveEnd::kDone:
      return Step::kDone;
    case ReceiveEnd::kAborted:
      return Step::kFailed;
    case ReceiveEnd::kReadError:
      ReportError(job, "COM port read error", kPaCaption);
      return Step::kFailed;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
  }
  return Step::kRetry;
}

// Device type (RPA_01) or software version (RPA_02): one request, one line.
int ReadProductParameter(AccessJob& job, Receiver& rx, std::string_view command, std::string_view responseError,
                         std::string_view formatError, std::uint32_t& value) {
  IqLineCollector line;
  switch (RequestParameter(job, rx, command, line)) {
    case Step::kFailed:
      return -1;
    case Step::kRetry:
      ReportError(job, "Response timeout", kPaCaption);
      return -1;
    case Step::kDone:
      break;
  }
  // The reply repeats the command and adds "_", so an answer to another request is not taken for
  // this one.
  const IqParameterReply reply = ParseIqParameterReply(line.Line(), std::string(command) + "_");
  if (!reply.prefixOk) {
    ReportError(job, responseError, kProductCaption);
    return -1;
  }
  if (!reply.value) {
    ReportError(job, formatError, kProductCaption);
    return -1;
  }
  value = *reply.value;
  return 0;
}

}  // namespace

int QueryIqProduct(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, job.line.baud, job.line.xonXoff ? 1 : 0) != 0) return -1;
  IqProduct& product = IqDataOf(job).product;
  Receiver rx(job, ReceiveOptions::OnLine(job, kIqChunk));
  const int count = ConnectAttempts(job, 30);
  bool answered = false;
  // Each turn uses up two of the attempts. With a count of 30 there are at most 15 requests, and
  // the status counts down from 15 to 1.
  for (int i = 0; i < count && !answered; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (count - i) / 2));
    IqLineCollector line;
    switch (RequestParameter(job, rx, "RPA_00", line)) {
      case Step::kFailed:
        return -1;
      case Step::kRetry:
        continue;
      case Step::kDone:
        break;
    }
    // The instrument wants a moment after each answer before the next
    // request, answered or not.
    if (!JobPause(job, kAfterSerial)) return -1;
    const IqParameterReply reply = ParseIqParameterReply(line.Line(), "RPA_00_");
    // A wrong prefix or a malformed value counts as no answer, and the request is repeated. The
    // two later parameters get no such second chance.
    if (reply.prefixOk && reply.value) {
      product.serial = *reply.value;
      answered = true;
    }
  }
  if (!answered) {
    ReportError(job, "No valid response from GPS", "Get GPS product data");
    return -1;
  }
  // The || stops at the first failure, whose message has already been given.
  if (ReadProductParameter(job, rx, "RPA_01", "Device type response error", "Device type format error",
                           product.deviceType) != 0 ||
      ReadProductParameter(job, rx, "RPA_02", "Software version response error", "Software version format error",
                           product.software) != 0) {
    return -1;
  }
  job.DeviceModel = IqModelName(product.deviceType);
  job.DeviceDescription = job.DeviceModel;
  job.DeviceIdentity = IqIdentityText(product);
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
  ReportStatus(job, "Product data read");
  ReportProduct(job, job.DeviceIdentity);
  return 0;
}

}  // namespace kx
