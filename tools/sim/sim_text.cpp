/*
 * Frames and unframes "$...*hh" sentences and formats angles and XML text. FrameSentence and
 * ParseReceived share one checksum routine, so a framed sentence, once its CR LF is removed,
 * parses back with matches true unless a wrong sum was forced.
 */
#include "sim/sim_text.h"

#include <cmath>
#include <cstdio>

namespace kx::sim {

std::uint8_t SentenceChecksum(std::string_view body) {
  std::uint8_t x = 0;
  for (char c : body) x = static_cast<std::uint8_t>(x ^ static_cast<std::uint8_t>(c));
  return x;
}

// The mask keeps it to two digits: 0x1A5 gives "A5".
std::string Hex2(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
  return buf;
}

std::string FrameSentence(std::string_view body, std::optional<std::uint8_t> checksum) {
  std::string s;
  s.reserve(body.size() + 6);
  s += '$';
  s += body;
  s += '*';
  s += Hex2(checksum ? *checksum : SentenceChecksum(body));
  s += "\r\n";
  return s;
}

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::optional<ReceivedSentence> ParseReceived(std::string_view line) {
  if (line.size() < 4 || line.front() != '$') return std::nullopt;
  // The last "*" counts, so the body may contain one.
  const std::size_t star = line.rfind('*');
  if (star == std::string_view::npos || star + 3 != line.size()) return std::nullopt;
  const int hi = Hex(line[star + 1]);
  const int lo = Hex(line[star + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  ReceivedSentence r;
  r.body = std::string(line.substr(1, star - 1));
  r.carried = static_cast<std::uint8_t>(hi * 16 + lo);
  // A wrong sum still yields a result, which lets the caller tell it from a broken frame.
  r.matches = r.carried == SentenceChecksum(r.body);
  return r;
}

std::string FormatMinutes(double degrees, int degreeDigits) {
  // Rounds before splitting, so the carry reaches the degrees: 7.99999999 becomes 480000 and
  // prints "0800.000" with two degree digits. The sign is dropped.
  const auto v = static_cast<unsigned long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5));
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*lu%02lu.%03lu", degreeDigits, v / 60000, v / 1000 % 60, v % 1000);
  return buf;
}

// Apostrophes pass unchanged, so an attribute value needs double quotes around it.
std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace kx::sim
