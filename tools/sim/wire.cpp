/*
 * Runs the instrument's end of the line in one loop that polls the terminal, feeds input to the
 * Protocol and writes out what it queued. Send and Emit only queue; the bytes leave in WriteSome,
 * subject to pacing, stalls and XOFF. queued_ and written_ are positions in one output stream, and
 * marks_ ties stalls and a hang-up to such positions, so they act when writing gets there. Errors,
 * requests and the transcript are guarded by mutex_, while the queue is not.
 */
#include "sim/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kx::sim {

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Accepts "17", "track:17" or "ctr:17". Positions count from 1, so 0 is refused, and 15 digits
// cannot overflow 64 bits.
std::optional<OutputPosition> ParseOutputPosition(std::string_view text) {
  OutputPosition p;
  if (text.starts_with("track:")) {
    p.scope = OutputPosition::kTrack;
    text.remove_prefix(6);
  } else if (text.starts_with("ctr:")) {
    p.scope = OutputPosition::kAirspace;
    text.remove_prefix(4);
  }
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0) return std::nullopt;
  p.n = v;
  return p;
}

Wire::Wire(WireConfig config, Protocol& protocol) : config_(std::move(config)), protocol_(protocol) {
  // Checked before the pipe is made, because the destructor does not run after a throwing
  // constructor and would not close it.
  if (config_.flowControlEvery > 0 && config_.flowControl != FlowControl::kXonXoff) {
    throw SimError("--inject-xonxoff: this instrument's line has no XON/XOFF flow control");
  }
  // Non-blocking at both ends: Stop must not hang on a full pipe, and the loop reads until nothing
  // is left.
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw SimError("pipe: " + std::string(std::strerror(errno)));
}

Wire::~Wire() {
  // The thread polls wake_[0], so it has to be over before the pipe is closed.
  Stop();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void Wire::Start() {
  // Set here as well as in Run, so that it already holds when Start returns.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

// May be called repeatedly, and from the wire's own thread, which cannot join itself. stop_ is set
// before the byte is written, so the woken loop sees it.
void Wire::Stop() {
  stop_ = true;
  const char b = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Wire::Run() {
  running_ = true;
  Loop();
  running_ = false;
}

std::vector<std::string> Wire::ProtocolErrors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}
std::vector<std::string> Wire::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
std::string Wire::SentBytes() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void Wire::Error(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // A babbling peer must not eat the memory of a long demo run.
    if (errors_.size() < 10000) errors_.push_back(text);
  }
  // Called outside the lock, so the callback may itself ask for ProtocolErrors.
  if (config_.log) config_.log("protocol error: " + text);
}

void Wire::Note(std::string text) {
  if (config_.log) config_.log(text);
}

void Wire::Request(std::string text) {
  if (config_.verbose) Note("received " + text);
  std::lock_guard lock(mutex_);
  if (requests_.size() < 100000) requests_.push_back(std::move(text));
}

// Each call counts one frame, starting at 1, so a protocol must ask exactly once per sentence. The
// count runs on across sessions.
bool Wire::NextFrameChecksumBad() {
  ++frames_;
  return std::find(config_.badChecksumSentences.begin(), config_.badChecksumSentences.end(), frames_) !=
         config_.badChecksumSentences.end();
}

// Happens at most once per Wire, not per session. The fixed seed makes the noise the same on each
// run; avoid must leave some byte values over, or the loop cannot finish.
void Wire::SendNoiseOnce(std::string_view avoid) {
  if (noiseSent_) return;
  noiseSent_ = true;
  if (config_.garbageBytes == 0) return;
  const bool xonXoff = config_.flowControl == FlowControl::kXonXoff;
  std::string noise;
  std::uint32_t x = 12345;
  while (noise.size() < config_.garbageBytes) {
    x = x * 1103515245u + 12345u;
    // Uses higher bits because the lowest bits of such a generator repeat in short cycles.
    const auto c = static_cast<char>(static_cast<unsigned char>(x >> 16));
    if (avoid.find(c) != std::string_view::npos || (xonXoff && (c == kXon || c == kXoff))) continue;
    noise.push_back(c);
  }
  Emit(noise, Traffic::kReply);
}

// Forgets the unsent output and the state of the line, but not the emitted counts, so fault
// positions count over the whole run.
void Wire::ResetSession() {
  out_.clear();
  outOffset_ = 0;
  // Closes the gap left by dropped bytes: with 500 queued and 320 written, both become 320 and new
  // marks fit the bytes that follow.
  queued_ = written_;
  marks_.erase(marks_.upper_bound(written_), marks_.end());
  lastWasXon_ = false;
  xoff_ = false;
  stallUntil_ = 0;
  lineProblemsReported_.clear();
  openedAt_ = -1;
  protocolWake_ = -1;
  protocol_.OnNewSession();
}

// For bytes that fault positions must not count. queued_ still grows, because marks are keyed by
// the place in the stream.
void Wire::EmitUncounted(std::string_view bytes) {
  // An empty queue restarts the pace clock; otherwise idle time would count as credit and the next
  // bytes would leave in a burst.
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
    paceEpoch_ = Now();
    pacedSinceEpoch_ = 0;
  }
  out_.append(bytes);
  queued_ += bytes.size();
}

