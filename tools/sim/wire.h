#pragma once
// The line every simulated instrument talks on: the pseudo-terminal, the
// checks of how the program set it up, pacing at a real wire's speed, flow
// control, the faults a real line has, and the record of what the program
// did wrong. It knows no protocol. A Protocol is handed the bytes the
// program sends and answers through a Link; where a fault needs protocol
// knowledge (which checksum to spoil, where noise may fall) the wire only
// offers the switch and the protocol applies it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/pseudo_terminal.h"
#include "sim/sim_error.h"

namespace kx::sim {

// A position in the simulator's output, counted from 1. kAll counts every
// byte sent since the start; kTrack only the bytes the protocol sends as
// track data (all track transfers one after the other), kAirspace only
// those of airspace lists. Injected flow-control bytes count in none.
struct OutputPosition {
  enum Scope { kAll, kTrack, kAirspace };
  Scope scope = kAll;
  std::uint64_t n = 0;
};
// "N", "track:N" or "ctr:N".
std::optional<OutputPosition> ParseOutputPosition(std::string_view text);

struct ByteFault {
  OutputPosition at;
  int replacement = -1;  // -1: the byte is dropped
};

struct StallFault {
  OutputPosition at;     // the stall comes before this byte
  double seconds = 0;
};

enum class FlowControl {
  kNone,     // every byte is data; the program must not do XON/XOFF
  kXonXoff,  // either end stops the other with XOFF and lets it go on with XON
};

struct WireConfig {
  unsigned paceBaud = 0;              // 0: as fast as the terminal takes it
  // The instrument's line, which the program must set: its speed (0: any)
  // and its flow control.
  unsigned expectBaud = 0;
  FlowControl flowControl = FlowControl::kNone;
  unsigned flowControlEvery = 0;      // XOFF XON after every N track bytes (XON/XOFF lines)

  std::vector<ByteFault> byteFaults;
  // Frames sent with a checksum, counted from 1 over the whole run, whose
  // checksum is to be wrong. The protocol counts its frames by asking
  // Link::NextFrameChecksumBad and spoils the checksum itself.
  std::vector<unsigned> badChecksumSentences;
  std::vector<StallFault> stalls;
  std::optional<OutputPosition> hangUpAfter;
  std::size_t garbageBytes = 0;       // line noise, once, where the protocol lets it fall

  bool verbose = false;               // log each request
  bool keepTranscript = true;         // keep SentBytes() (tests); off for long demo runs
  // What the program did wrong, and notes; the program prints them on
  // standard error.
  std::function<void(std::string_view)> log;
};

// What the bytes a protocol sends are, for track:N and ctr:N positions and
// injected flow control.
enum class Traffic { kReply, kTrack, kAirspace };

// The wire as a protocol sees it. Called on the wire's thread, from within
// Protocol::OnReceive.
class Link {
 public:
  // Queues bytes for the program; they leave paced, flow-controlled and
  // faulted as the wire's settings say.
  virtual void Send(std::string_view bytes, Traffic traffic = Traffic::kReply) = 0;
  // The line noise of the garbage fault, the first time only (nothing when
  // the fault is off): bytes that are none of `avoid` (the protocol's frame
  // marks) nor, on an XON/XOFF line, flow-control bytes.
  virtual void SendNoiseOnce(std::string_view avoid) = 0;
  // Counts one checksummed frame about to be sent; true when a fault wants
  // its checksum wrong.
  virtual bool NextFrameChecksumBad() = 0;
  // A request received, for the transcript (and the log when verbose).
  virtual void Request(std::string text) = 0;
  // Something the program did wrong.
  virtual void Error(std::string text) = 0;
  virtual void Note(std::string text) = 0;
  // Holds the output back for this long before the next byte queued: an
  // instrument that changes its speed before it goes on talking.
  virtual void PauseOutput(double seconds) = 0;

