/*
 * Carries on the instrument's conversation over the serial port in checksummed text sentences.
 * QueryDigiflyProduct comes first in a job: it opens the port, puts the product request through
 * AskDigiflyProduct and stores the answer in the job's DigiflyJobData. ReadDigiflyMemory then
 * sends one request per block through DigiflySentence and feeds the reply byte by byte to a
 * DigiflyMemoryReply, which checks form, checksum and length. Bytes reach the caller only when all
 * three hold.
 */
#include "devices/digifly/digifly_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "access/nmea.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/field_text.h"
#include "devices/common/nmea_split.h"
#include "devices/common/product_query.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kProductAttempt{2000};
constexpr std::chrono::milliseconds kAfterProduct{1000};
constexpr std::chrono::milliseconds kMemorySilence{2000};
constexpr std::size_t kProductLineMax = 120;
// Replies are matched from the "$" on; the request body in ReadDigiflyMemory leaves it out because
// DigiflySentence adds it.
constexpr std::string_view kMemoryIdentifier = "$PDGFRMM";
// Reads take at most this much; a memory reply is read in chunks of at
// most its own length, so nothing after it is taken with it.
constexpr std::size_t kChunk = 300;
// "$PDGFRMM," the digits, "*", two checksum digits, CR LF.
std::size_t MemoryReplyLength(int count) { return kMemoryIdentifier.size() + 1 + 2 * static_cast<std::size_t>(count) + 5; }


}  // namespace

DigiflyJobData& DigiflyDataOf(AccessJob& job) { return DeviceDataOf<DigiflyJobData>(job); }

// The checksum covers the body alone, without "$" and "*": "PDGFVID" gives 4E, the digits
// AskDigiflyProduct sends ready-made.
std::string DigiflySentence(std::string_view body) {
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "*%02X\r\n", NmeaChecksum(body));
  return "$" + std::string(body) + checksum;
}

// The identity is built from model and serial number only, so another name or software version
// leaves it the same.
void SetDigiflyDeviceTexts(AccessJob& job, const DigiflyProduct& product) {
  job.DeviceModel = DigiflyIsAir(job.value) ? "DigiflyAir" : "LeonardoPro";
  job.DeviceDescription = product.name + " " + product.serial + " " + product.software;
  if (job.DeviceDescription.size() > kDeviceDescriptionMax) job.DeviceDescription.resize(kDeviceDescriptionMax);
  job.DeviceIdentity = job.DeviceModel + ": " + product.serial;
  if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
}

namespace {

// Makes one attempt, timed from before the request is written. A matching sentence without a user
// name is kFailed, not kUnanswered.
ProductAttempt AskDigiflyProduct(AccessJob& job, DigiflyProduct& product) {
  const JobTime deadline = JobNow(job) + kProductAttempt;
  if (WriteSerialText(job, "$PDGFVID*4E\r\n") != 0) return ProductRequestNotSent(job);
  Receiver rx(job, ReceiveOptions{false, kChunk});
  LineCollector line(LinePolicy{'$', kProductLineMax, true});
  if (const auto ended = ProductReceiveEnd(job, rx.ReceiveLine(line, ReceiveLimit::Deadline(deadline)))) {
    return *ended;
  }
  std::vector<std::string_view> fields;
  const int count = SplitNmeaSentence(line.Line(), fields, 5);
  if (count >= 5 && fields[0] == "$PDGFVID") {
    product.name = AsciiUpper(TrimFieldText(fields[1], 40));
    product.software = TrimFieldText(fields[2], 20);
    product.serial = TrimFieldText(fields[3], 20);
    product.user = TrimFieldText(fields[4], 40);
    if (product.user.empty()) {
      ReportError(job, "Bad/missing user name", "Reading product data");
      return ProductAttempt::kFailed;
    }
    return ProductAttempt::kAnswered;
  }
  // Another line spends this attempt, but the instrument still gets the
  // whole attempt's time before it is asked again.
  const auto left = deadline - JobNow(job);
  // A wrong line that arrives after 300 ms leaves a pause of 1700 ms here.
  if (left > JobTime::zero() && !JobPause(job, left)) return ProductAttempt::kFailed;
  return ProductAttempt::kUnanswered;
}

}  // namespace

