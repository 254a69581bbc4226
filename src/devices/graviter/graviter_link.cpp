/*
 * Opens the line to a Graviter and asks it to identify itself, repeating the request until a whole
 * reply arrives. The receiver feeds each byte to the word reader, which signals the completing LF;
 * words 2 and 4 then fill the job's device fields.
 */
#include "devices/graviter/graviter_link.h"

#include <chrono>

#include "access/receive.h"
#include "access/serial_port.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kReplyWait{2000};

}  // namespace

void GraviterWordReader::Reset() {
  for (std::string& w : words_) w.clear();
  word_ = 0;
  inWord_ = false;
}

bool GraviterWordReader::Push(std::uint8_t c) {
  if (c == '\n') {
    // The fifth word may end directly at the LF, with no blank or CR before it.
    if (word_ == 4 && inWord_) word_ = 5;
    if (word_ == 5) return true;
    // A line cut short (noise, a reply begun before the request) is no
    // reply: the next one starts afresh.
    Reset();
    return false;
  }
  if (word_ == 5) return false;  // after the fifth word, up to the LF
  const bool ends = c == ' ' || (word_ == 4 && c == '\r');
  if (ends) {
    if (inWord_) {
      inWord_ = false;
      ++word_;
    }
    return false;
  }
  inWord_ = true;
  std::string& w = words_[static_cast<std::size_t>(word_)];
  // Surplus characters are dropped, but the word still runs on to its separator, so the later
  // words keep their places.
  if (w.size() < kWordMax) w.push_back(static_cast<char>(c));
  return false;
}

int IdentifyGraviter(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kGraviterBaud, 0) != 0) return -1;
  const int attempts = ConnectAttempts(job, 30);
  GraviterWordReader reader;
  // Counts in steps of two: 30 attempts make 15 requests, shown as 15 down to 1.
  for (int i = 0; i < attempts; i += 2) {
    ReportStatus(job, FillPlaceholders("Requesting product info (%)", (attempts - i) / 2));
    if (WriteSerialText(job, "V") != 0) {
      ReportError(job, "E100 COM port write error", "Requesting GPS product data");
      return -1;
    }
    // Clears what a timed-out reply left behind, which would otherwise run into the new one.
    reader.Reset();
    Receiver rx(job, ReceiveOptions{false, kGraviterChunk});
    // Push returns true at the end of the reply, and the negation then stops the receiver with
    // kDone.
    const ReceiveEnd end =
        rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kReplyWait), [&](std::uint8_t byte) { return !reader.Push(byte); });
    switch (end) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, "COM port read error", "Reading product data");
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        continue;
    }
    job.DeviceDescription = reader.Word(1);
    ReportStatus(job, "Product data read");
    ReportProduct(job, reader.Word(1));
    job.DeviceModel = "Graviter";
    job.DeviceIdentity = job.DeviceModel + ": " + reader.Word(3);
    if (job.DeviceIdentity.size() > kDeviceIdentityMax) job.DeviceIdentity.resize(kDeviceIdentityMax);
    return 0;
  }
  ReportError(job, "No valid response from GPS", "Get GPS product data");
  return -1;
}

}  // namespace kx