 protected:
  ~Link() = default;
};

class Protocol {
 public:
  virtual ~Protocol() = default;
  // The other end opened the line anew: forget half-received requests.
  virtual void OnNewSession() {}
  // Bytes the program sent, in order. On an XON/XOFF line the wire has taken
  // the flow-control bytes out, handing on the runs between them, and
  // afterXon tells that an XON came after the data byte before this run.
  virtual void OnReceive(Link& link, std::string_view bytes, bool afterXon) = 0;
  // For instruments that send on their own (the pilot presses a key): called
  // while the other end has the line open, with the seconds since it opened
  // it. Returns those seconds at which it wants to be called again, or a
  // negative value for not again in this session.
  virtual double OnLineOpen(Link& /*link*/, double /*secondsOpen*/) { return -1; }
};

class Wire final : private Link {
 public:
  // Opens the terminal; throws SimError. The protocol must outlive the wire.
  Wire(WireConfig config, Protocol& protocol);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  const std::string& DevicePath() const { return terminal_.devicePath(); }

  // Plays until Stop() or a hang-up fault.
  void Run();
  void Start();              // Run on a thread of its own
  // From any thread: Run ends soon after; a thread from Start is joined.
  void Stop();
  bool Running() const { return running_; }
  bool HungUp() const { return hungUp_; }

  // What happened so far (thread-safe copies).
  std::vector<std::string> ProtocolErrors() const;  // what the program did wrong
  std::vector<std::string> Requests() const;
  std::string SentBytes() const;                    // as written to the terminal

  // How much the protocol has sent, before faults: the counts the fault
  // positions refer to (all bytes, track bytes, airspace bytes, checksummed
  // frames) and where the track bytes began and ended among all bytes (0
  // when none were sent). Read once Run has ended (after Stop or a hang-up).
  struct Counts {
    std::uint64_t all = 0, track = 0, airspace = 0, frames = 0;
    std::uint64_t firstTrackAt = 0, lastTrackAt = 0;
  };
  Counts SentCounts() const;

 private:
  struct Mark {
    std::vector<double> stalls;
    bool hangUp = false;
  };

  // Link
  void Send(std::string_view bytes, Traffic traffic) override;
  void SendNoiseOnce(std::string_view avoid) override;
  bool NextFrameChecksumBad() override;
  void Request(std::string text) override;
  void Error(std::string text) override;
  void Note(std::string text) override;
  void PauseOutput(double seconds) override;

  void Loop();
  void ResetSession();
  void OnInput(const char* data, std::size_t n);
  void CheckLine();
  bool WriteSome();
  int PollTimeoutMs() const;
  // Queue output, applying the byte faults at their positions.
  void Emit(std::string_view bytes, Traffic traffic);
  void EmitUncounted(std::string_view bytes);

  WireConfig config_;
  Protocol& protocol_;
  PseudoTerminal terminal_;
  int wake_[2] = {-1, -1};

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> hungUp_{false};
  std::thread thread_;

  // Session state (one opening of the other end).
  bool lastWasXon_ = false;
  bool xoff_ = false;
  std::vector<std::string> lineProblemsReported_;

  // Output.
  std::string out_;
  std::size_t outOffset_ = 0;
  std::uint64_t emittedAll_ = 0, emittedTrack_ = 0, emittedAirspace_ = 0;  // positions before faults
  std::uint64_t queued_ = 0;                          // bytes queued after faults
  std::uint64_t written_ = 0;
  std::uint64_t frames_ = 0;                          // checksummed frames counted
  std::uint64_t firstTrackAt_ = 0, lastTrackAt_ = 0;  // in emittedAll_ counts
  std::map<std::uint64_t, Mark> marks_;               // by count of bytes written
  bool noiseSent_ = false;
  double stallUntil_ = 0;   // monotonic seconds
  double paceEpoch_ = 0;
  double openedAt_ = -1;      // monotonic seconds the other end opened the line; -1 while closed
  double protocolWake_ = -1;  // seconds open at which the protocol wants OnLineOpen again
  std::uint64_t pacedSinceEpoch_ = 0;

  mutable std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> requests_;
  std::string sent_;
};

}  // namespace kx::sim
