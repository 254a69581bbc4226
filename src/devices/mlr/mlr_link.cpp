/*
 * Identifies an MLR receiver and keeps the result in the job for the routines that follow.
 * IdentifyMlr opens the port, repeats the request and feeds the answer to MlrIdentityReader until
 * a whole sentence with a matching checksum arrives. It then derives the version, the time base
 * and the device texts from the fields. The data lives in job.deviceData and is reached through
 * MlrDataOf, so a later dump can look up the time base without asking again.
 */
#include "devices/mlr/mlr_link.h"

#include <chrono>
#include <cstdio>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/pmlr_sentences.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kAttempt{2000};
constexpr std::string_view kIdText = "$PMLR,IDGPS,01,";
constexpr std::size_t kChunk = 200;
constexpr std::size_t kFieldMax = 40;
constexpr std::size_t kVersionMax = 39;
constexpr std::size_t kProductMax = 80;

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

MlrJobData& MlrDataOf(AccessJob& job) {
  // The cast gives null both when the job holds no data yet and when it holds another type; in
  // either case new data takes its place, and references to the old data become invalid.
  if (auto* data = dynamic_cast<MlrJobData*>(job.deviceData.get())) return *data;
  auto data = std::make_unique<MlrJobData>();
  MlrJobData& ref = *data;
  job.deviceData = std::move(data);
  return ref;
}

void MlrIdentityReader::Reset() { state_ = kIdle; }

bool MlrIdentityReader::Push(std::uint8_t c) {
  // A dollar sign restarts the match from any state except inside a field, where it is ordinary
  // text. It counts as the first matched character but stays out of the checksum.
  if (c == '$' && state_ != kField) {
    state_ = kPrefix;
    matched_ = 1;
    sum_ = 0;
    return false;
  }
  switch (state_) {
    case kIdle:
      return false;
    case kPrefix:
      if (c != static_cast<std::uint8_t>(kIdText[matched_])) {
        Drop();
        return false;
      }
      sum_ ^= c;
      if (++matched_ == kIdText.size()) {
        state_ = kField;
        field_ = 0;
        // Cleared only once the whole prefix has matched, so other sentences leave the stored
        // fields untouched.
        for (std::string& f : identity_.fields) f.clear();
      }
      return false;
    case kField: {
      if (c == '\r' || c == '\n') {
        Drop();
        return false;
      }
      const bool last = field_ == identity_.fields.size() - 1;
      // Only the expected separator ends a field: an asterisk in the first four and a comma in the
      // fifth are ordinary characters. The comma belongs to the checksum, the asterisk does not.
      if ((!last && c == ',') || (last && c == '*')) {
        if (c == ',') sum_ ^= c;
        if (last) {
          state_ = kChecksumHigh;
        } else {
          ++field_;
        }
        return false;
      }
      // Summed before the blank test, because leading blanks count in the checksum although they
      // are not stored.
      sum_ ^= c;
      std::string& f = identity_.fields[field_];
      if (f.empty() && c == ' ') return false;
      if (f.size() >= (field_ == 3 ? kVersionMax : kFieldMax)) {
        Drop();
        return false;
      }
      f.push_back(static_cast<char>(c));
      return false;
    }
    case kChecksumHigh:
    case kChecksumLow: {
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) {
        Drop();
        return false;
      }
      // Two digits build one byte: '3' then '9' gives 3 << 4 | 9, which is 0x39.
      carried_ = (state_ == kChecksumHigh ? 0 : carried_ << 4) | v;
      state_ = state_ == kChecksumHigh ? kChecksumLow : kCr;
      return false;
    }
    case kCr:
      // Back to idle before the verdict, so the search starts again whether the sentence was sound
      // or not.
      state_ = kIdle;
      if (c != '\r' || carried_ != sum_) return false;
      return true;
  }
  return false;
}

