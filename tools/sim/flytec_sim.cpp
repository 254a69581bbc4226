/*
 * Runs a simulated instrument on a terminal, with one loop that polls, reads, answers and writes.
 * OnInput cuts the bytes into sentences, OnSentence answers them, and the Emit functions only
 * append to out_; WriteSome sends that buffer later, at the set pace. queued_ and written_ are
 * positions in one output stream, and marks_ ties stalls and the hang-up to such positions. A pipe
 * wakes the loop for Stop, and mutex_ guards the records that other threads copy.
 */
#include "sim/flytec_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/sim_text.h"

namespace kx::sim {

namespace {

// A steady clock, so that setting the system time cannot disturb pacing or stalls.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Requests whose whole text is fixed; the program sends them exactly as
// written, so they are accepted as written even if a checksum were off.
constexpr std::string_view kLiteralRequests[] = {
    "$PBRSNP,*21", "$PBRTL,*74", "$PBRIGC,*21", "$PBRWPS,*38", "$PBRCTR,*29",
};

// The requests the program starts with an XON byte.
constexpr std::string_view kXonRequests[] = {"PBRSNP", "PBRTL", "PBRTR", "PBRIGC", "PBRWPS", "PBRCTR"};

// Empty fields are kept, so "a,,b" gives three. The result has at least one element, which
// OnSentence relies on when it reads the address.
std::vector<std::string> SplitCommas(std::string_view body) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = body.find(',', begin);
    out.emplace_back(body.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return out;
}

std::string StripBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Cuts as well as fills: with width 6, "AB" gets four blanks and "ABCDEFGH" becomes "ABCDEF".
std::string Pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

bool ParseUnsigned(std::string_view s, unsigned long& v) {
  // The length limit rules out overflow, as 999999999 fits in 32 bits.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// "DDMM.mmm" (or "DDDMM.mmm") as degrees.
std::optional<double> ParseMinutes(std::string_view s, std::size_t degreeDigits) {
  const std::size_t dot = s.find('.');
  // The dot's place fixes the number of degree digits: with three of them it must be at index 5,
  // as in "01130.250".
  if (dot != degreeDigits + 2 || s.size() < dot + 2) return std::nullopt;
  unsigned long deg = 0, min = 0, frac = 0;
  if (!ParseUnsigned(s.substr(0, degreeDigits), deg) || !ParseUnsigned(s.substr(degreeDigits, 2), min) ||
      !ParseUnsigned(s.substr(dot + 1), frac)) {
    return std::nullopt;
  }
  // "250" after the dot is 250 / 1000, so "01130.250" is 11 + 30.25 / 60, about 11.504 degrees.
  const double fraction = frac / std::pow(10.0, static_cast<double>(s.size() - dot - 1));
  return deg + (min + fraction) / 60.0;
}

// A number spelled as coordinates: the last three digits are the latitude's
// degrees, minutes and seconds, the ones before them the longitude's.
SimWaypoint IdentityWaypoint(std::string id, std::string name, int number) {
  const auto n = static_cast<unsigned>(number);
  SimWaypoint w;
  w.id = std::move(id);
  w.name = std::move(name);
  // Each digit is cut out by division and remainder. For 4512345 the latitude is 3 degrees, 4
  // minutes, 5 seconds and the longitude 45 degrees, 1 minute, 2 seconds.
  w.latitude = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  w.longitude = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
  return w;
}

std::string DefaultLoggerId(std::string_view serial) {
  std::string alnum;
  for (char c : serial) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) alnum.push_back(c);
  }
  // Blanks and signs in the serial are skipped before counting: "12-ab" gives "2AB".
  if (alnum.size() >= 3) return Upper(alnum.substr(alnum.size() - 3));
  return std::string(3 - alnum.size(), '0') + Upper(alnum);
}

}  // namespace

// Reads "120" or "track:120"; without the prefix the scope keeps its default. Anything but digits
// after the prefix, or nothing at all, gives no value.
std::optional<OutputPosition> ParseOutputPosition(std::string_view text) {
  OutputPosition p;
  if (text.starts_with("track:")) {
    p.scope = OutputPosition::kTrack;
    text.remove_prefix(6);
  }
  // Fifteen digits stay far below the 64-bit limit, so the sum cannot overflow.
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // Positions count from 1, because Emit raises its counters before it compares them. A 0 could
  // not match any byte.
  if (v == 0) return std::nullopt;
  p.n = v;
  return p;
}

