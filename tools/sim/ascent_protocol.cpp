/*
 * Plays the instrument's side of the conversation: it turns recordings into a log memory and
 * answers status, list, log and erase requests from it. The constructor lays the flights end to
 * end; OnReceive then gathers bytes into whole requests and OnRequest dispatches them. List and
 * log blocks are sent one per request, so the position in each sequence is kept between calls, and
 * a status request or a new session starts both again. The flights and counters are shared with
 * readers on other threads and are guarded by mutex_; functions ending in Locked expect the caller
 * to hold it.
 */
#include "sim/ascent_protocol.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "sim/digifly_memory.h"  // ReadDigiflyIgc
#include "sim/sim_error.h"

namespace kx::sim {

namespace {

constexpr std::size_t kListPayload = 81;
// The largest size the one-byte length field of a block can state.
constexpr std::size_t kLogPayload = 255;

// High byte first, and bits above the sixteenth are dropped: 1005 goes out as 0x03 0xED.
void Put16(std::string& s, int v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}

std::tm Utc(std::int64_t unix) {
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// Seven bytes: the tag, then plain binary values, the year counted from 2000 (tm_year 124 gives
// 24).
std::string TimeRecord(std::int64_t unix) {
  const std::tm tm = Utc(unix);
  std::string r(1, static_cast<char>(0xFE));
  for (int v : {tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_mday, tm.tm_mon + 1, tm.tm_year - 100}) {
    r.push_back(static_cast<char>(v));
  }
  return r;
}

// Degrees as the two fields of a position: degrees x 100 + minutes, then
// ten-thousandths of a minute.
void PutAngle(std::string& s, double degrees) {
  // Rounds once, to ten-thousandths of a minute, before splitting, so a carry reaches the minutes
  // and degrees. 46.51234 degrees is 27907404 units: 46 whole degrees and 307404 over, sent as
  // 4630 and 7404. The sign is lost here and travels in the record type.
  const long long units = std::llround(std::fabs(degrees) * 600000.0);
  const long long whole = units / 600000;
  const long long rest = units % 600000;
  Put16(s, static_cast<int>(whole * 100 + rest / 10000));
  Put16(s, static_cast<int>(rest % 10000));
}

std::string LocationRecord(const DigiflyFix& f) {
  // Bit 0 stands for south and bit 1 for east, so a north-east position has type 0xFA and a
  // south-west one 0xF9.
  const int type = 0xF8 | (f.latitude < 0 ? 1 : 0) | (f.longitude >= 0 ? 2 : 0);
  std::string r(1, static_cast<char>(type));
  PutAngle(r, f.latitude);
  PutAngle(r, f.longitude);
  Put16(r, f.gnss & 0xFFFF);
  Put16(r, 0);
  return r;
}

// The log of one flight: the instrument writes a position every second,
// the last fix held until the next one.
std::string FlightLog(const std::vector<DigiflyFix>& fixes, int number, const AscentInstrument& g) {
  // A nine-byte header opens the log: the tag, the flight number and six zeros. The fixes must be
  // in time order and not empty, because the first and last bound the loop below.
  std::string log(1, static_cast<char>(0xFE));
  Put16(log, number);
  log.append(6, '\0');
  if (g.locationBeforeTime) log += LocationRecord(fixes.front());
  log += TimeRecord(fixes.front().time);
  std::size_t next = 0;
  int written = 0;
  // Fixes at seconds 0 and 3 give four positions: the first fix three times, then the second. Of
  // several fixes with one time, the last in the vector is used.
  for (std::int64_t t = fixes.front().time; t <= fixes.back().time; ++t) {
    while (next + 1 < fixes.size() && fixes[next + 1].time <= t) ++next;
    log += LocationRecord(fixes[next]);
    if (g.timeEvery > 0 && ++written % g.timeEvery == 0) log += TimeRecord(t + 3600);  // a later stamp, ignored
  }
  return log;
}

}  // namespace

AscentProtocol::AscentProtocol(AscentInstrument instrument) : instrument_(std::move(instrument)) {
  int number = instrument_.firstFlightNumber;
  for (const Recording& r : instrument_.recordings) {
    std::vector<DigiflyFix> fixes = ReadDigiflyIgc(r.igcText, r.name);
    // ReadDigiflyIgc leaves a fix that is less than an hour early where it stands in the file, so
    // file order may not be time order.
    std::sort(fixes.begin(), fixes.end(), [](const DigiflyFix& a, const DigiflyFix& b) { return a.time < b.time; });
    if (instrument_.overlap && !flights_.empty()) {
      const AscentFlight& before = flights_.back();
      // Moves the whole flight so that it begins at the midpoint of the one before: with 1000 to
      // 2000 before it, a start of 5000 is shifted by -3500 to 1500. The stored times are already
      // shifted, so the overlap chains from flight to flight.
      const std::int64_t shift = before.start + (before.end - before.start) / 2 - fixes.front().time;
      for (DigiflyFix& f : fixes) f.time += shift;
    }
    AscentFlight f;
    f.number = number++ & 0xFFFF;
    // Reached when the numbers wrap: a first flight 65535 makes the second one 0.
    if (f.number == 0) throw SimError("flight number 0 is the list's end mark");
    f.start = fixes.front().time;
    f.end = fixes.back().time;
    f.log = FlightLog(fixes, f.number, instrument_);
    f.offset = memoryUsed_;
    memoryUsed_ += f.log.size();
    flights_.push_back(std::move(f));
  }
}

// Returns a copy, so callers can work on the flights after the lock is released, even if an erase
// follows.
std::vector<AscentFlight> AscentProtocol::Flights() const {
  std::lock_guard lock(mutex_);
  return flights_;
}

int AscentProtocol::SectorsLocked() const {
  const std::size_t size = instrument_.sectorSize;
  // Rounds up, as a partly filled sector counts: 4097 bytes in sectors of 4096 are two.
  const int used = static_cast<int>((memoryUsed_ + size - 1) / size);
  return std::max(0, used - erased_);
}

int AscentProtocol::Sectors() const {
  std::lock_guard lock(mutex_);
  return SectorsLocked();
}

int AscentProtocol::Erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}

// Drops a half-received request and both sequences. The memory, the status counter and the faults
// already played are kept.
void AscentProtocol::OnNewSession() {
  request_.clear();
  listNext_ = -1;
  logFlight_ = -1;
  logNext_ = -1;
}

// Builds the 18 bytes and counts the reply, so answers to an erase also use up the first N faulty
// replies.
std::string AscentProtocol::StatusLocked() {
  ++statusReplies_;
  std::string s(1, static_cast<char>(0x02));
  for (std::uint8_t b : instrument_.serial) s.push_back(static_cast<char>(b));
  Put16(s, instrument_.hardware);
  Put16(s, instrument_.software);
  s.push_back('\0');
  Put16(s, SectorsLocked());
  s.append(6, '\0');
  if (statusReplies_ <= instrument_.shortStatusReplies) s.pop_back();
  if (statusReplies_ <= instrument_.blockTypedStatusReplies) s[0] = 0x03;
  return s;
}

// A request may arrive split over several calls. It is complete after one byte for 0x01, two for
// 0x03 0x02 and 0x03 0x05, and four for 0x03 0x03; an unknown byte discards what has been
// gathered.
void AscentProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char c : bytes) {
    request_.push_back(c);
    const auto first = static_cast<unsigned char>(request_[0]);
    if (first == 0x01) {
      OnRequest(link, request_);
      request_.clear();
    } else if (first != 0x03) {
      link.Error("unknown request byte " + std::to_string(first));
      request_.clear();
    } else if (request_.size() >= 2) {
      const auto second = static_cast<unsigned char>(request_[1]);
      if (second == 0x02 || second == 0x05 || (second == 0x03 && request_.size() == 4)) {
        OnRequest(link, request_);
        request_.clear();
      } else if (second != 0x03) {
        link.Error("unknown request 0x03 " + std::to_string(second));
        request_.clear();
      }
    }
  }
}

