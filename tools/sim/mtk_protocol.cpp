/*
 * Plays the logger's side of the sentence exchange from a flash filled once, in the constructor.
 * OnReceive gathers a line from "$" to CR or LF and checks its sum, and OnSentence then acts on
 * the body and answers through Reply and Ack. mutex_ is held for a whole sentence, so the
 * accessors see the state before or after a command, not in between. line_ and inLine_ stay
 * outside the lock and belong to the thread that delivers the bytes.
 */
#include "sim/mtk_protocol.h"

#include <cstdio>

#include "sim/flytec_files.h"
#include "sim/sim_error.h"

namespace kx::sim {

namespace {

std::string Hex8(std::uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

std::uint8_t Xor(std::string_view s) {
  std::uint8_t x = 0;
  for (char c : s) x ^= static_cast<std::uint8_t>(c);
  return x;
}

// Takes one to eight digits of either case, so the value fits 32 bits: "800" gives 2048. After a
// false return v may hold part of a number and must not be used.
bool ParseHex(const std::string& s, std::uint32_t& v) {
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

// Empty fields are kept, and there is at least one field even for an empty body, so f[0] can be
// read unchecked. "PMTK182,,7" gives "PMTK182", "" and "7".
std::vector<std::string> Fields(const std::string& body) {
  std::vector<std::string> f;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = body.find(',', from);
    f.push_back(body.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return f;
    from = comma + 1;
  }
}

}  // namespace

// The flights are joined first because Log takes them in one call and starts at the first sector.
// Without fixes the flash stays as it was constructed.
MtkProtocol::MtkProtocol(MtkInstrument instrument) : instrument_(std::move(instrument)) {
  std::vector<DigiflyFix> fixes;
  for (const Recording& r : instrument_.recordings) {
    const std::vector<DigiflyFix> one = ReadDigiflyIgc(r.igcText, r.name);
    fixes.insert(fixes.end(), one.begin(), one.end());
  }
  if (!fixes.empty()) flash_.Log(fixes, instrument_.layout);
  logging_ = instrument_.loggingOn;
  if (instrument_.dump) ReplaceFile(*instrument_.dump, flash_.Image());
}

std::uint32_t MtkProtocol::Used() const {
  std::lock_guard lock(mutex_);
  return flash_.Used();
}
std::size_t MtkProtocol::Fixes() const {
  std::lock_guard lock(mutex_);
  return flash_.Fixes();
}
bool MtkProtocol::LoggingOn() const {
  std::lock_guard lock(mutex_);
  return logging_;
}
int MtkProtocol::Erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}
std::string MtkProtocol::Image() const {
  std::lock_guard lock(mutex_);
  return flash_.Image();
}

// Drops a half-received sentence only; the log, the logging switch and the erase count outlive a
// session.
void MtkProtocol::OnNewSession() {
  line_.clear();
  inLine_ = false;
}

void MtkProtocol::OnReceive(Link& link, std::string_view bytes, bool /*afterXon*/) {
  for (char c : bytes) {
    // A "$" starts afresh even inside a line, so a sentence cut short does not spoil the next one.
    if (c == '$') {
      line_.clear();
      inLine_ = true;
    } else if (c == '\r' || c == '\n') {
      // The LF of a CR LF pair finds inLine_ already false and is skipped.
      if (inLine_) {
        inLine_ = false;
        const std::size_t star = line_.find('*');
        // Exactly two characters must follow the "*": in "PMTK605*31" the star is at 7 and the
        // size is 10.
        if (star == std::string::npos || star + 3 != line_.size()) {
          link.Error("sentence without its checksum: $" + line_);
          continue;
        }
        std::uint32_t sum = 0;
        const std::string body = line_.substr(0, star);
        if (!ParseHex(line_.substr(star + 1), sum) || sum != Xor(body)) {
          link.Error("wrong checksum: $" + line_);
          continue;
        }
        link.Request(body);
        OnSentence(link, body);
      }
    } else if (inLine_) {
      // The limit keeps a line that never ends from growing. A longer sentence loses its tail,
      // where the checksum stands, and is normally refused.
      if (line_.size() < 200) line_.push_back(c);
    }
  }
}

void MtkProtocol::Reply(Link& link, const std::string& body, Traffic traffic) {
  std::uint8_t sum = Xor(body);
  // Asked once per sentence, since the asking counts the frames. XOR with a nonzero value changes
  // any sum: 0x31 becomes 0x6B.
  if (link.NextFrameChecksumBad()) sum ^= 0x5A;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  link.Send("$" + body + tail, traffic);
}

// Repeats the command so the host can match the answer: "182,4" goes out as "PMTK001,182,4,3".
// Flag 3 reports success, 1 an unsupported command.
void MtkProtocol::Ack(Link& link, const std::string& command, int flag) {
  Reply(link, "PMTK001," + command + "," + std::to_string(flag));
}

void MtkProtocol::OnSentence(Link& link, const std::string& body) {
  const std::vector<std::string> f = Fields(body);
  // The mutex is not recursive, so code below reads flash_ and logging_ directly; calling Used()
  // or Fixes() here would deadlock.
  std::lock_guard lock(mutex_);
  if (f[0] == "PMTK605") {
    Reply(link, "PMTK705," + instrument_.firmware + "," + instrument_.model + ",,1.0");
    return;
  }
  if (f[0] == "PMTK000") {
    Ack(link, "0");
    return;
  }
  if (f[0] != "PMTK182" || f.size() < 2) {
    // Commands it does not know it calls unsupported.
    link.Note("unknown command: " + body);
    // Leaves out the "PMTK" prefix: "PMTK314" is acknowledged as "314".
    Ack(link, f[0].size() > 4 ? f[0].substr(4) : f[0], 1);
    return;
  }
  const std::string& cmd = f[1];
  if (cmd == "2" && f.size() >= 3) {
    // Queries of the log settings, answered as "3" with the same number.
    const std::string& what = f[2];
    std::string value;
    if (what == "2") value = Hex8(kMtkFormat);
    else if (what == "3") value = "10";         // period, tenths of a second
    else if (what == "4" || what == "5") value = "0";
    else if (what == "6") value = "1";          // overwrite when full
    else if (what == "7") value = logging_ ? "2" : "0";
    else if (what == "8") value = Hex8(flash_.Used());
    else if (what == "10") value = Hex8(static_cast<std::uint32_t>(flash_.Fixes()));
    else {
      Ack(link, "182,2", 1);
      return;
    }
    // The value goes first and the acknowledgement after it. With 0x1200 bytes in use, query 8
    // sends "PMTK182,3,8,00001200".
    Reply(link, "PMTK182,3," + what + "," + value);
    Ack(link, "182,2");
  } else if (cmd == "4") {
    logging_ = true;
    Ack(link, "182,4");
  } else if (cmd == "5") {
    logging_ = false;
    Ack(link, "182,5");
  } else if (cmd == "6") {
    ++erases_;
    // The erase happens whether or not it is acknowledged, so a later query of the used bytes
    // shows 0 even when the answer was withheld.
    flash_.Erase();
    if (instrument_.eraseAnswered) Ack(link, "182,6");
  } else if (cmd == "7" && f.size() >= 4) {
    std::uint32_t address = 0, size = 0;
    if (!ParseHex(f[2], address) || !ParseHex(f[3], size) || size == 0 || size > 0x10000) {
      link.Error("bad read request: " + body);
      Ack(link, "182,7", 1);
      return;
    }
    // A read of 0x1000 bytes becomes two sentences of 0x800, each with its own start address; the
    // last one carries whatever remains. Addresses past the flash are answered too, with 0xFF.
    for (std::uint32_t done = 0; done < size; done += kMtkSentenceData) {
      const std::uint32_t n = std::min(kMtkSentenceData, size - done);
      const std::string data = flash_.Read(address + done, n);
      std::string hex;
      hex.reserve(2 * n);
      for (char c : data) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        hex += two;
      }
      Reply(link, "PMTK182,8," + Hex8(address + done) + "," + hex, Traffic::kTrack);
    }
    Ack(link, "182,7");
  } else {
    link.Note("unknown log command: " + body);
    Ack(link, "182," + cmd, 1);
  }
}

}  // namespace kx::sim