bool ModelHasTrackList(std::string_view product, std::string_view firmware) {
  const std::string name = Upper(StripBlanks(product));
  const std::string version = StripBlanks(firmware);
  // A plain text comparison that the limit itself does not pass: "1.13" has no track list, "1.14"
  // has one.
  if (name == "COMPETINO" || name == "5020") return version > std::string("1.13");
  if (name == "COMPEO" || name == "5030" || name == "GALILEO") return version > std::string("2.19");
  return name == "COMPEO+" || name == "6030" || name == "COMPETINO+" || name == "6020";
}

FlytecSimulator::FlytecSimulator(FlytecConfig config) : config_(std::move(config)) {
  // Comes before the conversions, which receive config_.present and with it this id.
  config_.present.loggerId = config_.loggerId.empty() ? DefaultLoggerId(config_.serial) : config_.loggerId;
  for (const Recording& r : config_.recordings) {
    tracks_.push_back(PresentAsFlytec(r.name, r.igcText, config_.present));
  }
  // A track request names its slot with two digits, so 99 is the highest that can be asked for.
  if (tracks_.size() > 100) throw SimError("at most 100 tracks: slot numbers have two digits");
  switch (config_.trackList) {
    case FlytecConfig::TrackList::kAuto:
      hasTrackList_ = ModelHasTrackList(config_.product, config_.firmware);
      break;
    case FlytecConfig::TrackList::kYes:
      hasTrackList_ = true;
      break;
    case FlytecConfig::TrackList::kNo:
      hasTrackList_ = false;
      break;
  }
  memory_ = config_.waypoints;
  if (config_.compId) {
    // Five digits follow the longitude's degrees, so this limit allows 179 degrees at most.
    if (*config_.compId < 0 || *config_.compId >= 18000000) throw SimError("--compid must be 0 to 17999999");
    memory_.push_back(IdentityWaypoint("COMPID", "COMPID " + std::to_string(*config_.compId), *config_.compId));
  }
  if (config_.civlId) {
    if (*config_.civlId < 0 || *config_.civlId >= 18000000) throw SimError("--civlid must be 0 to 17999999");
    memory_.push_back(IdentityWaypoint("CIVLID", "CIVLID " + std::to_string(*config_.civlId), *config_.civlId));
  }
  if (config_.dashId) {
    if (*config_.dashId < 0 || *config_.dashId > 99999) throw SimError("--dashid must be 0 to 99999");
    const std::string text = "-" + std::to_string(*config_.dashId);
    memory_.push_back(SimWaypoint{text, text, 0.0, 0.0, 0});
  }
  // Opened last: the destructor does not run when a constructor throws, so a bad option found
  // later would leave the pipe open. The ends do not block, which lets Loop drain the pipe until a
  // read fails.
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw SimError("pipe: " + std::string(std::strerror(errno)));
}

FlytecSimulator::~FlytecSimulator() {
  // The thread must have ended before the pipe it polls is closed.
  Stop();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void FlytecSimulator::Start() {
  // Set before the thread exists, so there is no gap in which a started simulator still looks
  // idle.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void FlytecSimulator::Stop() {
  // Set before the byte is written, so the loop finds it when the pipe wakes it.
  stop_ = true;
  const char b = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
  // Stop may be reached on the simulator's own thread, for example from the log callback, and a
  // thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FlytecSimulator::Run() {
  running_ = true;
  Loop();
  running_ = false;
}

std::string FlytecSimulator::ProductBody() const {
  return "PBRSNP," + config_.product + "," + config_.pilot + "," + config_.serial + "," + config_.firmware;
}

std::string FlytecSimulator::ProductSentence() const { return FrameSentence(ProductBody()); }

namespace {
std::string TrackListBody(const FlytecTrack& t, std::size_t count, std::size_t index) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "PBRTL,%zu,%zu,%02d.%02d.%02d,%02u:%02u:%02u,%02u:%02u:%02u", count, index,
                t.day, t.month, t.year, t.start / 3600, t.start / 60 % 60, t.start % 60, t.duration / 3600,
                t.duration / 60 % 60, t.duration % 60);
  return buf;
}

