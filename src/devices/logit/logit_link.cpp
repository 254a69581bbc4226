/*
 * Identifies a LogIt logger over the serial port and holds the bytewise readers for its
 * identification and point count sentences. IdentifyLogIt opens the port, sends stop, then repeats
 * the request with a fresh LogItIdentityReader until a sentence is complete or the attempts run
 * out. The result goes into the job's LogItJobData, reached through LogItDataOf, and into the
 * job's device texts. Both readers are state machines that sum by XOR from the byte after "$" up
 * to the one before "*".
 */
#include "devices/logit/logit_link.h"

#include <chrono>
#include <string_view>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "core/track_log.h"
#include "devices/common/field_text.h"
#include "devices/common/pmlr_sentences.h"

namespace kx {

namespace {

constexpr std::string_view kIdPrefix = "$PMLR,IDGPS,01,";
constexpr std::string_view kCountPrefix = "$PMLR,NUMTRACKPOINTS,";
constexpr std::size_t kFieldMax[] = {20, 20, 20, 40};
constexpr std::chrono::milliseconds kAttempt{2000};
constexpr std::chrono::milliseconds kAfterStop{100};
constexpr std::chrono::milliseconds kAfterProduct{200};
constexpr std::size_t kModelMax = 16;
constexpr std::size_t kChunk = 200;

}  // namespace

// Creates the data on first use, and also when deviceData holds another type, which is then
// destroyed; a reference to that older data would dangle.
LogItJobData& LogItDataOf(AccessJob& job) {
  if (auto* data = dynamic_cast<LogItJobData*>(job.deviceData.get())) return *data;
  auto data = std::make_unique<LogItJobData>();
  LogItJobData& ref = *data;
  job.deviceData = std::move(data);
  return ref;
}

int LogItIdentityReader::Push(std::uint8_t c) {
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kPrefix;
        matched_ = 1;
        sum_ = 0;
      }
      return 0;
    case kPrefix:
      if (c != static_cast<std::uint8_t>(kIdPrefix[matched_])) return Fail(-1);
      sum_ ^= c;
      if (++matched_ == kIdPrefix.size()) {
        state_ = kField;
        field_ = 0;
        for (std::string& f : identity_.fields) f.clear();
      }
      return 0;
    case kField: {
      // Each field has two codes, for a line break and for too many characters: field 0 gives -2
      // and -3, field 3 gives -8 and -9.
      const int base = -2 - 2 * static_cast<int>(field_);
      if (c == '\r' || c == '\n') return Fail(base);
      const bool last = field_ == 3;
      // A comma ends only the first three fields, so the software field may contain one. The
      // commas are part of the sum, the "*" is not.
      if ((!last && c == ',') || (last && c == '*')) {
        if (last) {
          state_ = kCheckHigh;
        } else {
          sum_ ^= c;
          ++field_;
        }
        return 0;
      }
      sum_ ^= c;
      std::string& f = identity_.fields[field_];
      // A leading blank is dropped from the text but is summed already, because the checksum
      // covers the bytes as sent.
      if (f.empty() && c == ' ') return 0;
      if (f.size() >= kFieldMax[field_]) return Fail(base - 1);
      f.push_back(static_cast<char>(c));
      return 0;
    }
    case kCheckHigh:
    case kCheckLow: {
      if (c == '\r' || c == '\n') return Fail(-10);
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return Fail(-11);
      // The second digit shifts the first one up: "A" then "7" gives 10, then 10 * 16 + 7 = 167.
      carried_ = (state_ == kCheckHigh ? 0 : carried_ << 4) | v;
      state_ = state_ == kCheckHigh ? kCheckLow : kCr;
      return 0;
    }
    case kCr:
      if (c != '\r') return Fail(-12);
      state_ = kLast;
      return 0;
    case kLast:
      state_ = kIdle;
      // The loggers of software 1.02 send a wrong checksum.
      if (identity_.fields[3] != "1.02" && carried_ != sum_) return -13;
      return 1;
  }
  return 0;
}