void AscentProtocol::OnRequest(Link& link, const std::string& r) {
  const auto second = r.size() > 1 ? static_cast<unsigned char>(r[1]) : 0;
  if (r[0] == 0x01) {
    link.Request("status");
    // A status request starts the conversation again: no sequence goes on.
    listNext_ = -1;
    logFlight_ = -1;
    if (!noiseDone_) {
      noiseDone_ = true;
      link.SendNoiseOnce("\x02");
    }
    std::string s;
    {
      // Held just while the message is built, not while it is sent.
      std::lock_guard lock(mutex_);
      s = StatusLocked();
    }
    link.Send(s);
  } else if (second == 0x05) {
    link.Request("list");
    SendListBlock(link);
  } else if (second == 0x02) {
    link.Request("erase");
    std::string s;
    {
      std::lock_guard lock(mutex_);
      ++erases_;
      if (!instrument_.stuckErase && SectorsLocked() > 0) {
        ++erased_;
        // Erasure runs from the start of memory. With sectors of 4096 bytes and flights at offsets
        // 0, 4000 and 5000, the first erase removes the first two, though the second reaches into
        // the next sector.
        const std::size_t gone = static_cast<std::size_t>(erased_) * instrument_.sectorSize;
        // A flight any of whose bytes were in an erased sector is gone.
        std::erase_if(flights_, [&](const AscentFlight& f) { return f.offset < gone; });
        if (SectorsLocked() == 0) {
          flights_.clear();
          memoryUsed_ = 0;
          erased_ = 0;
        }
      }
      s = StatusLocked();
    }
    link.Send(s);
  } else {
    const int flight = static_cast<unsigned char>(r[2]) << 8 | static_cast<unsigned char>(r[3]);
    link.Request("log " + std::to_string(flight));
    SendLogBlock(link, flight);
  }
}