std::string WaypointBody(const SimWaypoint& w) {
  char alt[16];
  std::snprintf(alt, sizeof alt, "%04d", std::clamp(w.altitude, -9999, 99999));
  return "PBRWPS," + FormatMinutes(w.latitude, 2) + "," + (w.latitude < 0 ? "S" : "N") + "," +
         FormatMinutes(w.longitude, 3) + "," + (w.longitude < 0 ? "W" : "E") + "," + Pad(w.id, 6) + "," +
         Pad(w.name, 17) + "," + alt;
}
}  // namespace

std::string FlytecSimulator::TrackListText() const {
  std::string s;
  for (std::size_t i = 0; i < tracks_.size(); ++i) s += FrameSentence(TrackListBody(tracks_[i], tracks_.size(), i));
  return s;
}

std::string FlytecSimulator::WaypointText() const {
  std::string s;
  for (const SimWaypoint& w : memory_) s += FrameSentence(WaypointBody(w));
  return s;
}

std::vector<std::string> FlytecSimulator::ProtocolErrors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}
std::vector<std::string> FlytecSimulator::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
std::string FlytecSimulator::SentBytes() const {
  std::lock_guard lock(mutex_);
  return sent_;
}
std::vector<SimWaypoint> FlytecSimulator::UploadedWaypoints() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}
std::vector<std::string> FlytecSimulator::UploadedAirspaceSentences() const {
  std::lock_guard lock(mutex_);
  return airspace_;
}

void FlytecSimulator::Error(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // A babbling peer must not eat the memory of a long demo run.
    if (errors_.size() < 10000) errors_.push_back(text);
  }
  // Called after the lock is released, so the callback may itself ask for the recorded errors.
  // Logging goes on when the list is full.
  if (config_.log) config_.log("protocol error: " + text);
}

void FlytecSimulator::Note(std::string text) {
  if (config_.log) config_.log(text);
}

// Throws away what the last session left unsent or half received. The fault counters, the memory
// and the records stay, so fault positions count on across sessions.
void FlytecSimulator::ResetSession() {
  out_.clear();
  outOffset_ = 0;
  // The discarded bytes will not be written, so the queue position falls back to the written one.
  // Marks beyond it belonged to those bytes and go as well.
  queued_ = written_;
  marks_.erase(marks_.upper_bound(written_), marks_.end());
  inSentence_ = false;
  lastWasXon_ = false;
  xoff_ = false;
  stallUntil_ = 0;
  lineProblemsReported_.clear();
}

// Adds bytes that fault positions do not count. queued_ still has to grow, because marks are keyed
// by what is really written.
void FlytecSimulator::EmitUncounted(std::string_view bytes) {
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
    // Pacing restarts when the buffer was empty. Otherwise the idle time would count as earned and
    // the reply would leave in one burst.
    paceEpoch_ = Now();
    pacedSinceEpoch_ = 0;
  }
  out_.append(bytes);
  queued_ += bytes.size();
}

void FlytecSimulator::Emit(std::string_view bytes, bool trackBytes) {
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
    paceEpoch_ = Now();
    pacedSinceEpoch_ = 0;
  }
  // Without faults the bytes go in as one block; the loop below looks at each byte only when some
  // position may matter.
  const bool anyFault = !config_.byteFaults.empty() || !config_.stalls.empty() || config_.hangUpAfter;
  if (!anyFault) {
    out_.append(bytes);
    emittedAll_ += bytes.size();
    if (trackBytes) emittedTrack_ += bytes.size();
    queued_ += bytes.size();
    return;
  }
  for (char c : bytes) {
    ++emittedAll_;
    if (trackBytes) ++emittedTrack_;
    // Compares with the number of the byte at hand, counted from 1, either in all output or in
    // track bytes alone.
    const auto here = [&](const OutputPosition& p) {
      return p.scope == OutputPosition::kAll ? p.n == emittedAll_ : trackBytes && p.n == emittedTrack_;
    };
    for (const StallFault& s : config_.stalls) {
      // The mark is set before the byte is queued, so the pause comes before it: a stall at byte 5
      // of a fresh stream is marked at 4 and starts after four bytes.
      if (here(s.at)) marks_[queued_].stalls.push_back(s.seconds);
    }
    // An int, so that a negative replacement can mean dropping the byte. A dropped byte counts for
    // fault positions but not in queued_. If several faults hit one byte, the last one wins.
    int outByte = static_cast<unsigned char>(c);
    for (const ByteFault& f : config_.byteFaults) {
      if (here(f.at)) outByte = f.replacement;
    }
    if (outByte >= 0) {
      out_.push_back(static_cast<char>(outByte));
      ++queued_;
    }
    // Set after the byte was queued, so that byte still goes out before the line closes.
    if (config_.hangUpAfter && here(*config_.hangUpAfter)) marks_[queued_].hangUp = true;
  }
}