void Wire::Send(std::string_view bytes, Traffic traffic) {
  const bool track = traffic == Traffic::kTrack;
  const std::size_t every = config_.flowControlEvery;
  if (!track || every == 0) {
    Emit(bytes, traffic);
    return;
  }
  // A pair follows each piece, the short last one included: 10 bytes with every 4 go out as 4, 4
  // and 2.
  for (std::size_t i = 0; i < bytes.size(); i += every) {
    Emit(bytes.substr(i, every), traffic);
    // The instrument's own flow control: the reader must drop these.
    EmitUncounted("\x13\x11");
  }
}

void Wire::Emit(std::string_view bytes, Traffic traffic) {
  const bool trackBytes = traffic == Traffic::kTrack;
  const bool airspaceBytes = traffic == Traffic::kAirspace;
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
    paceEpoch_ = Now();
    pacedSinceEpoch_ = 0;
  }
  const bool anyFault = !config_.byteFaults.empty() || !config_.stalls.empty() || config_.hangUpAfter;
  // Without faults the piece is queued whole, and the counters end up as the byte loop would leave
  // them.
  if (!anyFault) {
    out_.append(bytes);
    if (trackBytes && !bytes.empty()) {
      if (firstTrackAt_ == 0) firstTrackAt_ = emittedAll_ + 1;
      lastTrackAt_ = emittedAll_ + bytes.size();
    }
    emittedAll_ += bytes.size();
    if (trackBytes) emittedTrack_ += bytes.size();
    if (airspaceBytes) emittedAirspace_ += bytes.size();
    queued_ += bytes.size();
    return;
  }
  for (char c : bytes) {
    ++emittedAll_;
    if (trackBytes) {
      ++emittedTrack_;
      if (firstTrackAt_ == 0) firstTrackAt_ = emittedAll_;
      lastTrackAt_ = emittedAll_;
    }
    if (airspaceBytes) ++emittedAirspace_;
    // The traffic test matters: emittedTrack_ stands still during replies, so without it a track
    // fault would hit each reply byte that follows.
    const auto here = [&](const OutputPosition& p) {
      switch (p.scope) {
        case OutputPosition::kAll:
          return p.n == emittedAll_;
        case OutputPosition::kTrack:
          return trackBytes && p.n == emittedTrack_;
        case OutputPosition::kAirspace:
          return airspaceBytes && p.n == emittedAirspace_;
      }
      return false;
    };
    for (const StallFault& s : config_.stalls) {
      // Marked before the byte is queued, so the stall comes in front of it. The hang-up is marked
      // afterwards, so its byte still goes out.
      if (here(s.at)) marks_[queued_].stalls.push_back(s.seconds);
    }
    int outByte = static_cast<unsigned char>(c);
    for (const ByteFault& f : config_.byteFaults) {
      if (here(f.at)) outByte = f.replacement;
    }
    // A negative replacement drops the byte: it has been counted as emitted but takes no place in
    // the stream.
    if (outByte >= 0) {
      out_.push_back(static_cast<char>(outByte));
      ++queued_;
    }
    if (config_.hangUpAfter && here(*config_.hangUpAfter)) marks_[queued_].hangUp = true;
  }
}

Wire::Counts Wire::SentCounts() const {
  return Counts{emittedAll_, emittedTrack_, emittedAirspace_, frames_, firstTrackAt_, lastTrackAt_};
}

// Takes effect once everything queued so far has been written.
void Wire::PauseOutput(double seconds) { marks_[queued_].stalls.push_back(seconds); }

