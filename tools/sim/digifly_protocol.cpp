/*
 * Plays the instrument's side of a conversation of checksummed "$PDGF" sentences, backed by a
 * simulated memory. The constructor lays flights and waypoints into that memory once. After that,
 * received bytes gather in line_ until CR LF, the sentence's checksum is verified, and its first
 * field picks the answer: product data, flight list, memory read or memory write. Memory travels
 * as hexadecimal text, two digits a byte. The mutex guards memory_ and the write count, because
 * other threads may ask for them while the wire is running; it is released before anything is
 * sent.
 */
#include "sim/digifly_protocol.h"

#include <algorithm>

#include "sim/flytec_files.h"
#include "sim/garmin_records.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

// Empty fields are kept, so "a,,b" gives three and an empty body gives one empty field. The result
// therefore has at least one element, which OnSentence relies on when it takes fields[0].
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

// Accepts plain decimal digits only, without sign or blanks. The limit of six digits keeps v at
// 999999 or less, so it cannot overflow before the range test. On false, v may be unset or hold a
// partial value and must not be used.
bool Number(const std::string& s, long min, long max, long& v) {
  if (s.empty() || s.size() > 6) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= min && v <= max;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Counts the "$" and the CR but not the LF, which is never stored.
constexpr std::size_t kLineMax = 400;

}  // namespace

DigiflyProtocol::DigiflyProtocol(DigiflyInstrument instrument) : instrument_(std::move(instrument)) {
  DigiflyInstrument& c = instrument_;
  if (c.product.empty()) c.product = c.leonardo ? "LEONARDO PRO" : "DIGIFLY AIR";
  // Checked before any flight is laid out, since this address is where the first one goes.
  if (c.trackStart.page < 0 || c.trackStart.page > 255 || c.trackStart.offset < 0 ||
      c.trackStart.offset >= kDigiflyPage) {
    throw SimError("--track-start: a page of 0 to 255 and an offset of 0 to 4095");
  }
  DigiflyAddress at = c.trackStart;
  for (const Recording& r : c.recordings) flights_.push_back(memory_.AddFlight(ReadDigiflyIgc(r.igcText, r.name), at, r.name));
  // Extra entries are only listed; nothing is put into memory for them. They come after the
  // recordings' own entries.
  flights_.insert(flights_.end(), c.extraFlights.begin(), c.extraFlights.end());
  std::vector<SimWaypoint> comp = c.compWaypoints;
  // The identity waypoints follow the configured competition waypoints. An unset number adds none,
  // while 0 is a valid number and does add one.
  for (const auto& [id, number] : {std::pair{"COMPID", c.compId}, std::pair{"CIVLID", c.civlId}}) {
    if (!number) continue;
    if (*number < 0 || *number >= 18000000) throw SimError(std::string("--") + id + " must be 0 to 17999999");
    comp.push_back(GarminIdentityWaypoint(id, *number));
  }
  memory_.SetWaypoints(kDigiflyUserArea, c.userWaypoints, c.emptyRecords);
  memory_.SetWaypoints(kDigiflyCompArea, comp, c.emptyRecords);
}

std::vector<SimWaypoint> DigiflyProtocol::AreaWaypoints(int basePage) const {
  std::lock_guard lock(mutex_);
  return memory_.Waypoints(basePage);
}

int DigiflyProtocol::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

// Drops only a half-received sentence. Memory contents and the write count carry over, so
// refusedWrites counts across sessions.
void DigiflyProtocol::OnNewSession() { inLine_ = false; }

