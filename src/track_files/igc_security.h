#pragma once
// The IGC security record Kestrix writes as its G line: a CRC-32 over the
// records that matter, folded with a private pad byte and bit permutation.
// It shows that a file is unchanged since Kestrix wrote it; it is not a
// signature (see docs/igc-security.md).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx {

class Ui;
struct Settings;

// CRC-32 of IEEE 802.3 in its reflected table form, without the final
// inversion: the register is carried from line to line.
inline constexpr std::uint32_t kIgcDigestStart = 0xFFFFFFFFu;
std::uint32_t IgcDigestByte(std::uint32_t reg, unsigned char byte);
std::uint32_t IgcDigestUpdate(std::uint32_t reg, std::string_view bytes);

// The private part of the record. Writer and verifier must hold the same
// values; a file signed under other values does not verify. Never shown,
// logged or written anywhere.
struct IgcSecurityKey {
  std::uint8_t padByte = 0;
  // Output bit j of output byte i is input bit permutation[i * 8 + j]
  // (byte k >> 3, bit k & 7); each of 0..63 appears once.
  std::array<std::uint8_t, 64> permutation{};
};

const IgcSecurityKey& BuiltInIgcSecurityKey();

// The values of a "[keys]" settings group: IgcPadByte (0..255) and
// IgcBitPermutation (64 comma-separated numbers holding each of 0..63 once).
std::optional<std::uint8_t> ParseIgcPadByte(std::string_view text);
std::optional<std::array<std::uint8_t, 64>> ParseIgcBitPermutation(std::string_view text);

// The key an organisation configured, value by value; a value that is
// present but invalid is refused with a warning (which never quotes it) and
// the built-in one is used in its place.
IgcSecurityKey IgcSecurityKeyFromSettings(const Settings& settings, Ui& ui);

// The 16 upper-case hex digits after the 'G', from the digest register left
// after the last digested line.
std::array<char, 16> MakeIgcSecurityRecord(std::uint32_t reg, const IgcSecurityKey& key);

enum class IgcSecurityCheck { Passed, Failed, NoRecord };

// Walks the records of a whole file as the writer digested them: A, B, I,
// HF and LX lines count; other H and L lines are skipped, so header edits
// keep the record valid.
IgcSecurityCheck VerifyIgcSecurity(std::string_view text, const IgcSecurityKey& key);

}  // namespace kx
