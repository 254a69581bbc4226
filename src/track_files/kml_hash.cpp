/*
 * Computes a 40-digit hexadecimal hash and supplies the salt text that settings may override.
 * KmlDigest follows SHA-1 except that message bytes count as signed, so its results equal standard
 * SHA-1 when no message byte is 0x80 or above. Update collects 64-byte blocks, and HexDigest pads
 * and finishes; it alters the state, so call it once, after the last Update. KmlHashHex adds no
 * salt itself.
 */
#include "track_files/kml_hash.h"

#include <cstdio>
#include <cstring>

#include "ui/settings.h"

namespace kx {

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined.
std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Kept scrambled so the text does not stand in the program's data as it is:
// each character is stored minus its position.
constexpr unsigned char kScrambledSalt[17] = {0x71, 0x36, 0x44, 0x77, 0x1d, 0x46, 0x72, 0x2c, 0x1b,
                                              0x43, 0x63, 0x2e, 0x34, 0x47, 0x64, 0x23, 0x40};

}  // namespace

KmlDigest::KmlDigest() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void KmlDigest::Block(const unsigned char* block, std::size_t messageBytes) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = static_cast<std::size_t>(t * 4 + k);
      const unsigned char b = block[at];
      // Message bytes count as signed; a byte of 0x80 or more borrows from
      // the bytes before it in the same word.
      const std::uint32_t add =
          at < messageBytes ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b)))
                            : static_cast<std::uint32_t>(b);
      // For bytes 01 and 80 this gives 256 - 128 = 0x0080, where unsigned bytes would give 0x0180.
      // Replacing the addition with an OR would lose the borrow.
      word = word * 256u + add;
    }
    w[t] = word;
  }
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void KmlDigest::Update(std::string_view bytes) {
  total_ += bytes.size();
  for (char ch : bytes) {
    buffer_[used_++] = static_cast<unsigned char>(ch);
    // A full buffer is processed at once, so used_ is below 64 between calls and HexDigest has
    // room for its 0x80 byte.
    if (used_ == 64) {
      Block(buffer_, 64);
      used_ = 0;
    }
  }
}

std::string KmlDigest::HexDigest() {
  const std::uint64_t bits = total_ * 8;
  std::size_t message = used_;
  buffer_[used_++] = 0x80;
  // The length needs the last eight bytes. A remainder of 55 bytes still fits; 56 brings used_ to
  // 57 and forces an extra block.
  if (used_ > 56) {
    std::memset(buffer_ + used_, 0, 64 - used_);
    Block(buffer_, message);
    used_ = 0;
    // The second block holds padding alone, so no byte in it may count as signed. A 16-byte
    // message shows why: its length of 128 bits ends in a byte of 0x80.
    message = 0;
  }
  std::memset(buffer_ + used_, 0, 56 - used_);
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Block(buffer_, message);
  used_ = 0;
  char out[41];
  std::snprintf(out, sizeof out, "%08X%08X%08X%08X%08X", h_[0], h_[1], h_[2], h_[3], h_[4]);
  return std::string(out, 40);
}

std::string KmlHashHex(std::string_view bytes) {
  KmlDigest d;
  d.Update(bytes);
  return d.HexDigest();
}

std::string DefaultKmlHashSalt() {
  std::string salt(sizeof kScrambledSalt, '\0');
  for (std::size_t i = 0; i < sizeof kScrambledSalt; ++i) {
    // Adds the position back, so a changed table must store each character minus its index.
    salt[i] = static_cast<char>(kScrambledSalt[i] + i);
  }
  return salt;
}

std::string KmlHashSalt(const Settings& settings) {
  // A setting that is present but empty counts as unset.
  if (const std::string* v = settings.Extra("keys", "KmlHashSalt"); v != nullptr && !v->empty()) return *v;
  return DefaultKmlHashSalt();
}

}  // namespace kx