void Wire::CheckLine() {
  const LineSettings s = ReadLineSettings(terminal_.fd());
  if (!s.valid) return;
  std::vector<std::string> problems;
  // In termios an input speed of 0 means the same as the output speed.
  const unsigned in = s.inputSpeed ? s.inputSpeed : s.outputSpeed;
  if (config_.expectBaud != 0 && (s.outputSpeed != config_.expectBaud || in != config_.expectBaud)) {
    problems.push_back("line speed is " + std::to_string(s.outputSpeed) + " baud, the instrument talks at " +
                       std::to_string(config_.expectBaud));
  }
  if (config_.flowControl == FlowControl::kXonXoff) {
    if (!s.xonOutput) problems.push_back("XON/XOFF flow control is off for the program's output (IXON)");
    if (!s.xonInput) problems.push_back("XON/XOFF flow control is off for the program's input (IXOFF)");
  } else {
    // On a line without flow control 0x11 and 0x13 are data both ways.
    if (s.xonOutput) {
      problems.push_back("XON/XOFF flow control is on for the program's output (IXON): the instrument's "
                         "0x11 and 0x13 bytes are lost");
    }
    if (s.xonInput) {
      problems.push_back("XON/XOFF flow control is on for the program's input (IXOFF): the instrument takes "
                         "its XON and XOFF for data");
    }
  }
  if (!s.eightBits || s.parity || s.twoStopBits) problems.push_back("the line is not 8N1");
  if (s.canonical || s.echo || s.outputProcessing || s.crTranslation || s.stripHighBit) {
    problems.push_back("the line is not raw: bytes would be changed on their way");
  }
  for (std::string& p : problems) {
    // The check runs on each read, so a problem is reported once per session.
    if (std::find(lineProblemsReported_.begin(), lineProblemsReported_.end(), p) != lineProblemsReported_.end()) {
      continue;
    }
    lineProblemsReported_.push_back(p);
    Error(p);
  }
}

void Wire::OnInput(const char* data, std::size_t n) {
  // The settings are read as bytes arrive: by then the program has set the
  // line up, and a program that changes it mid-session is caught too.
  CheckLine();
  if (config_.flowControl != FlowControl::kXonXoff) {
    protocol_.OnReceive(*this, std::string_view(data, n), false);
    return;
  }
  // Runs of data bytes go on whole; a flow-control byte ends a run.
  std::size_t begin = n;
  bool runAfterXon = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char b = data[i];
    if (b != kXon && b != kXoff) {
      if (begin == n) {
        begin = i;
        // lastWasXon_ outlives the call, so data at the start of one read still counts as
        // following an XON that ended the previous one.
        runAfterXon = lastWasXon_;
      }
      lastWasXon_ = false;
      continue;
    }
    if (begin < i) protocol_.OnReceive(*this, std::string_view(data + begin, i - begin), runAfterXon);
    begin = n;
    if (b == kXon) {
      if (xoff_) {
        paceEpoch_ = Now();
        pacedSinceEpoch_ = 0;
      }
      xoff_ = false;
      lastWasXon_ = true;
    } else {
      xoff_ = true;
    }
  }
  if (begin < n) protocol_.OnReceive(*this, std::string_view(data + begin, n - begin), runAfterXon);
}

// Milliseconds until output is due: 0 for now, -1 when the queue is empty or XOFF holds it and
// only an event can help.
int Wire::PollTimeoutMs() const {
  if (outOffset_ >= out_.size() || xoff_) return -1;
  const double now = Now();
  double due = now;
  if (stallUntil_ > now) {
    due = stallUntil_;
  } else if (config_.paceBaud > 0) {
    // Ten bits on the line per byte: start, eight data, stop.
    const double rate = config_.paceBaud / 10.0;
    // Wake for a few bytes at a time, not for every single one.
    const std::uint64_t batch = std::min<std::uint64_t>(8, out_.size() - outOffset_);
    // At 9600 baud, with 100 bytes waiting and none sent since the epoch, eight are due after
    // 7/960 s, giving a timeout of 8 ms at the epoch.
    due = paceEpoch_ + static_cast<double>(pacedSinceEpoch_ + batch - 1) / rate;
  }
  if (due <= now) return 0;
  return static_cast<int>(std::ceil((due - now) * 1000.0));
}