void FlytecSimulator::EmitSentence(std::string_view body) {
  ++sentences_;
  std::optional<std::uint8_t> checksum;
  // Sentences are numbered from 1 over the simulator's whole life, not per session or request.
  if (std::find(config_.badChecksumSentences.begin(), config_.badChecksumSentences.end(), sentences_) !=
      config_.badChecksumSentences.end()) {
    checksum = static_cast<std::uint8_t>(SentenceChecksum(body) + 1);
  }
  Emit(FrameSentence(body, checksum), false);
}

void FlytecSimulator::EmitTrack(std::size_t slot) {
  const std::string& text = tracks_[slot].text;
  const std::size_t every = config_.flowControlEvery;
  // Zero turns the flow-control bytes off, and must leave here because the loop below would not
  // advance.
  if (every == 0) {
    Emit(text, true);
    return;
  }
  // With 100 and a text of 250 bytes the pieces are 100, 100 and 50, each followed by an XOFF and
  // XON pair.
  for (std::size_t i = 0; i < text.size(); i += every) {
    Emit(std::string_view(text).substr(i, every), true);
    // The instrument's own flow control: the reader must drop these.
    EmitUncounted("\x13\x11");
  }
}

// Runs for each sentence, so settings the program changes in the middle of a session are noticed
// too.
void FlytecSimulator::CheckLine() {
  const LineSettings s = ReadLineSettings(terminal_.fd());
  if (!s.valid) return;
  std::vector<std::string> problems;
  // An input speed of 0 means the same speed as the output.
  const unsigned in = s.inputSpeed ? s.inputSpeed : s.outputSpeed;
  if (s.outputSpeed != config_.expectBaud || in != config_.expectBaud) {
    problems.push_back("line speed is " + std::to_string(s.outputSpeed) + " baud, the instrument talks at " +
                       std::to_string(config_.expectBaud));
  }
  if (!s.xonOutput) problems.push_back("XON/XOFF flow control is off for the program's output (IXON)");
  if (!s.xonInput) problems.push_back("XON/XOFF flow control is off for the program's input (IXOFF)");
  if (!s.eightBits || s.parity || s.twoStopBits) problems.push_back("the line is not 8N1");
  if (s.canonical || s.echo || s.outputProcessing || s.crTranslation || s.stripHighBit) {
    problems.push_back("the line is not raw: bytes would be changed on their way");
  }
  for (std::string& p : problems) {
    // Each problem is reported once per session; ResetSession empties the list.
    if (std::find(lineProblemsReported_.begin(), lineProblemsReported_.end(), p) != lineProblemsReported_.end()) {
      continue;
    }
    lineProblemsReported_.push_back(p);
    Error(p);
  }
}