// A sentence may arrive split over several calls or together with others, so the state lives in
// line_ and inLine_ rather than in this function.
void DigiflyProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char b : bytes) {
    // A "$" restarts the collection even in mid-sentence: the unfinished one is reported and its
    // text discarded.
    if (b == '$') {
      if (inLine_) link.Error("a sentence began inside another: " + line_);
      inLine_ = true;
      line_ = "$";
      continue;
    }
    if (!inLine_) {
      link.Error("a byte outside a sentence: " + Hex2(static_cast<unsigned char>(b)));
      continue;
    }
    if (b == '\n') {
      inLine_ = false;
      if (line_.empty() || line_.back() != '\r') {
        link.Error("a sentence ended without CR LF: " + line_);
        continue;
      }
      line_.pop_back();
      OnSentence(link, line_);
      continue;
    }
    // After this the rest of the long sentence counts as bytes outside a sentence, each reported,
    // until the next "$".
    if (line_.size() >= kLineMax) {
      link.Error("a sentence too long");
      inLine_ = false;
      continue;
    }
    line_.push_back(b);
  }
}

std::string DigiflyProtocol::Hex(std::string_view bytes) const {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = instrument_.lowerCaseHex ? kLower : kUpper;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // The cast matters where char is signed: a byte such as 0xFF would otherwise be negative and
    // index outside the digit table.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

void DigiflyProtocol::Reply(Link& link, std::string_view body, Traffic traffic, bool tail) {
  std::optional<std::uint8_t> checksum;
  // XOR with a nonzero constant always changes the value, so the checksum is certain to be wrong.
  if (link.NextFrameChecksumBad()) checksum = static_cast<std::uint8_t>(SentenceChecksum(body) ^ 0x5A);
  std::string frame = FrameSentence(body, checksum);
  if (instrument_.lowerCaseHex) {
    // The frame ends in two checksum digits, CR and LF, so the digits are at size - 4 and size -
    // 3. "*4B" becomes "*4b"; the checksum's value stays the same, as only its spelling changes.
    for (std::size_t i = frame.size() - 4; i < frame.size() - 2; ++i) {
      if (frame[i] >= 'A' && frame[i] <= 'F') frame[i] = static_cast<char>(frame[i] + 32);
    }
  }
  // Inserted last, because the loop above finds the checksum digits by their distance from the
  // end.
  if (tail) frame.insert(frame.size() - 2, instrument_.replyTail, 'Z');
  link.Send(frame, traffic);
}

// The line is logged as a request before it is checked, so broken sentences show up in the log
// too.
void DigiflyProtocol::OnSentence(Link& link, const std::string& line) {
  link.Request(line);
  const std::optional<ReceivedSentence> s = ParseReceived(line);
  if (!s) {
    link.Error("a broken sentence: " + line);
    return;
  }
  if (!s->matches) {
    link.Error("a wrong checksum: " + line);
    return;
  }
  const std::vector<std::string> fields = SplitCommas(s->body);
  const std::string& id = fields[0];
  if (id == "PDGFVID" && fields.size() == 1) {
    link.SendNoiseOnce("$*\r\n");
    const DigiflyInstrument& c = instrument_;
    Reply(link, "PDGFVID," + c.product + "," + c.software + "," + c.serial + "," + c.user);
  } else if (id == "PDGFFLL" && fields.size() == 1) {
    std::string entries;
    for (const DigiflyFlightEntry& e : flights_) entries += EncodeFlightEntry(e);
    // A configured count changes only the number announced; the entries sent are still those in
    // flights_.
    const unsigned count = instrument_.listCount ? *instrument_.listCount : static_cast<unsigned>(flights_.size());
    Reply(link, "PDGFFLL," + std::to_string(count) + "," + Hex(entries), Traffic::kReply, true);
  } else if (id == "PDGFRMM") {
    ReadMemory(link, fields);
  } else if (id == "PDGFWMM") {
    WriteMemory(link, fields);
  } else {
    link.Error("an unknown request: " + line);
  }
}

// Number fills the variables from left to right and the test stops at the first failure, so they
// are used only once all four have passed.
void DigiflyProtocol::ReadMemory(Link& link, const std::vector<std::string>& f) {
  long kind, page, offset, count;
  if (f.size() != 5 || !Number(f[1], 1, 2, kind) || !Number(f[2], 0, 255, page) ||
      !Number(f[3], 0, kDigiflyPage - 1, offset) || !Number(f[4], 1, 100, count)) {
    link.Error("a memory read that is not kind (1 or 2), page, offset and 1 to 100 bytes: " + f[0]);
    return;
  }
  // A read may end exactly at the page's end: with 4096-byte pages, offset 3996 and count 100
  // pass, but 3997 and 100 do not.
  if (offset + count > kDigiflyPage) {
    link.Error("a memory read across the end of page " + std::to_string(page));
    return;
  }
  // Each area spans two pages, so with bases 228 and 230 these are pages 228 to 231. Kind 1 must
  // be used for them and kind 2 for the others; either mismatch is an error.
  const bool waypointPage = page >= kDigiflyCompArea && page < kDigiflyUserArea + 2;
  if ((kind == 1) != waypointPage) {
    link.Error("a memory read of kind " + std::to_string(kind) + " on page " + std::to_string(page));
    return;
  }
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    bytes = memory_.Read(static_cast<int>(page), static_cast<int>(offset), static_cast<int>(count));
  }
  Reply(link, "PDGFRMM," + Hex(bytes), kind == 2 ? Traffic::kTrack : Traffic::kReply, true);
}

