#pragma once
// The digest that proves a logbook track was not edited: SHA-1 in which each
// message byte enters its 32-bit word as a signed value. Padding and length
// bytes stay unsigned, so for ASCII text the result is plain SHA-1; the
// logbook service that checks our files computes it the same way.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

struct Settings;

class KmlDigest {
 public:
  KmlDigest();
  void Update(std::string_view bytes);
  // The five digest words as 40 upper-case hex digits. Ends the digest.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block, std::size_t messageBytes);

  std::array<std::uint32_t, 5> h_;
  unsigned char buffer_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

std::string KmlHashHex(std::string_view bytes);

// The salt digested before everything else: the built-in one, or the [keys]
// KmlHashSalt entry of the settings file when it is present and not empty.
// It is a secret shared with the logbook service: never print or log it.
std::string KmlHashSalt(const Settings& settings);
// The built-in salt alone, for callers without settings.
std::string DefaultKmlHashSalt();

}  // namespace kx