// Returns false only after a hang-up; true means there is nothing more to write for now.
bool Wire::WriteSome() {
  while (true) {
    const auto mark = marks_.find(written_);
    if (mark != marks_.end()) {
      const Mark m = mark->second;
      marks_.erase(mark);
      for (double s : m.stalls) {
        const double now = Now();
        // Stalls at one position add up: 2 s and 3 s hold the output for 5 s.
        stallUntil_ = std::max(stallUntil_, now) + s;
        Note("stalling for " + std::to_string(s) + " s");
      }
      if (m.hangUp) {
        // Let the other end take what is already on its way, then go.
        pollfd p{wake_[0], POLLIN, 0};
        poll(&p, 1, 200);
        Note("hanging up after " + std::to_string(written_) + " bytes");
        terminal_.Close();
        hungUp_ = true;
        stop_ = true;
        return false;
      }
    }
    if (outOffset_ >= out_.size() || xoff_) return true;
    const double now = Now();
    if (stallUntil_ > 0) {
      if (now < stallUntil_) return true;
      stallUntil_ = 0;
      // Restarts the pace, or the bytes missed during the stall would be caught up at once.
      paceEpoch_ = now;
      pacedSinceEpoch_ = 0;
    }
    std::uint64_t allowed = out_.size() - outOffset_;
    if (config_.paceBaud > 0) {
      const double rate = config_.paceBaud / 10.0;
      // The extra 1 lets the first byte go immediately. At 960 bytes per second, 5 ms after the
      // epoch, 4 + 1 bytes are due in total.
      const auto due = static_cast<std::uint64_t>((now - paceEpoch_) * rate) + 1;
      if (due <= pacedSinceEpoch_) return true;
      allowed = std::min(allowed, due - pacedSinceEpoch_);
    }
    const auto next = marks_.upper_bound(written_);
    // Stops exactly at the next mark, since the lookup above needs written_ to equal its key; a
    // write beyond it would skip the stall or hang-up.
    if (next != marks_.end()) allowed = std::min(allowed, next->first - written_);
    allowed = std::min<std::uint64_t>(allowed, 4096);
    const ssize_t n = ::write(terminal_.fd(), out_.data() + outOffset_, allowed);
    if (n <= 0) return true;  // full, or the other end is gone (seen by poll)
    if (config_.keepTranscript) {
      std::lock_guard lock(mutex_);
      sent_.append(out_, outOffset_, static_cast<std::size_t>(n));
    }
    outOffset_ += static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
    pacedSinceEpoch_ += static_cast<std::uint64_t>(n);
    if (outOffset_ == out_.size()) {
      out_.clear();
      outOffset_ = 0;
    }
  }
}

void Wire::Loop() {
  ResetSession();
  bool otherEndOpen = false;
  char buf[512];
  while (!stop_) {
    // POLLOUT is asked for only when bytes are due, or a writable terminal would make poll return
    // at once all through a pause.
    const bool canWrite = outOffset_ < out_.size() && !xoff_ && PollTimeoutMs() == 0;
    pollfd fds[2] = {{terminal_.fd(), static_cast<short>(POLLIN | (canWrite ? POLLOUT : 0)), 0},
                     {wake_[0], POLLIN, 0}};
    int timeout = canWrite ? -1 : PollTimeoutMs();
    // Until the other end is seen open, look again soon: an instrument that
    // sends on its own counts from the opening.
    if (openedAt_ < 0) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    if (openedAt_ >= 0 && protocolWake_ >= 0) {
      const int wake = std::max(0, static_cast<int>(std::ceil((openedAt_ + protocolWake_ - Now()) * 1000.0)));
      timeout = timeout < 0 ? wake : std::min(timeout, wake);
    }
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      Error(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[1].revents & POLLIN) {
      // Emptied completely, or the leftover bytes would wake each later poll.
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (stop_) break;
    bool closed = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    // Read before the hang-up is handled, so the last bytes sent before closing still reach the
    // protocol.
    if (fds[0].revents & POLLIN) {
      while (true) {
        const ssize_t n = ::read(terminal_.fd(), buf, sizeof buf);
        if (n > 0) {
          otherEndOpen = true;
          OnInput(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EIO) closed = true;
        break;
      }
    }
    if (closed) {
      // Resets only after a session or with output left, so a line that stays closed is not noted
      // again each round.
      if (otherEndOpen || outOffset_ < out_.size()) {
        Note("the other end closed the line");
        ResetSession();
        otherEndOpen = false;
      }
      // Nobody listens: wait for the next opening without spinning.
      pollfd p{wake_[0], POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    otherEndOpen = true;
    if (openedAt_ < 0) {
      openedAt_ = Now();
      // Makes OnLineOpen due in this same round; what it returns is the next time in seconds since
      // the opening, negative for none.
      protocolWake_ = 0;
    }
    if (protocolWake_ >= 0 && Now() - openedAt_ >= protocolWake_) {
      protocolWake_ = protocol_.OnLineOpen(*this, Now() - openedAt_);
    }
    if (!WriteSome()) break;
  }
}

}  // namespace kx::sim