void DigiflyProtocol::WriteMemory(Link& link, const std::vector<std::string>& f) {
  long kind, page, offset, count;
  if (f.size() != 6 || !Number(f[1], 1, 1, kind) || !Number(f[2], kDigiflyCompArea, kDigiflyUserArea + 1, page) ||
      !Number(f[3], 0, kDigiflyPage - 1, offset) || !Number(f[4], 1, 200, count)) {
    link.Error("a memory write that is not kind 1, a waypoint page, offset and count");
    return;
  }
  if (offset + count > kDigiflyPage || f[5].size() != static_cast<std::size_t>(count) * 2) {
    link.Error("a memory write whose data is not its count, or crosses a page");
    return;
  }
  if (offset % kDigiflyWaypointRecord != 0 || count % kDigiflyWaypointRecord != 0) {
    link.Error("a memory write that does not hold whole waypoint records");
  }
  std::string bytes;
  for (std::size_t i = 0; i < f[5].size(); i += 2) {
    const int hi = HexValue(f[5][i]), lo = HexValue(f[5][i + 1]);
    if (hi < 0 || lo < 0) {
      link.Error("a memory write with a bad hexadecimal digit");
      return;
    }
    // The first digit is the high half: "4" and "2" give 0x42.
    bytes.push_back(static_cast<char>(hi << 4 | lo));
  }
  std::vector<SimWaypoint> area;
  // The second page of an area maps back to its base, so a write to page 229 yields the waypoints
  // of area 228.
  const int base = page < kDigiflyUserArea ? kDigiflyCompArea : kDigiflyUserArea;
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    const std::vector<int>& refusals = instrument_.refusedWrites;
    // The increment comes first, so the first write is number 1. Refused writes are counted as
    // well; those rejected by a return above are not.
    refused = std::find(refusals.begin(), refusals.end(), ++writes_) != refusals.end();
    if (!refused) {
      memory_.Write(static_cast<int>(page), static_cast<int>(offset), bytes);
      // Taken under the same lock as the write, so the exported list shows the memory just as this
      // write left it.
      area = memory_.Waypoints(base);
    }
  }
  if (refused) {
    link.Send(FrameSentence("PDGFWMM,ERR", std::nullopt));
    return;
  }
  // 0x42 is the XOR of the characters of "PDGFWMM". The acknowledgement leaves before the GPX file
  // is replaced, so a reader of that file may have to wait for it.
  link.Send("$PDGFWMM*42\r\n");
  if (instrument_.receivedPath.empty()) return;
  // A file that cannot be written becomes a reported error, and the conversation goes on.
  try {
    ReplaceFile(instrument_.receivedPath, GpxWaypointsText(area));
  } catch (const SimError& e) {
    link.Error(std::string("--received: ") + e.what());
  }
}

}  // namespace kx::sim
