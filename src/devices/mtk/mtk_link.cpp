/*
 * Carries commands to the logger and its replies back, with a second thread doing the reading. The
 * thread builds lines from the bytes, compares each with the awaited reply and, on a match, copies
 * the result into the shared MtkJobData and sets the event. MtkSend arms the expected reply and
 * writes, MtkAwait waits for the event, and MtkConverse joins both with repeats. The mutex guards
 * the expected reply and its result, while stop and readFailed are atomic. The reader has to be
 * started before the first command and joined before the job's data goes.
 */
#include "devices/mtk/mtk_link.h"

#include <cstdio>
#include <system_error>

#include "access/serial_port.h"
#include "core/ascii_text.h"

namespace kx {

namespace {

constexpr std::size_t kReadMax = 2000;
constexpr std::size_t kFieldsMax = 20;
constexpr std::chrono::milliseconds kReaderSlice{kSerialReadTimeoutMs};

void Trace(AccessJob& job, std::string_view text) {
  if (job.trace) job.trace->TraceText(text);
}

// Yields at least one field, even for an empty body, so f[0] can be read unchecked. The twentieth
// field keeps the rest of the line, commas included.
std::vector<std::string_view> SplitFields(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (out.size() + 1 < kFieldsMax) {
    const std::size_t comma = body.find(',', from);
    if (comma == std::string_view::npos) break;
    out.push_back(body.substr(from, comma - from));
    from = comma + 1;
  }
  out.push_back(body.substr(from));
  return out;
}

// True for an empty text as well; where digits are required, the caller checks for emptiness
// itself.
bool AllHex(std::string_view s) {
  for (char c : s) {
    if (HexDigitValue(c) < 0) return false;
  }
  return true;
}

// Needs digits already checked by AllHex, and at most eight of them, or the upper ones are shifted
// out.
std::uint32_t HexValue(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) v = v << 4 | static_cast<std::uint32_t>(HexDigitValue(c));
  return v;
}

void ReaderLoop(AccessJob& job, MtkJobData& data) {
  MtkLineAssembler lines;
  std::vector<std::uint8_t> buffer(kReadMax);
  std::vector<std::string> values;
  // Matching fills these private copies; the shared ones change only after a full match.
  std::array<std::uint8_t, kMtkChunk> chunk{};
  // Both conditions are looked at only between reads, so a stop takes effect once the current read
  // returns.
  while (!data.stop.load() && !JobAborted(job)) {
    const long n = job.port ? job.port->ReadAvailable(buffer.data(), buffer.size(), kReaderSlice) : -1;
    if (n < 0) {
      // Set before the final event, so that a routine woken by it finds the read error.
      data.readFailed.store(true);
      break;
    }
    for (long i = 0; i < n; ++i) {
      if (!lines.Push(buffer[static_cast<std::size_t>(i)])) continue;
      Trace(job, lines.Line());
      Trace(job, "\r\n");
      std::lock_guard lock(data.mutex);
      if (data.expect.kind == MtkExpect::kNone) continue;
      bool badChecksum = false;
      if (MatchMtkReply(lines.Line(), data.expect, values, chunk, badChecksum)) {
        data.values = values;
        data.chunk = chunk;
        data.matched = true;
        // Disarmed at once: a repeated reply can't overwrite the result while the routine uses it.
        data.expect = MtkExpect{};
        data.event.Set();
      } else if (badChecksum) {
        // The expectation stays armed, so a good line may still arrive before the timeout.
        Trace(job, "Bad checksum\r\n");
      }
    }
  }
  // Wakes a routine that is still waiting when the reader ends; otherwise it would sit out its
  // whole timeout.
  data.event.Set();
}

}  // namespace

bool MtkLineAssembler::Push(std::uint8_t byte) {
  switch (state_) {
    case kToLf:
      if (byte == '\n') state_ = kToDollar;
      return false;
    case kToDollar:
      if (byte == '$') {
        line_.clear();
        state_ = kInLine;
      }
      return false;
    case kInLine:
    case kTooLong:
      if (byte == 0 || byte == '\r' || byte == '\n') {
        const bool complete = state_ == kInLine;
        // After a LF the next "$" may start a line at once; after CR or NUL everything up to the
        // LF is skipped first.
        state_ = byte == '\n' ? kToDollar : kToLf;
        return complete;
      }
      if (state_ == kTooLong) return false;
      // A line of exactly 3000 characters is kept; one more drops it, and its end is then not
      // reported.
      if (line_.size() >= kLineMax) {
        line_.clear();
        state_ = kTooLong;
        return false;
      }
      line_.push_back(static_cast<char>(byte));
      return false;
  }
  return false;
}

