#pragma once
// Receiving from a job's port the way every instrument family does: read
// chunks until a silence, until a deadline, until a line is complete or
// until a number of bytes has come, with the line's flow-control bytes
// taken out, the abort flag honoured and read failures handed back for the
// routine to report in its own words. All times are job time, so a test
// whose clock runs faster ends a two-second silence in a few milliseconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_job.h"
#include "access/byte_link.h"

namespace kx {

// --- job time ---

// A moment of job time: milliseconds on the job clock's monotonic scale.
using JobTime = std::chrono::milliseconds;

// The job's clock; a hand-built job without one gets the wall clock.
const JobClock& JobClockOf(const AccessJob& job);
JobTime JobNow(const AccessJob& job);

// Sleeps pause of job time. An abort ends it early with false, after the
// status "Transfer aborted".
bool JobPause(AccessJob& job, std::chrono::milliseconds pause);

// --- receiving ---

// How a receive treats the line. OnLine gives what the job's line settings
// (its family's row) say.
struct ReceiveOptions {
  // XON and XOFF belong to the line, not to the data: they are dropped
  // wherever they arrive, before anything else sees them.
  bool dropFlowControl = false;
  // Bytes asked of each read.
  std::size_t chunk = 100;
  // Each read returns with the bytes already there instead of waiting out
  // the read time-out for a full chunk: for instruments that wait for an
  // answer after each block, where that wait would be lost on every one.
  bool firstBytes = false;

  static ReceiveOptions OnLine(const AccessJob& job, std::size_t chunk = 100) {
    return {job.line.xonXoff, chunk};
  }
};

// When a receive gives up waiting. With both set, whichever comes first.
struct ReceiveLimit {
  // Ends once this long has passed without a byte, counted from the start
  // of the receive and again from every chunk that brought data (flow
  // control bytes count: the line was not silent).
  std::optional<std::chrono::milliseconds> silence;
  // Ends once job time reaches it.
  std::optional<JobTime> deadline;

  static ReceiveLimit Silence(std::chrono::milliseconds s) { return {s, std::nullopt}; }
  static ReceiveLimit Deadline(JobTime t) { return {std::nullopt, t}; }
};

enum class ReceiveEnd {
  kDone,       // what was asked for came (the consumer stopped, the line, the count)
  kSilence,    // the limit's silence passed
  kDeadline,   // the limit's deadline passed
  kAborted,    // the abort flag; "Transfer aborted" is already on the status line
  kReadError,  // the port failed; the routine reports it with its own text
};

// Collects one line of text from received bytes. With a start byte, bytes
// before it are ignored and a new start byte begins the line again (a
// reply cut short by noise must not swallow the next one). At most
// maxLength characters are kept, the start byte included; the rest up to
// the CR are dropped. The CR ends the line, or the LF right after it does
// when lfAfterCr; any other byte after the CR throws the line away and is
// taken as if no line had begun.
struct LinePolicy {
  std::optional<std::uint8_t> start = '$';  // none: any byte begins a line
  std::size_t maxLength = 80;
  bool lfAfterCr = true;
};

class LineCollector {
 public:
  explicit LineCollector(LinePolicy policy) : policy_(policy) {}
  // True when the byte completed a line; Line() holds it without CR or LF.
  bool Push(std::uint8_t byte);
  std::string_view Line() const { return line_; }
  void Reset();

 private:
  enum State { kIdle, kInLine, kAfterCr };
  LinePolicy policy_;
  State state_ = kIdle;
  std::string line_;
};

// Takes one received byte; false stops the receive after it.
using ByteConsumer = std::function<bool(std::uint8_t)>;
// Takes one completed line; false stops the receive after it.
using LineConsumer = std::function<bool(std::string_view)>;

// Receives from the job's port through ReadSerialChunk (so every byte goes
// to the trace). Bytes of a chunk that a stopped receive did not hand on
// are kept for the next receive of the same Receiver, which hands them on
// first; a new Receiver starts with none.
class Receiver {
 public:
  Receiver(AccessJob& job, ReceiveOptions options);

  // Every byte to take until it says stop (kDone) or the limit ends it.
  ReceiveEnd Receive(const ReceiveLimit& limit, const ByteConsumer& take);
  // Bytes through line; each completed line to take. kDone when take said
  // stop.
  ReceiveEnd ReceiveLines(LineCollector& line, const ReceiveLimit& limit, const LineConsumer& take);
  // Until one line is complete (kDone; line.Line() holds it).
  ReceiveEnd ReceiveLine(LineCollector& line, const ReceiveLimit& limit);
  // Appends bytes to out until count more have come (kDone).
  ReceiveEnd ReceiveBytes(std::size_t count, std::vector<std::uint8_t>& out, const ReceiveLimit& limit);

 private:
  bool Dropped(std::uint8_t byte) const;
  // Hands the bytes from first to last on; true when take stopped.
  bool HandOn(std::size_t first, std::size_t last, const ByteConsumer& take);

  AccessJob& job_;
  ReceiveOptions options_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pending_ = 0;  // bytes from here to pendingEnd_ are not yet handed on
  std::size_t pendingEnd_ = 0;
};

}  // namespace kx
