/*
 * Plays a recorder that takes short commands ending in CR. Bytes gather in command_, and each CR
 * passes one command to OnCommand, which enforces the order: "V1" connects, "V4" switches to the
 * fast line, and only then are lists, flights and pilot data served. Flight replies are made from
 * the IGC texts on request, with line ends, A record and date line rewritten. The mutex covers the
 * connection state, the counters and the pilot data, which the accessors return as copies.
 */
#include "sim/dsx_protocol.h"

#include <cstdio>

namespace kx::sim {

namespace {

// The recorder's own IGC lines end in CR LF, whatever the file had, and
// its A record and date line replace those of the recorder that wrote
// the file.
std::string WithCrLf(std::string_view text, std::string_view aRecord) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are left out of the flight sent.
    if (!line.empty()) {
      // The recorder signs what it writes with its own A record.
      if (line.front() == 'A' && !aRecord.empty()) line = aRecord;
      // Its date line is the short form, whatever form the file had.
      std::string date;
      // "HFDTEDATE:150724,01" becomes "HFDTE150724". The date string is declared outside this
      // block because line then points into it and must remain valid until it is appended.
      if (line.substr(0, 5) == "HFDTE" && line.find(':') != std::string_view::npos) {
        date = "HFDTE" + std::string(line.substr(line.find(':') + 1, 6));
        line = date;
      }
      out.append(line);
      out += "\r\n";
    }
    // A last line without LF ends the loop here. Going on would add 1 to npos, which wraps to 0,
    // and the same line would be taken again forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Counts the lines that begin with "B". The first line has no LF before it, so it is tested
// separately.
int CountFixes(std::string_view text) {
  int n = 0;
  if (!text.empty() && text.front() == 'B') ++n;
  for (std::size_t i = text.find("\nB"); i != std::string_view::npos; i = text.find("\nB", i + 1)) ++n;
  return n;
}

// HFDTEddmmyy of the file as "dd.mm.yy", for the list line's text.
std::string DateOf(std::string_view text) {
  const std::size_t at = text.find("HFDTE");
  if (at == std::string_view::npos || at + 11 > text.size()) return "--.--.--";
  std::string_view d = text.substr(at + 5, 6);
  // In the long form the six characters after "HFDTE" are "DATE:1", not a date, so the digits are
  // taken after the colon instead. "HFDTE150724" and "HFDTEDATE:150724" both give "15.07.24".
  if (d.substr(0, 4) == "DATE" || d.find(':') != std::string_view::npos) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string_view::npos || colon + 7 > text.size()) return "--.--.--";
    d = text.substr(colon + 1, 6);
  }
  return std::string(d.substr(0, 2)) + "." + std::string(d.substr(2, 2)) + "." + std::string(d.substr(4, 2));
}

}  // namespace

DsxProtocol::DsxProtocol(DsxInstrument instrument) : instrument_(std::move(instrument)) {}

// Takes no lock, because OnCommand calls it with mutex_ already held and a std::mutex cannot be
// locked twice by one thread. It reads only settings that stay unchanged after construction.
// FlightText follows the same rule.
std::string DsxProtocol::FlightList() const {
  std::string reply = "\r\n";
  for (std::size_t i = 0; i < instrument_.recordings.size(); ++i) {
    const std::string& igc = instrument_.recordings[i].igcText;
    char line[64];
    // A line reads like "001 recs n.001234 15.07.24". The remainders keep both numbers at their
    // fixed widths of three and six digits.
    std::snprintf(line, sizeof line, "%03d recs n.%06d ", (instrument_.firstNumber + static_cast<int>(i)) % 1000,
                  CountFixes(igc) % 1000000);
    reply += line + DateOf(igc) + "\r\n";
  }
  for (const std::string& extra : instrument_.extraListLines) reply += extra + "\r\n";
  reply += "#";
  return reply;
}

std::string DsxProtocol::FlightText(int number) const {
  std::string reply = "\r\n#";
  // With firstNumber 5, flight 7 is recording 2. A number outside the list gives no IGC lines,
  // only the opening and, if configured, the end mark.
  const int index = number - instrument_.firstNumber;
  if (index >= 0 && index < static_cast<int>(instrument_.recordings.size())) {
    reply += WithCrLf(instrument_.recordings[static_cast<std::size_t>(index)].igcText, instrument_.aRecord);
  }
  if (instrument_.endMark) reply += "ZZZZ\r\n";
  return reply;
}

std::vector<DsxWrite> DsxProtocol::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

// The fields are the only part of instrument_ that changes while running, hence the lock.
std::array<std::string, 6> DsxProtocol::Fields() const {
  std::lock_guard lock(mutex_);
  return instrument_.fields;
}