// Works like the identity reader, except that a fault leaves the state where it was;
// ReadPointCount stops at the first nonzero code and makes a new reader for each request. No
// digits at all count as 0.
int LogItPointCountReader::Push(std::uint8_t c) {
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kPrefix;
        matched_ = 1;
        sum_ = 0;
        value_ = 0;
      }
      return 0;
    case kPrefix:
      if (c != static_cast<std::uint8_t>(kCountPrefix[matched_])) return -1;
      sum_ ^= c;
      if (++matched_ == kCountPrefix.size()) state_ = kDigits;
      return 0;
    case kDigits:
      if (c == '*') {
        state_ = kCheckHigh;
        return 0;
      }
      if (c == '\r' || c == '\n') return -2;
      if (c < '0' || c > '9') return -3;
      // Checked before the multiplication, which keeps the count within a signed 32-bit range:
      // 214748362 followed by a 9 gives 2147483629.
      if (value_ > 214748362) return -4;
      sum_ ^= c;
      value_ = value_ * 10 + (c - '0');
      return 0;
    case kCheckHigh:
    case kCheckLow: {
      if (c == '\r' || c == '\n') return -5;
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return -6;
      carried_ = (state_ == kCheckHigh ? 0 : carried_ << 4) | v;
      state_ = state_ == kCheckHigh ? kCheckLow : kCr;
      return 0;
    }
    case kCr:
      if (c != '\r') return -7;
      state_ = kLast;
      return 0;
    case kLast:
      state_ = kIdle;
      return carried_ == sum_ ? 1 : -8;
  }
  return 0;
}

bool SendLogItStop(AccessJob& job) { return WriteSerialText(job, kPmlrStop) == 0; }

namespace {

// A write that fails on a line that has hung up is the hang-up, which the
// program reports as the read error it is everywhere else.
void ReportWriteFailure(AccessJob& job) {
  std::uint8_t probe = 0;
  if (ReadSerialChunk(job, &probe, 1) < 0) {
    ReportError(job, "COM port read error", "Reading product data");
  } else {
    ReportError(job, "COM port write error", "Requesting GPS product data");
  }
}

bool Stop(AccessJob& job) {
  if (SendLogItStop(job)) return true;
  ReportWriteFailure(job);
  return false;
}

}  // namespace

int IdentifyLogIt(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kLogItCommandBaud, 0) != 0) return -1;
  // Two units make one round of up to 2 seconds: 30 gives 15 rounds, with the status counting from
  // 15 down to 1.
  const int attempts = job.unattended && job.connectAttempts > 0 ? job.connectAttempts : 30;
  if (!Stop(job) || !JobPause(job, kAfterStop)) return -1;
  LogItIdentity& identity = LogItDataOf(job).identity;
  for (int i = 0; i < attempts; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (attempts - i) / 2));
    if (WriteSerialText(job, kPmlrIdentify) != 0) {
      ReportWriteFailure(job);
      return -1;
    }
    LogItIdentityReader reader;
    Receiver rx(job, ReceiveOptions{false, kChunk});
    // Only a complete sentence ends the receiving early; after a fault code the reader waits for
    // the next "$" until the deadline.
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kAttempt),
                                      [&](std::uint8_t b) { return reader.Push(b) != 1; });
    switch (end) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        SendLogItStop(job);
        return -1;
      case ReceiveEnd::kReadError:
        SendLogItStop(job);
        ReportError(job, "COM port read error", "Reading product data");
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        if (!Stop(job) || !JobPause(job, kAfterStop)) return -1;
        continue;
    }
    if (!Stop(job)) return -1;
    identity = reader.Identity();
    job.DeviceDescription = identity.fields[0].substr(0, kDeviceDescriptionMax);
    ReportStatus(job, "Product data read");
    // The reference leads into the job's own data, so this trims what later steps read:
    // Tracklogger() compares the whole model text, and a trailing blank would make it false.
    for (std::string& f : identity.fields) f = TrimFieldText(f);
    ReportProduct(job, identity.fields[0] + " " + identity.fields[3].substr(0, 4) + " (" + identity.fields[1] + ")");
    if (!JobPause(job, kAfterProduct)) return -1;
    job.DeviceModel = identity.fields[0].substr(0, kModelMax);
    job.DeviceIdentity = (job.DeviceModel + ": " + identity.fields[2]).substr(0, kDeviceIdentityMax);
    return 0;
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

}  // namespace kx
