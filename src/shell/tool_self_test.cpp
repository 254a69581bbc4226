/*
 * Packs a byte string into LZW codes, unpacks it and compares the two. LzwCompress and LzwExpand
 * share no table: each builds its own from the codes alone, so both must add entries and reset at
 * matching steps. RunSelfTest joins them over a file and words the outcome.
 */
#include "shell/tool_self_test.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace kx {

namespace {

constexpr int kCodeBits = 12;
constexpr int kReset = 256;
constexpr int kFirstFree = 257;
constexpr int kTableSize = 1 << kCodeBits;

// Codes enter above the bits still waiting, and whole bytes leave from the bottom. At most 4 bits
// wait between calls, so 16 of the 32 are ever in use. Codes 97 and 257 become the bytes 61 10 10
// in hex.
class BitWriter {
 public:
  void Put(int code) {
    acc_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += kCodeBits;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // Pads a last half byte with zero bits and moves the buffer out, so the writer is finished after
  // this call.
  std::vector<std::uint8_t> Finish() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace

std::vector<std::uint8_t> LzwCompress(std::string_view data) {
  BitWriter w;
  std::map<std::pair<int, std::uint8_t>, int> table;
  int next = kFirstFree;
  int prefix = -1;
  for (const char ch : data) {
    // Unsigned, because a byte above 127 could otherwise turn negative and be taken for the empty
    // prefix, -1.
    const auto c = static_cast<std::uint8_t>(ch);
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    if (const auto it = table.find({prefix, c}); it != table.end()) {
      prefix = it->second;
      continue;
    }
    w.Put(prefix);
    if (next < kTableSize) {
      table[{prefix, c}] = next++;
    } else {
      // The prefix has already been sent, so only the new pair is dropped; c then starts the first
      // string of the empty table.
      w.Put(kReset);
      table.clear();
      next = kFirstFree;
    }
    prefix = c;
  }
  if (prefix >= 0) w.Put(prefix);
  return w.Finish();
}

bool LzwExpand(const std::vector<std::uint8_t>& packed, std::string* out) {
  out->clear();
  std::vector<std::string> table;
  auto reset = [&table] {
    // Slot 256 is a placeholder that keeps the first added string at 257; the lookup below
    // excludes it.
    table.assign(kFirstFree, std::string());
    for (int i = 0; i < 256; ++i) table[i] = std::string(1, static_cast<char>(i));
  };
  reset();
  std::uint32_t acc = 0;
  int bits = 0;
  std::string previous;
  bool havePrevious = false;
  for (const std::uint8_t byte : packed) {
    acc |= static_cast<std::uint32_t>(byte) << bits;
    bits += 8;
    // Fewer than 12 bits wait before each byte, so one byte completes at most one code. Padding
    // bits at the end never fill a code and are ignored.
    if (bits < kCodeBits) continue;
    const int code = static_cast<int>(acc & (kTableSize - 1));
    acc >>= kCodeBits;
    bits -= kCodeBits;
    if (code == kReset) {
      reset();
      havePrevious = false;
      continue;
    }
    std::string entry;
    if (code < static_cast<int>(table.size()) && (code < 256 || code >= kFirstFree)) {
      entry = table[code];
    } else if (code == static_cast<int>(table.size()) && havePrevious) {
      // The table here lags one entry behind the compressor's. "aaa" is sent as 97, 257, and 257
      // arrives before it is stored: "a" plus its own first byte gives "aa".
      entry = previous + previous.front();  // the code being defined by this very step
    } else {
      return false;
    }
    // The compressor stops adding at a full table and sends the reset
    // instead; the expander mirrors that.
    if (havePrevious && static_cast<int>(table.size()) < kTableSize) table.push_back(previous + entry.front());
    *out += entry;
    // Moving comes last, since the table entry and the output still need the string.
    previous = std::move(entry);
    havePrevious = true;
  }
  return true;
}

std::string SelfTestFilePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset.
  if (data && *data) return std::string(data) + "/kestrix/selftest.dat";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/kestrix/selftest.dat";
}

int RunSelfTest(Ui& ui, const std::string& path, std::string* summary) {
  std::ifstream in(path, std::ios::binary);
  std::string data;
  if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) {
    ui.ShowInfo("File read error", "LZW compression");
    // An empty summary tells this -1 from that of a failed comparison.
    summary->clear();
    return -1;
  }
  const std::vector<std::uint8_t> packed = LzwCompress(data);
  std::string expanded;
  // An empty file passes, as no codes expand to no bytes.
  const bool ok = LzwExpand(packed, &expanded) && expanded == data;
  *summary = "LZW compression: " + std::to_string(data.size()) + " bytes to " + std::to_string(packed.size()) +
             (ok ? " bytes, expanded unchanged" : " bytes, expanded text differs");
  return ok ? 0 : -1;
}

}  // namespace kx
