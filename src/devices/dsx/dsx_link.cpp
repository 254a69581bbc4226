/*
 * Opens, speeds up and ends the serial conversation of a DSX job. ConnectDsx repeats V1 until a
 * DsxConnectMatcher has seen the whole reply, sends V4 and only then raises the port's speed;
 * other commands may follow once it has returned 0. CloseDsx needs just an open port.
 */
#include "devices/dsx/dsx_link.h"

#include <chrono>

#include "access/receive.h"
#include "access/serial_port.h"

namespace kx {

namespace {

constexpr std::chrono::milliseconds kReplyWait{2000};
constexpr std::chrono::milliseconds kBeforeSpeedChange{200};
constexpr std::chrono::milliseconds kAfterClose{200};

}  // namespace

bool DsxConnectMatcher::Push(std::uint8_t byte) {
  if (Matched()) return true;
  // The return above keeps matched_ below the reply's length, so this index stays in range.
  if (static_cast<char>(byte) == kDsxConnectReply[matched_]) {
    ++matched_;
  } else {
    matched_ = 0;
  }
  return Matched();
}

int SendDsxCommand(AccessJob& job, std::string_view command) { return WriteSerialText(job, command); }

int ConnectDsx(AccessJob& job) {
  ReportProduct(job, "");
  if (OpenSerialPort(job, kDsxOpenBaud, 0) != 0) return -1;
  const int attempts = ConnectAttempts(job, 30);
  Receiver rx(job, ReceiveOptions{false, kDsxChunk});
  // Each round costs two attempts: 30 gives 15 rounds and a status counting from 15 down to 1.
  for (int i = 0; i < attempts; i += 2) {
    ReportStatus(job, FillPlaceholders("Opening connection (%)", (attempts - i) / 2));
    if (SendDsxCommand(job, "V1\r") != 0) {
      ReportError(job, "E101 COM port write error", kDsxConnectCaption);
      return -1;
    }
    // A new matcher each round, so the start of a reply cut off by the deadline cannot join up
    // with the next one.
    DsxConnectMatcher matcher;
    const ReceiveEnd end = rx.Receive(ReceiveLimit::Deadline(JobNow(job) + kReplyWait),
                                      [&](std::uint8_t byte) { return !matcher.Push(byte); });
    switch (end) {
      case ReceiveEnd::kAborted:
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, "E102 COM port read error", kDsxConnectCaption);
        return -1;
      case ReceiveEnd::kDone:
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        break;
    }
    if (!matcher.Matched()) continue;
    // V4 has to leave at the old speed; the pause gives it time to go out before SetSerialSpeed
    // changes the port.
    if (SendDsxCommand(job, "V4\r") != 0) {
      ReportError(job, "E103 COM port write error", kDsxConnectCaption);
      return -1;
    }
    if (!JobPause(job, kBeforeSpeedChange)) return -1;
    if (SetSerialSpeed(job, kDsxBaud) != 0) {
      ReportError(job, "E104 COM port speed set error", kDsxConnectCaption);
      return -1;
    }
    return 0;
  }
  ReportError(job, "No valid response from GPS", kDsxConnectCaption);
  return -1;
}

void CloseDsx(AccessJob& job) {
  if (!job.port || !job.port->IsOpen()) return;
  if (SendDsxCommand(job, "V0\r") != 0) return;
  JobSleep(job, static_cast<std::uint64_t>(kAfterClose.count()));
}

}  // namespace kx
