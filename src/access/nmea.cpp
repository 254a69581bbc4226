/*
 * Builds and checks sentences closed by an XOR checksum. Both directions use NmeaChecksum, so a
 * built sentence passes the check once its CR LF is removed, provided it starts with "$" and its
 * body holds no "*".
 */
#include "access/nmea.h"

#include "core/ascii_text.h"

namespace kx {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

std::uint8_t NmeaChecksum(std::string_view body) {
  std::uint8_t x = 0;
  for (char c : body) x ^= static_cast<std::uint8_t>(c);
  return x;
}

std::string MakeNmeaSentence(std::string_view text) {
  const std::size_t dollar = text.find('$');
  const std::string_view body = dollar == std::string_view::npos ? text : text.substr(dollar + 1);
  const std::uint8_t x = NmeaChecksum(body);
  std::string sentence(text);
  sentence.push_back('*');
  // High digit first, zero included: the body "AB" gives 0x41 ^ 0x42 = 0x03, written as "03".
  sentence.push_back(kHexDigits[x >> 4]);
  sentence.push_back(kHexDigits[x & 0x0F]);
  sentence.append("\r\n");
  return sentence;
}

int CheckNmeaChecksum(std::string_view sentence) {
  if (sentence.empty() || sentence.front() != '$') return kNmeaNoDollar;
  const std::size_t star = sentence.find('*');
  if (star == std::string_view::npos) return kNmeaNoStar;
  // A missing digit is as bad as a wrong one.
  const std::string_view digits = sentence.substr(star + 1);
  const int high = digits.size() > 0 ? HexDigitValue(digits[0]) : -1;
  const int low = digits.size() > 1 ? HexDigitValue(digits[1]) : -1;
  if (high < 0 || low < 0) return kNmeaBadChecksumDigit;
  if (digits.size() > 2) return kNmeaTrailingCharacters;
  // The star is at position 1 or later, since "$" holds position 0, so star - 1 cannot wrap.
  if (NmeaChecksum(sentence.substr(1, star - 1)) != (high << 4 | low)) return kNmeaChecksumMismatch;
  return 0;
}

}  // namespace kx