bool MatchMtkReply(std::string_view line, const MtkExpect& expect, std::vector<std::string>& values,
                   std::array<std::uint8_t, kMtkChunk>& chunk, bool& badChecksum) {
  badChecksum = false;
  std::string_view body = line;
  const std::size_t star = line.find('*');
  if (star != std::string_view::npos) {
    const std::string_view sum = line.substr(star + 1);
    if (sum.size() != 2) return false;
    body = line.substr(0, star);
    if (AllHex(sum)) {
      std::uint8_t x = 0;
      // XOR of the characters between "$" and "*": "PMTK605" gives 0x31, hence "*31" in that
      // command.
      for (char c : body) x ^= static_cast<std::uint8_t>(c);
      if (x != HexValue(sum)) {
        badChecksum = true;
        return false;
      }
    }
  }
  const std::vector<std::string_view> f = SplitFields(body);
  if (f[0] != expect.address) return false;
  if (expect.kind == MtkExpect::kChunk) {
    if (f.size() < 4 || f[1] != "8") return false;
    // Compared as a number, so leading zeros don't matter. A reply for another chunk is passed
    // over.
    if (f[2].empty() || f[2].size() > 8 || !AllHex(f[2]) || HexValue(f[2]) != expect.chunkAddress) return false;
    const std::string_view hex = f[3];
    if (hex.size() > 2 * kMtkChunk || hex.size() % 2 != 0 || !AllHex(hex)) return false;
    chunk.fill(0xFF);
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
      chunk[i] = static_cast<std::uint8_t>(HexValue(hex.substr(2 * i, 2)));
    }
    values.clear();
    return true;
  }
  const std::size_t listed = expect.fields.size();
  // The address, the listed fields and the further ones: with "3", "7" and one more, at least four
  // fields.
  if (f.size() < 1 + listed + expect.more) return false;
  for (std::size_t i = 0; i < listed; ++i) {
    if (f[1 + i] != expect.fields[i]) return false;
  }
  // A refusal is not reported as such; it simply doesn't match, and the wait runs on to its
  // timeout.
  if (expect.address == "PMTK001" && f.back() != "3") return false;
  // The fields are views into the line, so they are copied into strings that outlast it.
  values.assign(f.begin() + static_cast<std::ptrdiff_t>(1 + listed), f.end());
  return true;
}

// Destroying a std::thread that is still joinable ends the program, and the thread uses the
// members about to go.
MtkJobData::~MtkJobData() { StopMtkReader(*this); }

// An earlier reader must have been joined. The stop flag is cleared before the thread starts, or
// its loop could end at once.
bool StartMtkReader(AccessJob& job, MtkJobData& data) {
  data.stop.store(false);
  data.readFailed.store(false);
  try {
    data.reader = std::thread([&job, &data] { ReaderLoop(job, data); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// May be called repeatedly or with no reader started, but not from the reader itself, which can't
// join itself.
void StopMtkReader(MtkJobData& data) {
  data.stop.store(true);
  if (data.reader.joinable()) data.reader.join();
}

bool MtkSend(AccessJob& job, MtkJobData& data, std::string_view command, std::string_view traceLine,
             const MtkExpect& expect) {
  {
    // Armed before the write, since the reply can arrive before Write returns. The reset drops a
    // signal left from an earlier exchange.
    std::lock_guard lock(data.mutex);
    data.expect = expect;
    data.matched = false;
    data.values.clear();
    data.event.Reset();
  }
  Trace(job, traceLine);
  if (!job.port || !job.port->IsOpen()) return false;
  if (job.port->Write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()) != 0) {
    job.port->ClearError();
    return false;
  }
  return true;
}

MtkWait MtkAwait(AccessJob& job, MtkJobData& data, std::uint64_t waitMs) {
  const int r = WaitForJobEvent(job, data.event, waitMs);
  // Looked at before the wait's result: if the reader failed between two steps, MtkSend has reset
  // its signal and the wait merely times out.
  if (data.readFailed.load()) return MtkWait::kReadError;
  if (JobAborted(job) || r < 0) return MtkWait::kAborted;
  if (r == 0) return MtkWait::kTimeout;
  std::lock_guard lock(data.mutex);
  // A signal without a match comes from a reader that has ended.
  return data.matched ? MtkWait::kReply : MtkWait::kFailed;
}

// Only a timeout leads to another sending; a write error, read error, abort or failed wait returns
// at once.
int MtkConverse(AccessJob& job, MtkJobData& data, std::string_view command, std::string_view traceLine,
                const MtkExpect& expect, std::uint64_t waitMs, int sends, const MtkStepCodes& codes) {
  for (int i = 0; i < sends; ++i) {
    if (!MtkSend(job, data, command, traceLine, expect)) return codes.writeError;
    switch (MtkAwait(job, data, waitMs)) {
      case MtkWait::kReply:
        return 0;
      case MtkWait::kAborted:
        return 1;
      case MtkWait::kReadError:
        return codes.readError;
      case MtkWait::kFailed:
        return codes.waitFailed;
      case MtkWait::kTimeout:
        break;
    }
  }
  {
    // Disarms the reader, so that a reply arriving after the last timeout is ignored.
    std::lock_guard lock(data.mutex);
    data.expect = MtkExpect{};
  }
  return codes.noReply;
}

std::string MtkChunkCommand(std::uint32_t address) {
  char body[40];
  // Address 0 gives "PMTK182,7,00000000,00000100", whose checksum is 23.
  std::snprintf(body, sizeof body, "PMTK182,7,%08X,%08X", address, static_cast<unsigned>(kMtkChunk));
  std::uint8_t x = 0;
  for (const char* c = body; *c; ++c) x ^= static_cast<std::uint8_t>(*c);
  char out[56];
  std::snprintf(out, sizeof out, "$%s*%02X\r\n", body, x);
  return out;
}

}  // namespace kx