void FlytecSimulator::OnInput(const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    // Flow-control bytes are taken out wherever they stand, even inside a sentence, and do not
    // become part of it.
    if (b == 0x11) {
      if (xoff_) {
        // Time spent held back must not count as sending time, or the backlog would go out at
        // once.
        paceEpoch_ = Now();
        pacedSinceEpoch_ = 0;
      }
      xoff_ = false;
      lastWasXon_ = true;
      continue;
    }
    if (b == 0x13) {
      xoff_ = true;
      continue;
    }
    // Only the byte that follows the XON counts, so a "$" after any other data byte has no leading
    // XON.
    const bool afterXon = lastWasXon_;
    lastWasXon_ = false;
    if (inSentence_) {
      if (b == '\n') {
        inSentence_ = false;
        std::string line = sentence_;
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        } else {
          Error("sentence ends without CR before LF: " + line);
        }
        OnSentence(line, sentenceAfterXon_);
      } else if (b == '$') {
        Error("sentence cut short by a new \"$\": " + sentence_);
        sentence_ = "$";
        sentenceAfterXon_ = afterXon;
      } else {
        sentence_.push_back(static_cast<char>(b));
        // After this the sentence is given up, and its remaining bytes are reported singly until a
        // "$" comes.
        if (sentence_.size() > 200) {
          Error("over-long sentence: " + sentence_.substr(0, 40) + "...");
          inSentence_ = false;
        }
      }
    } else if (b == '$') {
      inSentence_ = true;
      sentence_ = "$";
      sentenceAfterXon_ = afterXon;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "unexpected byte 0x%02X between sentences", b);
      Error(text);
    }
  }
}

void FlytecSimulator::OnSentence(const std::string& line, bool afterXon) {
  {
    std::lock_guard lock(mutex_);
    // Kept even when a check below refuses the sentence.
    requests_.push_back(line);
  }
  if (config_.verbose) Note("received " + line);
  CheckLine();
  const auto received = ParseReceived(line);
  if (!received) {
    Error("malformed sentence: " + line);
    return;
  }
  // A wrong checksum ends the request unless the whole line equals one of the fixed texts.
  if (!received->matches &&
      std::find(std::begin(kLiteralRequests), std::end(kLiteralRequests), line) == std::end(kLiteralRequests)) {
    Error("checksum mismatch in " + line + ": the bytes give " + Hex2(SentenceChecksum(received->body)));
    return;
  }
  const std::string& body = received->body;
  const std::vector<std::string> fields = SplitCommas(body);
  const std::string& address = fields[0];
  if (!afterXon && std::find(std::begin(kXonRequests), std::end(kXonRequests), address) != std::end(kXonRequests)) {
    Error("request without a leading XON: " + line);
  }
  const bool bare = fields.size() == 2 && fields[1].empty();

  if (address == "PBRSNP") {
    if (!bare) Error("unexpected fields in " + line);
    if (!garbageSent_ && config_.garbageBytes > 0) {
      // Line noise without "$", line ends or flow-control bytes.
      std::string noise;
      // A fixed start value makes the noise the same in every run. The upper bits are taken
      // because the low bits of such a generator repeat quickly.
      std::uint32_t x = 12345;
      while (noise.size() < config_.garbageBytes) {
        x = x * 1103515245u + 12345u;
        const auto c = static_cast<unsigned char>(x >> 16);
        if (c == '$' || c == '\r' || c == '\n' || c == 0x11 || c == 0x13) continue;
        noise.push_back(static_cast<char>(c));
      }
      Emit(noise, false);
    }
    // Not cleared by ResetSession, so the noise comes once per simulator and not once per opening.
    garbageSent_ = true;
    EmitSentence(ProductBody());
  } else if (address == "PBRTL") {
    if (!bare) Error("unexpected fields in " + line);
    if (!hasTrackList_) {
      Error("track list request, but this model and firmware have no track list");
      return;
    }
    // This only fills the buffer. The sentences leave later through WriteSome, so a long list does
    // not hold up reading.
    for (std::size_t i = 0; i < tracks_.size(); ++i) EmitSentence(TrackListBody(tracks_[i], tracks_.size(), i));
  } else if (address == "PBRTR") {
    if (fields.size() != 2 || fields[1].size() != 2 || fields[1][0] < '0' || fields[1][1] < '0' ||
        fields[1][1] > '9') {
      Error("bad track request: " + line);
      return;
    }
    if (!hasTrackList_) {
      Error("track request by number, but this model and firmware have no track list");
      return;
    }
    const std::size_t slot = static_cast<std::size_t>(fields[1][0] - '0') * 10 + static_cast<std::size_t>(fields[1][1] - '0');
    // Also turns away a first character above '9', which the test above lets pass: it makes a slot
    // of 100 or more.
    if (slot >= tracks_.size()) {
      Error("track request for slot " + std::to_string(slot) + ", which holds no track");
      return;
    }
    EmitTrack(slot);
  } else if (address == "PBRIGC") {
    if (!bare) Error("unexpected fields in " + line);
    if (tracks_.empty()) {
      // An instrument without recordings stays silent here, and the log says why.
      Note("no current track to send");
      return;
    }
    EmitTrack(0);
  } else if (address == "PBRWPS") {
    if (!bare) Error("unexpected fields in " + line);
    for (const SimWaypoint& w : memory_) EmitSentence(WaypointBody(w));
  } else if (address == "PBRWPR") {
    StoreUploadedWaypoint(body);
  } else if (address == "PBRCTR") {
    if (!bare) Error("unexpected fields in " + line);
    // An empty airspace memory: the list ends at once.
    EmitSentence("PBRANS,1");
  } else if (address == "PBRCTRW") {
    unsigned long count = 0, number = 0;
    // Numbers run from 0 to count - 1, so a count of 0 fails with any number.
    if (fields.size() < 3 || !ParseUnsigned(fields[1], count) || !ParseUnsigned(fields[2], number) ||
        number >= count) {
      Error("bad airspace sentence: " + line);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      airspace_.push_back(body);
    }
    // For an airspace of four sentences the answer follows number 3 alone.
    if (number + 1 == count) EmitSentence("PBRANS,1");
  } else {
    Error("unknown sentence: " + line);
  }
}

