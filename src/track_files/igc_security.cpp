/*
 * Produces and checks the 16 hex digits that tie an IGC file's G line to its text. A digest
 * register starts at kIgcDigestStart and is carried through the counted lines;
 * MakeIgcSecurityRecord then mixes its final value with the key. VerifyIgcSecurity repeats this
 * over a finished file and compares the digits, so its choice of lines must agree with
 * WriteIgcText or unchanged files will fail. The key starts as the built-in one, and valid
 * settings replace its parts independently.
 */
#include "track_files/igc_security.h"

#include <charconv>

#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

// Entry n is the result of eight single-bit steps on n, low bit first, so digesting a byte takes
// one lookup. For n = 128, seven shifts leave 1 and the eighth step gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Chosen once at random for this program. An organisation that wants files
// only its own installations accept sets its own values in the settings.
constexpr IgcSecurityKey kBuiltInKey{
    145,
    {57, 40, 46, 17, 27, 54, 28, 34, 60, 33, 61, 31, 38, 35, 42, 1,  9,  47, 41, 32, 51, 4,
     30, 11, 29, 45, 50, 19, 0,  62, 56, 36, 10, 49, 3,  53, 14, 12, 43, 58, 26, 15, 8,  20,
     2,  24, 63, 18, 13, 55, 22, 25, 48, 37, 23, 6,  16, 44, 21, 7,  5,  52, 59, 39}};

// Marks one bit per value. With 64 entries, a full mask is possible only when no value repeats.
// The range test must come before the shift, because shifting a 64-bit value by 64 or more is
// undefined.
constexpr bool IsPermutation(const std::array<std::uint8_t, 64>& p) {
  std::uint64_t seen = 0;
  for (auto v : p) {
    if (v > 63) return false;
    seen |= std::uint64_t{1} << v;
  }
  return seen == ~std::uint64_t{0};
}
// A mistyped built-in table stops the build here.
static_assert(IsPermutation(kBuiltInKey.permutation));

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole field of decimal digits, nothing else.
std::optional<unsigned> ReadUnsigned(std::string_view s) {
  s = Trim(s);
  // Nine digits are at most 999999999, which fits a 32-bit unsigned, so the conversion cannot
  // overflow.
  if (s.empty() || s.size() > 9) return std::nullopt;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses text such as 12x, where from_chars succeeds on the leading digits. A plus
  // or minus sign fails as well.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr char kKeysCaption[] = "IGC security key";

}  // namespace

std::uint32_t IgcDigestByte(std::uint32_t reg, unsigned char byte) {
  return (reg >> 8) ^ kCrcTable[(reg ^ byte) & 0xFFu];
}

// Feeding text in pieces gives the same register as feeding it at once. The writer relies on this
// for its two separate ranges, and the verifier for going line by line.
std::uint32_t IgcDigestUpdate(std::uint32_t reg, std::string_view bytes) {
  for (const char c : bytes) reg = (reg >> 8) ^ kCrcTable[(reg ^ static_cast<unsigned char>(c)) & 0xFFu];
  return reg;
}

const IgcSecurityKey& BuiltInIgcSecurityKey() { return kBuiltInKey; }

