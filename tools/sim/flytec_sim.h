#pragma once
// A Flytec-family instrument on a pseudo-terminal, for trying the program
// without hardware and for testing its download routines end to end. It
// answers the product, track list, track, waypoint and airspace requests,
// honours XON/XOFF, can pace its output like the real wire and can inject
// faults. It checks what it receives and reports protocol errors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/flytec_track.h"
#include "sim/pseudo_terminal.h"

namespace kx::sim {

// A position in the simulator's output, counted from 1. kAll counts every
// byte of every reply since the start; kTrack only the bytes of track
// texts (all track transfers one after the other). Injected flow-control
// bytes count in neither.
struct OutputPosition {
  enum Scope { kAll, kTrack };
  Scope scope = kAll;
  std::uint64_t n = 0;
};
// "N" or "track:N".
std::optional<OutputPosition> ParseOutputPosition(std::string_view text);

struct ByteFault {
  OutputPosition at;
  int replacement = -1;  // -1: the byte is dropped
};

struct StallFault {
  OutputPosition at;     // the stall comes before this byte
  double seconds = 0;
};

struct SimWaypoint {
  std::string id;        // at most 6 characters
  std::string name;      // at most 17 characters
  double latitude = 0;   // degrees
  double longitude = 0;
  int altitude = 0;      // metres
};

struct Recording {
  std::string name;      // for messages
  std::string igcText;   // the file as another recorder wrote it
};

struct FlytecConfig {
  std::vector<Recording> recordings;  // slot 0, 1, ...; slot 0 is the current track

  // The product reply.
  std::string product = "COMPEO+";
  std::string pilot = "Demo Pilot";
  std::string serial = "1234567";
  std::string firmware = "1.25";
  // Whether the model offers a track list: decided from product and
  // firmware as the instruments do, or forced.
  enum class TrackList { kAuto, kYes, kNo };
  TrackList trackList = TrackList::kAuto;

  PresentOptions present;             // its loggerId is replaced by the one below
  std::string loggerId;               // empty: the serial's last 3 letters or digits
  std::vector<SimWaypoint> waypoints; // the instrument's memory
  std::optional<int> compId, civlId, dashId;  // identity waypoints

  unsigned paceBaud = 0;              // 0: as fast as the terminal takes it
  unsigned expectBaud = 57600;        // the speed the other end must set
  unsigned flowControlEvery = 0;      // XOFF XON after every N track bytes

  std::vector<ByteFault> byteFaults;
  std::vector<unsigned> badChecksumSentences;  // counted over sent sentences from 1
  std::vector<StallFault> stalls;
  std::optional<OutputPosition> hangUpAfter;
  std::size_t garbageBytes = 0;       // line noise before the first product reply

  bool verbose = false;               // log each request
  bool keepTranscript = true;         // keep SentBytes() (tests); off for long demo runs
  // Protocol errors and notes; the program prints them on standard error.
  std::function<void(std::string_view)> log;
};

// The model rule: does this product and firmware offer a track list?
bool ModelHasTrackList(std::string_view product, std::string_view firmware);

class FlytecSimulator {
 public:
  // Converts the recordings and opens the terminal; throws SimError.
  explicit FlytecSimulator(FlytecConfig config);
  ~FlytecSimulator();
  FlytecSimulator(const FlytecSimulator&) = delete;
  FlytecSimulator& operator=(const FlytecSimulator&) = delete;

  const std::string& DevicePath() const { return terminal_.devicePath(); }

  // Plays the instrument until Stop() or a hang-up fault.
  void Run();
  void Start();              // Run on a thread of its own
  // From any thread: Run ends soon after; a thread from Start is joined.
  void Stop();
  bool Running() const { return running_; }

  bool HasTrackList() const { return hasTrackList_; }
  std::size_t SlotCount() const { return tracks_.size(); }
  const FlytecTrack& Slot(std::size_t slot) const { return tracks_.at(slot); }
  // Exactly what a track request for the slot sends (before faults).
  const std::string& SlotText(std::size_t slot) const { return tracks_.at(slot).text; }
  std::string ProductSentence() const;          // with "$", checksum and CR LF
  std::string TrackListText() const;            // all list sentences
  std::string WaypointText() const;             // all waypoint sentences

  // What happened so far (thread-safe copies).
  std::vector<std::string> ProtocolErrors() const;
  std::vector<std::string> Requests() const;    // received sentences, without CR LF
  std::string SentBytes() const;                // as written to the terminal
  std::vector<SimWaypoint> UploadedWaypoints() const;
  std::vector<std::string> UploadedAirspaceSentences() const;
  bool HungUp() const { return hungUp_; }

 private:
  struct Mark {
    std::vector<double> stalls;
    bool hangUp = false;
  };

  void Loop();
  void ResetSession();
  void OnInput(const char* data, std::size_t n);
  void OnSentence(const std::string& line, bool afterXon);
  void CheckLine();
  void Error(std::string text);
  void Note(std::string text);
  bool WriteSome();
  int PollTimeoutMs() const;

  // Queue output, applying the byte faults at their positions.
  void Emit(std::string_view bytes, bool trackBytes);
  void EmitUncounted(std::string_view bytes);
  void EmitSentence(std::string_view body);
  void EmitTrack(std::size_t slot);

  std::string ProductBody() const;
  void StoreUploadedWaypoint(const std::string& body);

  FlytecConfig config_;
  std::vector<FlytecTrack> tracks_;
  std::vector<SimWaypoint> memory_;   // waypoints sent, identities included
  bool hasTrackList_ = false;
  PseudoTerminal terminal_;
  int wake_[2] = {-1, -1};

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> hungUp_{false};
  std::thread thread_;

  // Session state (one opening of the other end).
  std::string sentence_;
  bool inSentence_ = false;
  bool sentenceAfterXon_ = false;
  bool lastWasXon_ = false;
  bool xoff_ = false;
  std::vector<std::string> lineProblemsReported_;

  // Output.
  std::string out_;
  std::size_t outOffset_ = 0;
  std::uint64_t emittedAll_ = 0, emittedTrack_ = 0;  // positions before faults
  std::uint64_t queued_ = 0;                          // bytes queued after faults
  std::uint64_t written_ = 0;
  std::uint64_t sentences_ = 0;
  std::map<std::uint64_t, Mark> marks_;               // by count of bytes written
  bool garbageSent_ = false;
  std::uint64_t flowCounter_ = 0;
  double stallUntil_ = 0;   // monotonic seconds
  double paceEpoch_ = 0;
  std::uint64_t pacedSinceEpoch_ = 0;

  mutable std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> requests_;
  std::string sent_;
  std::vector<SimWaypoint> uploaded_;
  std::vector<std::string> airspace_;
};

}  // namespace kx::sim