void FlytecSimulator::StoreUploadedWaypoint(const std::string& body) {
  const std::vector<std::string> f = SplitCommas(body);
  // Indexing waits for the count of eight; otherwise lat and lon are empty and the check below
  // ends before it reads further fields.
  const auto lat = f.size() == 8 ? ParseMinutes(f[1], 2) : std::nullopt;
  const auto lon = f.size() == 8 ? ParseMinutes(f[3], 3) : std::nullopt;
  unsigned long alt = 0;
  if (!lat || !lon || (f[2] != "N" && f[2] != "S") || (f[4] != "E" && f[4] != "W") || f[6].size() != 17 ||
      f[7].size() != 4 || !ParseUnsigned(f[7], alt)) {
    Error("bad waypoint upload: $" + body);
    return;
  }
  SimWaypoint w;
  w.id = f[5];
  w.name = f[6];
  w.latitude = f[2] == "S" ? -*lat : *lat;
  w.longitude = f[4] == "W" ? -*lon : *lon;
  w.altitude = static_cast<int>(alt);
  {
    std::lock_guard lock(mutex_);
    uploaded_.push_back(w);
  }
  // Later waypoint requests send it back along with the configured ones.
  memory_.push_back(w);
}

// Tells poll how long to wait before the next byte is due. -1 means there is nothing to send or
// XOFF holds it, so only input or the wake pipe can end the wait.
int FlytecSimulator::PollTimeoutMs() const {
  if (outOffset_ >= out_.size() || xoff_) return -1;
  const double now = Now();
  double due = now;
  if (stallUntil_ > now) {
    due = stallUntil_;
  } else if (config_.paceBaud > 0) {
    // A byte takes ten bits on an 8N1 line, so 57600 baud is 5760 bytes a second.
    const double rate = config_.paceBaud / 10.0;
    // Wake for a few bytes at a time, not for every single one.
    const std::uint64_t batch = std::min<std::uint64_t>(8, out_.size() - outOffset_);
    // The first byte after the epoch is due at once, hence the - 1: eight bytes at 5760 a second
    // are due after 7 / 5760 s, about 1.2 ms.
    due = paceEpoch_ + static_cast<double>(pacedSinceEpoch_ + batch - 1) / rate;
  }
  if (due <= now) return 0;
  // Rounded up, so that poll does not return just before the time and spin.
  return static_cast<int>(std::ceil((due - now) * 1000.0));
}