std::optional<std::uint8_t> ParseIgcPadByte(std::string_view text) {
  const auto v = ReadUnsigned(text);
  if (!v || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<std::array<std::uint8_t, 64>> ParseIgcBitPermutation(std::string_view text) {
  std::array<std::uint8_t, 64> p{};
  std::size_t n = 0;
  for (;;) {
    const auto comma = text.find(',');
    const auto v = ReadUnsigned(text.substr(0, comma));
    // The count test stops a 65th number before it is written past the array. A trailing comma
    // leaves an empty last field, which ReadUnsigned refuses.
    if (!v || *v > 63 || n == p.size()) return std::nullopt;
    p[n++] = static_cast<std::uint8_t>(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != p.size() || !IsPermutation(p)) return std::nullopt;
  return p;
}

IgcSecurityKey IgcSecurityKeyFromSettings(const Settings& settings, Ui& ui) {
  IgcSecurityKey key = kBuiltInKey;
  // An absent setting keeps the built-in value silently; the warning is for one that is present
  // but unreadable.
  if (const std::string* pad = settings.Extra("keys", "IgcPadByte")) {
    if (const auto v = ParseIgcPadByte(*pad)) {
      key.padByte = *v;
    } else {
      ui.ShowWarning("Invalid IgcPadByte in the [keys] settings, the built-in value is used", kKeysCaption);
    }
  }
  if (const std::string* perm = settings.Extra("keys", "IgcBitPermutation")) {
    if (const auto v = ParseIgcBitPermutation(*perm)) {
      key.permutation = *v;
    } else {
      ui.ShowWarning("Invalid IgcBitPermutation in the [keys] settings, the built-in value is used",
                     kKeysCaption);
    }
  }
  return key;
}

std::array<char, 16> MakeIgcSecurityRecord(std::uint32_t reg, const IgcSecurityKey& key) {
  // The pad byte closes the digest as r1. A second digest, s, starts afresh over the four bytes of
  // r1, high byte first, followed by four pad bytes. Together they supply the 64 bits to be
  // permuted.
  const std::uint32_t r1 = IgcDigestByte(reg, key.padByte);
  std::uint32_t s = kIgcDigestStart;
  for (int shift = 24; shift >= 0; shift -= 8) s = IgcDigestByte(s, static_cast<unsigned char>(r1 >> shift));
  for (int i = 0; i < 4; ++i) s = IgcDigestByte(s, key.padByte);

  std::uint8_t in[8];
  for (int i = 0; i < 4; ++i) {
    in[i] = static_cast<std::uint8_t>(r1 >> (8 * i));
    in[4 + i] = static_cast<std::uint8_t>(s >> (8 * i));
  }
  std::uint8_t out[8] = {};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      // An entry of 10 selects bit 2 of in[1]. The mask keeps the index inside in[] even for a key
      // that was never checked.
      const unsigned k = key.permutation[static_cast<std::size_t>(i * 8 + j)] & 63u;
      if ((in[k >> 3] >> (k & 7u)) & 1u) out[i] = static_cast<std::uint8_t>(out[i] | (1u << j));
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 16> hex{};
  for (int i = 0; i < 8; ++i) {
    // Bytes come out last first and high half first, so the first digit is built from permutation
    // entries 60 to 63.
    const std::uint8_t b = out[7 - i];
    hex[static_cast<std::size_t>(2 * i)] = kHex[b >> 4];
    hex[static_cast<std::size_t>(2 * i + 1)] = kHex[b & 15];
  }
  return hex;
}

IgcSecurityCheck VerifyIgcSecurity(std::string_view text, const IgcSecurityKey& key) {
  std::uint32_t reg = kIgcDigestStart;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    if (i >= n) return IgcSecurityCheck::NoRecord;
    const char c = text[i];
    const char second = i + 1 < n ? text[i + 1] : '\0';
    bool digest = false;
    switch (c) {
      case 'A':
      case 'B':
      case 'I':
        digest = true;
        break;
      case 'H':
        digest = second == 'F';
        break;
      case 'L':
        digest = second == 'X';
        break;
      case 'G': {
        // i is below n here, so the subtraction cannot wrap.
        if (n - i - 1 < 16) return IgcSecurityCheck::Failed;
        const auto expected = MakeIgcSecurityRecord(reg, key);
        if (text.substr(i + 1, 16) != std::string_view(expected.data(), expected.size()))
          return IgcSecurityCheck::Failed;
        // Past the 16 digits only line breaks may follow, so text appended after the G line fails
        // the check.
        for (std::size_t k = i + 17; k < n; ++k)
          if (text[k] != '\r' && text[k] != '\n') return IgcSecurityCheck::Failed;
        return IgcSecurityCheck::Passed;
      }
      default:
        return IgcSecurityCheck::Failed;
    }
    const std::size_t lf = text.find('\n', i);
    if (digest) {
      // A digested line cut off by the end of the file is a changed file.
      if (lf == std::string_view::npos) return IgcSecurityCheck::Failed;
      // The line end is digested too, so converting CR LF to LF changes the result.
      reg = IgcDigestUpdate(reg, text.substr(i, lf + 1 - i));
      i = lf + 1;
    } else {
      if (lf == std::string_view::npos) return IgcSecurityCheck::NoRecord;
      i = lf + 1;
      while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
    }
  }
}

}  // namespace kx
