/*
 * Holds the waiting, buffering and clock steps that the track and waypoint routines have in
 * common. ReceivePush works in two stages, a long wait for the first byte and then a read that a
 * short silence ends, and hands the bytes to the caller's consumer until that returns false. Of
 * its outcomes it reports only kNoPush with an error box of its own.
 */
#include "devices/xctrainer/xctrainer_link.h"

#include <cerrno>
#include <new>

#include "access/serial_port.h"

namespace kx {

PushEnd ReceivePush(AccessJob& job, Receiver& rx, std::chrono::milliseconds silence, const ByteConsumer& take,
                    const char* caption) {
  // A person aborts in the window; an unattended run has only its TIMEOUT.
  const ReceiveLimit waitForPilot =
      job.unattended || job.connectAttempts > 0 ? ReceiveLimit::Silence(std::chrono::seconds(ConnectAttempts(job)))
                     : ReceiveLimit::Silence(std::chrono::hours(24 * 365));
  // The first byte is consumed inside the wait, so a consumer that stops on it is remembered here
  // and not called again.
  bool stopped = false;
  const ReceiveEnd first = rx.Receive(waitForPilot, [&](std::uint8_t byte) {
    stopped = !take(byte);
    return false;
  });
  switch (first) {
    case ReceiveEnd::kDone:
      break;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      ReportError(job, "No valid response from GPS", caption);
      return PushEnd::kNoPush;
    case ReceiveEnd::kAborted:
      return PushEnd::kAborted;
    case ReceiveEnd::kReadError:
      return PushEnd::kReadError;
  }
  if (stopped) return PushEnd::kDone;
  switch (rx.Receive(ReceiveLimit::Silence(silence), take)) {
    case ReceiveEnd::kDone:
      return PushEnd::kDone;
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      return PushEnd::kSilence;
    case ReceiveEnd::kAborted:
      return PushEnd::kAborted;
    case ReceiveEnd::kReadError:
      return PushEnd::kReadError;
  }
  return PushEnd::kReadError;
}

bool KeepLogByte(AccessJob& job, std::string& raw, std::uint8_t byte) {
  try {
    // Doubles from 1000 bytes (1000, 2000, 4000), so a long log is seldom copied.
    if (raw.size() == raw.capacity()) raw.reserve(raw.capacity() < 1000 ? 1000 : raw.capacity() * 2);
    raw.push_back(static_cast<char>(byte));
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E200 Log buffer allocation", ENOMEM);
    return false;
  }
  return true;
}

TrackTime XctDownloadTime(const AccessJob& job) {
  return static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
}

}  // namespace kx
