/*
 * Feeds the bytes read from a job's port one at a time to a consumer, until it stops, a limit
 * passes, the job is aborted or the port fails. The line and count receives are consumers wrapped
 * around the single loop in Receive, and LineCollector is the state machine that cuts bytes into
 * lines. Bytes left over from a chunk stay in the Receiver, so an exchange that must lose nothing
 * keeps using the same one.
 */
#include "access/receive.h"

#include "access/serial_port.h"

namespace kx {

const JobClock& JobClockOf(const AccessJob& job) {
  static const SteadyJobClock wall;
  return job.clock ? *job.clock : static_cast<const JobClock&>(wall);
}

JobTime JobNow(const AccessJob& job) { return JobTime(JobClockOf(job).NowMs()); }

bool JobPause(AccessJob& job, std::chrono::milliseconds pause) {
  // A negative pause would turn into a huge unsigned number in the cast, so it counts as 0.
  if (JobSleep(job, pause.count() > 0 ? static_cast<std::uint64_t>(pause.count()) : 0)) return true;
  ReportStatus(job, "Transfer aborted");
  return false;
}

// --- LineCollector ---

bool LineCollector::Push(std::uint8_t byte) {
  // Tested before the state, so a start byte counts even straight after a CR. With '$' as start,
  // "$AB$CD\r\n" yields "$CD".
  if (policy_.start && byte == *policy_.start) {
    line_.assign(1, static_cast<char>(byte));
    state_ = kInLine;
    return false;
  }
  if (state_ == kAfterCr) {
    state_ = kIdle;
    // Any other byte goes on below as if idle: without a start byte it opens the next line.
    if (byte == '\n') return true;
  }
  if (state_ == kIdle) {
    if (policy_.start) return false;
    line_.clear();
    state_ = kInLine;
  }
  if (byte == '\r') {
    if (policy_.lfAfterCr) {
      state_ = kAfterCr;
      return false;
    }
    state_ = kIdle;
    return true;
  }
  if (line_.size() < policy_.maxLength) line_.push_back(static_cast<char>(byte));
  return false;
}

void LineCollector::Reset() {
  state_ = kIdle;
  line_.clear();
}

// --- Receiver ---

Receiver::Receiver(AccessJob& job, ReceiveOptions options)
    : job_(job), options_(options), buffer_(options.chunk > 0 ? options.chunk : 1) {}

bool Receiver::Dropped(std::uint8_t byte) const {
  return options_.dropFlowControl && (byte == kXon || byte == kXoff);
}

bool Receiver::HandOn(std::size_t first, std::size_t last, const ByteConsumer& take) {
  for (std::size_t i = first; i < last; ++i) {
    if (Dropped(buffer_[i])) continue;
    if (!take(buffer_[i])) {
      // The byte that stopped the consumer is used up. A stop at index 3 of 10 leaves 4 to 9
      // pending.
      pending_ = i + 1;
      pendingEnd_ = last;
      return true;
    }
  }
  pending_ = pendingEnd_ = 0;
  return false;
}

ReceiveEnd Receiver::Receive(const ReceiveLimit& limit, const ByteConsumer& take) {
  // Leftovers go first, before limits or the abort flag are looked at; the next read overwrites
  // buffer_, so none may remain by then.
  if (HandOn(pending_, pendingEnd_, take)) return ReceiveEnd::kDone;
  JobTime lastData = JobNow(job_);
  for (;;) {
    const JobTime now = JobNow(job_);
    if (limit.silence && now - lastData >= *limit.silence) return ReceiveEnd::kSilence;
    if (limit.deadline && now >= *limit.deadline) return ReceiveEnd::kDeadline;
    if (JobAborted(job_)) {
      ReportStatus(job_, "Transfer aborted");
      return ReceiveEnd::kAborted;
    }
    const int n = options_.firstBytes ? ReadSerialAvailable(job_, buffer_.data(), buffer_.size())
                                      : ReadSerialChunk(job_, buffer_.data(), buffer_.size());
    if (n < 0) return ReceiveEnd::kReadError;
    if (n == 0) continue;
    lastData = JobNow(job_);
    if (HandOn(0, static_cast<std::size_t>(n), take)) return ReceiveEnd::kDone;
  }
}

ReceiveEnd Receiver::ReceiveLines(LineCollector& line, const ReceiveLimit& limit, const LineConsumer& take) {
  return Receive(limit, [&](std::uint8_t byte) { return !line.Push(byte) || take(line.Line()); });
}

ReceiveEnd Receiver::ReceiveLine(LineCollector& line, const ReceiveLimit& limit) {
  return ReceiveLines(line, limit, [](std::string_view) { return false; });
}

ReceiveEnd Receiver::ReceiveBytes(std::size_t count, std::vector<std::uint8_t>& out, const ReceiveLimit& limit) {
  // Otherwise the first byte would wrap left from 0 to the largest size_t.
  if (count == 0) return ReceiveEnd::kDone;
  std::size_t left = count;
  return Receive(limit, [&](std::uint8_t byte) {
    out.push_back(byte);
    return --left > 0;
  });
}

}  // namespace kx