// Writes until nothing is due, the line is full or a stall begins. It returns false only after a
// hang-up, which ends the loop.
bool FlytecSimulator::WriteSome() {
  while (true) {
    // Looked up before the test for an empty buffer, so a hang-up behind the very last byte still
    // happens.
    const auto mark = marks_.find(written_);
    if (mark != marks_.end()) {
      const Mark m = mark->second;
      marks_.erase(mark);
      for (double s : m.stalls) {
        const double now = Now();
        // Stalls add up: a second one at the same place starts where the first ends.
        stallUntil_ = std::max(stallUntil_, now) + s;
        Note("stalling for " + std::to_string(s) + " s");
      }
      if (m.hangUp) {
        // Let the other end take what is already on its way, then go.
        pollfd p{wake_[0], POLLIN, 0};
        // Waiting on the wake pipe instead of sleeping lets Stop cut the 200 ms short.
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
      // The pace starts afresh after a stall, so the bytes missed meanwhile are not made up in a
      // burst.
      paceEpoch_ = now;
      pacedSinceEpoch_ = 0;
    }
    std::uint64_t allowed = out_.size() - outOffset_;
    if (config_.paceBaud > 0) {
      const double rate = config_.paceBaud / 10.0;
      // Bytes due since the epoch, the first at once: after 10 ms at 5760 a second that is 57 + 1
      // = 58, less those already sent.
      const auto due = static_cast<std::uint64_t>((now - paceEpoch_) * rate) + 1;
      if (due <= pacedSinceEpoch_) return true;
      allowed = std::min(allowed, due - pacedSinceEpoch_);
    }
    const auto next = marks_.upper_bound(written_);
    // A write stops at the next mark, so written_ lands exactly on it and the lookup above finds
    // it.
    if (next != marks_.end()) allowed = std::min(allowed, next->first - written_);
    allowed = std::min<std::uint64_t>(allowed, 4096);
    const ssize_t n = ::write(terminal_.fd(), out_.data() + outOffset_, allowed);
    if (n <= 0) return true;  // full, or the other end is gone (seen by poll)
    if (config_.keepTranscript) {
      std::lock_guard lock(mutex_);
      sent_.append(out_, outOffset_, static_cast<std::size_t>(n));
    }
    // A write may take less than was offered, so all positions move by n and the rest waits for
    // the next turn.
    outOffset_ += static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
    pacedSinceEpoch_ += static_cast<std::uint64_t>(n);
    if (outOffset_ == out_.size()) {
      out_.clear();
      outOffset_ = 0;
    }
  }
}

void FlytecSimulator::Loop() {
  ResetSession();
  bool otherEndOpen = false;
  char buf[512];
  while (!stop_) {
    // Write readiness is asked for only when a byte is due. A terminal with room is ready all the
    // time, and poll would otherwise return at once over and over.
    const bool canWrite = outOffset_ < out_.size() && !xoff_ && PollTimeoutMs() == 0;
    pollfd fds[2] = {{terminal_.fd(), static_cast<short>(POLLIN | (canWrite ? POLLOUT : 0)), 0},
                     {wake_[0], POLLIN, 0}};
    const int timeout = canWrite ? -1 : PollTimeoutMs();
    // After an interrupting signal the results are still zero, so the turn goes on without
    // reading.
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      Error(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[1].revents & POLLIN) {
      // Emptied completely, or the next poll would return at once.
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (stop_) break;
    bool closed = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if (fds[0].revents & POLLIN) {
      // Reads until nothing is left, which needs a descriptor that does not block.
      while (true) {
        const ssize_t n = ::read(terminal_.fd(), buf, sizeof buf);
        if (n > 0) {
          otherEndOpen = true;
          OnInput(buf, static_cast<std::size_t>(n));
          continue;
        }
        // On Linux the controlling side of a pseudo-terminal reads EIO when no one has the other
        // side open.
        if (n < 0 && errno == EIO) closed = true;
        break;
      }
    }
    if (closed) {
      // True once for each closing, so the waiting turns after it do not log or reset again.
      if (otherEndOpen || outOffset_ < out_.size()) {
        Note("the other end closed the line");
        ResetSession();
        otherEndOpen = false;
      }
      // Nobody listens: wait for the next opening without spinning.
      pollfd p{wake_[0], POLLIN, 0};
      // The hang-up state lasts until someone opens the line, and poll would keep returning at
      // once. The wait is on the wake pipe, so Stop still gets through.
      poll(&p, 1, 20);
      continue;
    }
    // No hang-up means the line is open, even if the program has not sent anything yet.
    otherEndOpen = true;
    if (!WriteSome()) break;
  }
}

}  // namespace kx::sim