int DsxProtocol::ConnectReplies() const {
  std::lock_guard lock(mutex_);
  return connectReplies_;
}

bool DsxProtocol::Fast() const {
  std::lock_guard lock(mutex_);
  return fast_;
}

int DsxProtocol::Farewells() const {
  std::lock_guard lock(mutex_);
  return farewells_;
}

// Each session has to connect and change speed anew. The counters, the writes and the pilot data
// survive, and the noise is not repeated.
void DsxProtocol::OnNewSession() {
  command_.clear();
  std::lock_guard lock(mutex_);
  connected_ = false;
  fast_ = false;
}

void DsxProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char c : bytes) {
    if (c != '\r') {
      // Characters beyond 200 are dropped silently. The longest valid write has 64, so such a
      // command still fails its length check. LF is not special: after a CR it would become the
      // first character of the next command.
      if (command_.size() < 200) command_.push_back(c);
      continue;
    }
    const std::string command = command_;
    command_.clear();
    OnCommand(link, command);
  }
}

void DsxProtocol::OnCommand(Link& link, const std::string& command) {
  link.Request(command);
  // A unique_lock, so that each branch can release it before calling into the link and no accessor
  // waits while bytes are sent.
  std::unique_lock lock(mutex_);
  if (command == "V1") {
    if (!noiseDone_) {
      noiseDone_ = true;
      lock.unlock();
      link.SendNoiseOnce("#");
      lock.lock();
    }
    std::string reply(kDsxConnectReply);
    // Compared before the counter goes up: with badConnectReplies 2, the replies at counts 0 and 1
    // are spoiled and the third is right.
    if (connectReplies_ < instrument_.badConnectReplies) {
      std::string bad = reply;
      bad[4] = 'x';  // the "\n" after "Conn"
      reply = instrument_.resendConnect ? bad + reply : bad;
    }
    ++connectReplies_;
    // Set even when the reply was spoiled, so a program that carries on regardless is served.
    connected_ = true;
    lock.unlock();
    link.Send(reply);
    return;
  }
  if (!connected_) {
    lock.unlock();
    link.Error("\"" + command + "\" before the connection was opened with V1");
    return;
  }
  // Neither "V4" nor "V0" is answered. "V0" is handled before the speed check, so it closes the
  // connection at either speed.
  if (command == "V4") {
    fast_ = true;
    return;
  }
  if (command == "V0") {
    ++farewells_;
    connected_ = false;
    fast_ = false;
    return;
  }
  if (!fast_) {
    lock.unlock();
    link.Error("\"" + command + "\" before the line was moved to 38400 with V4");
    return;
  }
  if (command == "FL") {
    const std::string list = FlightList();
    lock.unlock();
    link.Send(list);
    return;
  }
  // Exactly "F" and three digits, such as "F007", so std::stoi cannot fail or overflow.
  if (command.size() == 4 && command[0] == 'F' && command.find_first_not_of("0123456789", 1) == std::string::npos) {
    const std::string text = FlightText(std::stoi(command.substr(1)));
    lock.unlock();
    link.Send(text, Traffic::kTrack);
    return;
  }
  if (command.size() == 2 && command[0] == 'E' && command[1] >= '1' && command[1] <= '5') {
    if (!instrument_.fieldsAnswered) return;
    const std::string value = instrument_.fields[static_cast<std::size_t>(command[1] - '1')];
    lock.unlock();
    link.Send(value + "\r\n");
    return;
  }
  if (command.size() >= 2 && ((command[0] == 'H' && command[1] >= '1' && command[1] <= '5') ||
                              (command[0] == 'C' && command[1] == '1'))) {
    // "H1" to "H5" map to indexes 0 to 4 and "C1" to 5, the telephone, which no "E" command reads
    // back.
    const std::size_t field = command[0] == 'C' ? 5 : static_cast<std::size_t>(command[1] - '1');
    static constexpr std::size_t kLengths[] = {62, 6, 14, 14, 14, 20};
    // The two command letters do not count: "H2" takes up to 6 characters, and with 7 nothing is
    // stored. "H2" alone empties the field.
    if (command.size() - 2 > kLengths[field]) {
      lock.unlock();
      link.Error("\"" + command.substr(0, 2) + "\" with more than " + std::to_string(kLengths[field]) + " characters");
      return;
    }
    // Stored without a reply; a later "E" command returns the new value.
    writes_.push_back({command.substr(0, 2), command.substr(2)});
    instrument_.fields[field] = command.substr(2);
    return;
  }
  lock.unlock();
  link.Error("unknown command \"" + command + "\"");
}

}  // namespace kx::sim
