/*
 * Plays a logger that answers checked text commands and sends its track memory as numbered binary
 * frames. Received bytes are collected into lines, and OnLine matches each line to a command and
 * answers it, changes the stored state or starts a dump. A resume command sends nothing itself: it
 * leaves a start point that the next dump uses up. The mutex guards the fixes, the user name and
 * the records of what was asked, which the public getters copy; the pending resume and the dump
 * counter are used without it.
 */
#include "sim/logit_protocol.h"

#include <cstdio>
#include <cstdlib>

namespace kx::sim {

namespace {

// The check field of a command; false when it is missing or wrong.
bool CheckOf(const std::string& line) {
  // The 4800 baud dump command goes out with this check, which is not the
  // sum; the loggers take it as it is.
  if (line == "$PMLR,24,02,0110,0388") return true;
  // The check is the text after the last comma and must be exactly four characters. It is computed
  // over everything up to and including that comma, and compared in upper case, so lower-case
  // digits are refused.
  const std::size_t comma = line.rfind(',');
  if (comma == std::string::npos || line.size() != comma + 5) return false;
  char want[8];
  std::snprintf(want, sizeof want, "%04X", PmlrCommandCheck(std::string_view(line).substr(0, comma + 1)));
  return line.compare(comma + 1, 4, want) == 0;
}

// A text of spaces only becomes empty: the first loop removes them all and the second finds
// nothing to skip.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

}  // namespace

LogItProtocol::LogItProtocol(LogItInstrument instrument) : instrument_(std::move(instrument)) {
  // The model is settled once here, so replies can use it without looking at the tracklogger flag
  // again.
  if (instrument_.model.empty()) instrument_.model = instrument_.tracklogger ? "TRACKLOGGER" : "LOGIT";
  user_ = instrument_.user;
  for (const Recording& r : instrument_.recordings) {
    const auto f = PmlrFixes(r);
    // All recordings become one run of fixes; point numbers in resumes and flags count across the
    // joined run.
    fixes_.insert(fixes_.end(), f.begin(), f.end());
  }
}

std::size_t LogItProtocol::Points() const {
  std::lock_guard lock(mutex_);
  return fixes_.size();
}
std::string LogItProtocol::User() const {
  std::lock_guard lock(mutex_);
  return user_;
}
int LogItProtocol::Erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}
std::vector<long long> LogItProtocol::Resumes() const {
  std::lock_guard lock(mutex_);
  return resumes_;
}
std::vector<int> LogItProtocol::DumpSpeeds() const {
  std::lock_guard lock(mutex_);
  return speeds_;
}

// Only a half-received line and an unused resume are dropped. The fixes, the user name and the
// dump counter live on, so an erase or a used-up transmission error still holds in the next
// session.
void LogItProtocol::OnNewSession() {
  lines_.Reset();
  resumeAt_.reset();
}

void LogItProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (const std::string& line : lines_.Push(bytes)) OnLine(link, line);
}

void LogItProtocol::OnLine(Link& link, const std::string& line) {
  link.Request(line);
  // Tested before CheckOf because this line ends in a fixed "*00" instead of the four-digit check
  // and would be refused there.
  if (line.rfind("$PMLR,IDGPS,01,", 0) == 0) {
    // The name write: nine characters, then the fixed tail.
    const std::string rest = line.substr(15);
    if (rest.size() != 9 + 11 || rest.compare(9, 11, ",       *00") != 0) {
      link.Error("name write not 9 characters and \",       *00\": " + line);
      return;
    }
    std::lock_guard lock(mutex_);
    // The name is padded to nine characters on the line, so "ANNA     " is stored as "ANNA".
    user_ = Trim(rest.substr(0, 9));
    return;
  }
  if (!CheckOf(line)) {
    link.Error("command with a missing or wrong check: " + line);
    return;
  }
  const std::string head = line.substr(0, line.rfind(','));
  // Accepted without an answer.
  if (head == "$PMLR,06,00") return;
  if (head == "$PMLR,26,01,01") {
    std::string user;
    {
      // The lock covers only the copy, so nothing is sent while it is held.
      std::lock_guard lock(mutex_);
      user = user_;
    }
    const std::string body = "PMLR,IDGPS,01," + instrument_.model + "," + user + "," + instrument_.serial + "," +
                             instrument_.software;
    link.Send(NmeaLine(body, instrument_.software == "1.02" || link.NextFrameChecksumBad()));
    link.SendNoiseOnce("$");
    return;
  }
  if (head == "$PMLR,58,00") {
    if (!instrument_.tracklogger) {
      link.Error("point count asked of a LogIt");
      return;
    }
    // Points() takes the mutex itself, so it must not be held here; std::mutex cannot be locked
    // twice by one thread.
    std::string reply = NmeaLine("PMLR,NUMTRACKPOINTS," + std::to_string(Points()), link.NextFrameChecksumBad());
    if (instrument_.lowerCaseHex) {
      // Starting at the "*" leaves the capitals of the sentence itself alone.
      for (std::size_t i = reply.find('*'); i < reply.size(); ++i) {
        if (reply[i] >= 'A' && reply[i] <= 'F') reply[i] = static_cast<char>(reply[i] - 'A' + 'a');
      }
    }
    link.Send(reply);
    return;
  }
  if (head == "$PMLR,99,00") {
    std::lock_guard lock(mutex_);
    fixes_.clear();
    ++erases_;
    return;
  }
  if (head.rfind("$PMLR,59,", 0) == 0) {
    if (!instrument_.tracklogger) link.Error("resume asked of a LogIt");
    const long long p = std::atoll(head.substr(9).c_str());
    resumeAt_ = p;
    std::lock_guard lock(mutex_);
    resumes_.push_back(p);
    return;
  }
  // The length of 16 leaves exactly two characters after the prefix: "$PMLR,24,02,0110" gives
  // speed code 10.
  if (head.rfind("$PMLR,24,02,01", 0) == 0 && head.size() == 16) {
    Dump(link, std::atoi(head.substr(14).c_str()));
    return;
  }
  link.Error("unknown command: " + line);
}