// The product text is blanked first, so a failed query leaves no earlier instrument on show. The
// device texts are already set when the closing pause begins, even if that pause is broken off and
// the result is -1.
int QueryDigiflyProduct(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, DigiflyBaud(job.value), 0) != 0) return -1;
  DigiflyProduct& product = DigiflyDataOf(job).product;
  if (AskForProduct(job, [&] { return AskDigiflyProduct(job, product); }) != 0) return -1;
  ReportStatus(job, "Product data read");
  ReportProduct(job, product.name + ", SN" + product.serial + ", SW" + product.software);
  SetDigiflyDeviceTexts(job, product);
  return JobPause(job, kAfterProduct) ? 0 : -1;
}

int DigiflyMemoryReply::Push(std::uint8_t c) {
  // Counted before the state is looked at, so noise and tail bytes count too: byte 512 is still
  // taken, byte 513 fails.
  if (++taken_ > kDigiflyReplyBytesMax) return kDigiflyTooManyBytes;
  switch (state_) {
    case kIdle:
      if (c == '$') {
        state_ = kIdentifier;
        matched_ = 1;
        sum_ = 0;
      }
      return 0;
    case kIdentifier:
      // matched_ starts at 1 for the "$"; once the whole identifier has matched, only a comma may
      // follow. It goes into the checksum like the data digits.
      if (matched_ == kMemoryIdentifier.size()) {
        if (c != ',') return kDigiflyBadIdentifier;
        sum_ ^= c;
        state_ = kData;
        return 0;
      }
      if (c == ',') return kDigiflyEarlyComma;
      if (c != static_cast<std::uint8_t>(kMemoryIdentifier[matched_])) return kDigiflyBadIdentifier;
      sum_ ^= c;
      ++matched_;
      return 0;
    case kData: {
      if (c == '*') {
        // A digit still waiting for its partner means half a byte: "A1B*" stores A1, then fails
        // here.
        if (pending_ >= 0) return kDigiflyOddDigits;
        state_ = kChecksumFirst;
        return 0;
      }
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return kDigiflyBadDataDigit;
      sum_ ^= c;
      if (pending_ < 0) {
        pending_ = v;
        return 0;
      }
      if (bytes_.size() == kDigiflyReplyMax) return kDigiflyTooManyBytes;
      // The first digit is the high half: "4" then "E" gives 4 << 4 | 14 = 0x4E.
      bytes_.push_back(static_cast<std::uint8_t>(pending_ << 4 | v));
      pending_ = -1;
      return 0;
    }
    case kChecksumFirst:
    case kChecksumSecond: {
      const int v = HexDigitValue(static_cast<char>(c));
      if (v < 0) return kDigiflyBadChecksumDigit;
      carried_ = static_cast<std::uint8_t>(carried_ << 4 | v);
      state_ = state_ == kChecksumFirst ? kChecksumSecond : kTail;
      return 0;
    }
    case kTail:
      if (c != '\n') return 0;
      // The verdict waits for the LF. The checksum is compared first, so a damaged reply that also
      // has the wrong length is reported as a mismatch.
      if (carried_ != sum_) return kDigiflyChecksumMismatch;
      if (bytes_.size() != expected_) return kDigiflyWrongCount;
      return 1;
  }
  return 0;
}

// One request, one reply, no repeat. On a failure out keeps what it held, since bytes are appended
// only after the reply has passed its checks.
int ReadDigiflyMemory(AccessJob& job, int kind, DigiflyAddress at, int count, std::vector<std::uint8_t>& out) {
  char body[64];
  std::snprintf(body, sizeof body, "%s,%d,%d,%d,%d", "PDGFRMM", kind, at.page, at.offset, count);
  if (WriteSerialText(job, DigiflySentence(body)) != 0) return kDigiflyWriteFailed;
  DigiflyMemoryReply reply(static_cast<std::size_t>(count));
  int code = 0;
  // A reply can take longer than a read's time-out to arrive (the Leonardo
  // Pro's 38,400 baud): reads return with what is there.
  Receiver rx(job, ReceiveOptions{false, std::min(kChunk, MemoryReplyLength(count)), true});
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kMemorySilence), [&](std::uint8_t byte) {
    code = reply.Push(byte);
    return code == 0;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kAborted:
      return kDigiflyAborted;
    case ReceiveEnd::kReadError:
      return kDigiflyReadFailed;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      return kDigiflyNoData;
  }
  // The receiver also ends with kDone when Push found a fault, so the code decides: 1 is a
  // complete reply, anything else goes to the caller.
  if (code != 1) return code;
  out.insert(out.end(), reply.Bytes().begin(), reply.Bytes().end());
  return kDigiflyReadOk;
}

}  // namespace kx
