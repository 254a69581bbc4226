#include "devices/common/nmea_split.h"

namespace kx {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int SplitNmeaSentence(std::string_view line, std::vector<std::string_view>& fields,
                      int maxFields) {
  fields.clear();
  if (line.empty() || line[0] != '$') return kNmeaNoDollar;
  const std::size_t star = line.find('*');
  if (star == std::string_view::npos) return kNmeaNoStar;
  // A missing digit is as bad as a wrong one.
  const int high = star + 1 < line.size() ? HexDigitValue(line[star + 1]) : -1;
  const int low = star + 2 < line.size() ? HexDigitValue(line[star + 2]) : -1;
  if (high < 0 || low < 0) return kNmeaBadChecksumDigit;
  if (line.size() > star + 3) return kNmeaTrailingCharacters;
  unsigned x = 0;
  for (std::size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(line[i]);
  if (x != static_cast<unsigned>(high * 16 + low)) return kNmeaChecksumMismatch;

  const std::string_view body = line.substr(0, star);
  std::size_t begin = 0;
  while (static_cast<int>(fields.size()) < maxFields) {
    const std::size_t comma = body.find(',', begin);
    if (comma == std::string_view::npos) {
      fields.push_back(body.substr(begin));
      break;
    }
    fields.push_back(body.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return static_cast<int>(fields.size());
}

}  // namespace kx