void LogItProtocol::Dump(Link& link, int speedCode) {
  {
    std::lock_guard lock(mutex_);
    speeds_.push_back(speedCode);
  }
  // Even at 4800 the program sets the line again (and drops what came)
  // before it listens.
  link.PauseOutput(instrument_.switchSeconds);
  ++dumps_;
  // The counter includes resumed dumps. With one transmission error set, the first dump is damaged
  // and the dump after the resume goes through whole.
  const bool damaged = dumps_ <= instrument_.transmissionErrors;
  std::vector<PmlrFix> fixes;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so the lock is not held while the frames are sent.
    fixes = fixes_;
  }
  std::size_t from = 0;
  // Each dump starts at another sequence number: the first sends its start frame as 7 and its
  // first data frame as 8.
  int seq = 7 * dumps_;
  if (resumeAt_) {
    // Points count from 1, so a resume at 33 starts at index 32, and zero or less starts at the
    // first fix. A point beyond the end sends no data frames, just the start and end frames.
    from = static_cast<std::size_t>(std::max<long long>(1, *resumeAt_) - 1);
    resumeAt_.reset();
    link.Send(PmlrFrameBytes(seq, 'T', 1, "RESTART"), Traffic::kTrack);
  } else if (!instrument_.dataFirst) {
    link.Send(PmlrFrameBytes(seq, 'T', 1, "DEBUT"), Traffic::kTrack);
  }
  const int per = std::max(1, instrument_.perFrame);
  int frame = 0;
  // Record numbers start again at 1 in every dump, even a resumed one, while flags are looked up
  // by the place in the whole track memory.
  int number = 0;
  for (std::size_t i = from; i < fixes.size();) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(per), fixes.size() - i);
    std::string records;
    for (std::size_t k = 0; k < n; ++k) {
      const auto flag = instrument_.flags.find(static_cast<int>(i + k + 1));
      records += PmlrTrackRecordBytes(++number, fixes[i + k], flag == instrument_.flags.end() ? 0 : flag->second);
    }
    ++frame;
    int count = static_cast<int>(n);
    // The body is made to fit the claim at 18 bytes a record. A claim of 20 over 16 real records
    // repeats the first record until there are 360 bytes; a smaller claim cuts records off.
    if (frame == 1 && instrument_.claimCount > 0) {
      count = instrument_.claimCount;
      while (records.size() < static_cast<std::size_t>(count) * 18) records += records.substr(0, 18);
      records.resize(static_cast<std::size_t>(count) * 18);
    }
    seq = (seq + 1) & 0xFF;
    const bool bad = (damaged && frame == instrument_.errorFrame) || link.NextFrameChecksumBad();
    link.Send(PmlrFrameBytes(seq, 'T', 1, PmlrDataBody(count, records), bad), Traffic::kTrack);
    i += n;
    // A transmission error: one more frame leaves, then the logger waits
    // for the program's resume.
    if (damaged && frame == instrument_.errorFrame + 1) return;
  }
  seq = (seq + 1) & 0xFF;
  link.Send(PmlrFrameBytes(seq, 'T', 1, "FIN"), Traffic::kTrack);
}

}  // namespace kx::sim