// Writes the two results only on success. "2.71" gives 2 and 71, "2.7b" gives 2 and 70, and a
// third decimal is ignored; ".5" and "2." are refused.
bool ParseMlrVersion(std::string_view text, int& major, int& minor) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 >= text.size()) return false;
  int a = 0;
  for (std::size_t i = 0; i < point; ++i) {
    // Testing before the next digit keeps the major number at five digits or fewer, so it cannot
    // overflow.
    if (text[i] < '0' || text[i] > '9' || a > 9999) return false;
    a = a * 10 + (text[i] - '0');
  }
  int b = 0;
  std::size_t digits = 0;
  for (std::size_t i = point + 1; i < text.size() && digits < 2; ++i, ++digits) {
    if (text[i] < '0' || text[i] > '9') break;
    b = b * 10 + (text[i] - '0');
  }
  if (digits == 0) return false;
  if (digits == 1) b *= 10;
  major = a;
  minor = b;
  return true;
}

bool MlrSp24GpsTime(std::string_view product, int major, int minor) {
  if (!StartsWith(product, "SP24")) return false;
  // Version 2.71 becomes 271 and is the last of the low range, 2.72 is outside, and 9.90 begins
  // the high range. An unreadable version, taken as 0.00, falls into the low range.
  const int v = major * 100 + minor;
  return v <= 271 || v >= 990;
}

// The track protocol talks at the dump speed throughout.
int MlrCommandBaud(const AccessJob& job) { return job.protocolId == kProtocolMlrTrack ? kMlrDumpBaud : kMlrCommandBaud; }

bool SendMlrStop(AccessJob& job) { return WriteSerialText(job, kPmlrStop) == 0; }

namespace {

std::string ModelOf(std::string_view product) {
  if (StartsWith(product, "DGIFLY ")) return "Digifly";
  if (StartsWith(product, "CPILOT ")) return "CPilot";
  if (StartsWith(product, "COMO")) return "CoMo";
  return "MLR";
}

void SetDeviceTexts(AccessJob& job, const MlrIdentity& id) {
  job.DeviceModel = ModelOf(id.fields[0]);
  job.DeviceDescription = id.fields[0].substr(0, kProductMax);
  job.DeviceIdentity = (job.DeviceModel + ": " + id.fields[2]).substr(0, kDeviceIdentityMax);
  char line[160];
  std::snprintf(line, sizeof line, "%s %s SW%d.%02d", job.DeviceModel.c_str(), id.fields[4].c_str(), id.major,
                id.minor);
  ReportProduct(job, line);
}

}  // namespace

int IdentifyMlr(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, MlrCommandBaud(job), 0) != 0) return -1;
  MlrIdentity& identity = MlrDataOf(job).identity;
  const int count = ConnectAttempts(job, 30);
  // Steps by two, so a count of 30 makes 15 attempts of up to two seconds each, and the status
  // counts down from 15 to 1.
  for (int i = 0; i < count; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (count - i) / 2));
    if (WriteSerialText(job, kPmlrIdentify) != 0) {
      ReportError(job, "COM port write error", "Requesting GPS product data");
      return -1;
    }
    // New for each attempt, so half a sentence from the last one cannot join onto this answer.
    MlrIdentityReader reader;
    Receiver rx(job, ReceiveOptions{false, kChunk});
    const ReceiveEnd end =
        rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kAttempt), [&](std::uint8_t b) { return !reader.Push(b); });
    switch (end) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        SendMlrStop(job);
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, "COM port read error", "Reading product data");
        SendMlrStop(job);
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        if (!SendMlrStop(job)) {
          ReportError(job, "COM port write error", "Requesting GPS product data");
          return -1;
        }
        // Continues the for loop: no answer in time only costs this attempt, while an abort or a
        // port error ends the identification.
        continue;
    }
    // Overwrites the whole record, so the version and the time flag have to be worked out after
    // this.
    identity = reader.Identity();
    if (!SendMlrStop(job)) {
      ReportError(job, "COM port write error", "Requesting GPS product data");
      return -1;
    }
    ReportStatus(job, "Product data read");
    // A version that is no number counts as 0.00, the oldest software.
    if (!ParseMlrVersion(identity.fields[3], identity.major, identity.minor)) identity.major = identity.minor = 0;
    identity.sp24GpsTime = MlrSp24GpsTime(identity.fields[0], identity.major, identity.minor);
    SetDeviceTexts(job, identity);
    return 0;
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

}  // namespace kx
