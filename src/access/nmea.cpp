#include "access/nmea.h"

namespace kx {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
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
  sentence.push_back(kHexDigits[x >> 4]);
  sentence.push_back(kHexDigits[x & 0x0F]);
  sentence.append("\r\n");
  return sentence;
}

int CheckNmeaChecksum(std::string_view sentence) {
  if (sentence.empty() || sentence.front() != '$') return -1;
  const std::size_t star = sentence.find('*');
  if (star == std::string_view::npos) return -5;
  const std::string_view digits = sentence.substr(star + 1);
  const int high = digits.size() > 0 ? HexValue(digits[0]) : -1;
  const int low = digits.size() > 1 ? HexValue(digits[1]) : -1;
  if (high < 0 || low < 0) return -2;
  if (digits.size() > 2) return -3;
  if (NmeaChecksum(sentence.substr(1, star - 1)) != (high << 4 | low)) return -4;
  return 0;
}

}  // namespace kx