void AscentProtocol::SendListBlock(Link& link) {
  std::vector<AscentFlight> flights = Flights();
  if (listNext_ < 0) {
    listNext_ = 1;
    if (instrument_.listStartsAtBlock2 && !strayDone_) {
      // The end of a list an earlier program left unread.
      strayDone_ = true;
      std::string b(1, static_cast<char>(0x05));
      Put16(b, 2);
      b.push_back(static_cast<char>(kListPayload));
      b.append(kListPayload, '\x55');
      link.Send(b);
      // The next request then begins the real list at block 1; strayDone_ keeps the stray from
      // coming a second time.
      listNext_ = -1;
      return;
    }
  }
  // Blocks 1 to n hold the flights (an empty memory one empty entry), then
  // block 0 the end mark.
  const int count = std::max<int>(1, static_cast<int>(flights.size()));
  // Three flights give blocks 1, 2, 3 and 0; an empty memory gives a zero-filled block 1 and then
  // 0.
  const int index = listNext_;  // 1-based; count + 1 is the end mark
  const bool end = index > count;
  int number = end ? 0 : index;
  // Changes the block header alone; the entry inside still carries index 2.
  if (instrument_.listSkipsBlock && number == 2) number = 3;
  std::string b(1, static_cast<char>(0x05));
  Put16(b, number);
  b.push_back(static_cast<char>(kListPayload));
  std::string entry;
  if (!end && index <= static_cast<int>(flights.size())) {
    const AscentFlight& f = flights[static_cast<std::size_t>(index - 1)];
    const std::tm tm = Utc(f.start);
    Put16(entry, index);
    Put16(entry, f.number);
    for (int v : {tm.tm_hour, tm.tm_min, tm.tm_mday, tm.tm_mon + 1, tm.tm_year - 100}) {
      entry.push_back(static_cast<char>(v));
    }
    // Duration in minutes, rounded up: 61 seconds count as 2.
    Put16(entry, static_cast<int>((f.end - f.start + 59) / 60));
  }
  entry.resize(kListPayload, '\0');
  b += entry;
  link.Send(b);
  listNext_ = end ? -1 : index + 1;
}

void AscentProtocol::SendLogBlock(Link& link, int flight) {
  const std::vector<AscentFlight> flights = Flights();
  const auto it = std::find_if(flights.begin(), flights.end(), [&](const AscentFlight& f) { return f.number == flight; });
  if (it == flights.end()) {
    link.Error("log of flight " + std::to_string(flight) + ", which memory does not hold");
    return;
  }
  // Asking for another flight, or again after block 0, starts at chunk 1; repeating the same
  // number moves on by one chunk.
  if (logFlight_ != flight || logNext_ < 0) {
    logFlight_ = flight;
    logNext_ = 1;
  }
  // Chunks 1 to k; the last one goes as block 0, or after block 1 in an
  // empty block 0 when there is only one.
  const std::size_t chunks = (it->log.size() + kLogPayload - 1) / kLogPayload;
  // A 600-byte log goes out as block 1 and block 2 with 255 bytes each, then block 0 with 90. A
  // 200-byte log is block 1, then an empty block 0.
  const std::size_t index = static_cast<std::size_t>(logNext_);
  std::string data;
  int number;
  if (chunks >= 2) {
    data = it->log.substr((index - 1) * kLogPayload, kLogPayload);
    number = index == chunks ? 0 : static_cast<int>(index);
  } else if (index == 1) {
    data = it->log;
    number = 1;
  } else {
    number = 0;
  }
  std::string b(1, static_cast<char>(0x04));
  Put16(b, number);
  // Taken before the padding, so the receiver can tell data from the 0xFF fill.
  b.push_back(static_cast<char>(data.size()));
  data.resize(kLogPayload, '\xFF');
  b += data;
  link.Send(b, Traffic::kTrack);
  logNext_ = number == 0 ? -1 : static_cast<int>(index) + 1;
}

}  // namespace kx::sim
