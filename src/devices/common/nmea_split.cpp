/*
 * Checks a sentence's checksum, then cuts the part before "*" at its commas into views that last
 * only as long as the caller's text.
 */
#include "devices/common/nmea_split.h"

namespace kx {

int SplitNmeaSentence(std::string_view line, std::vector<std::string_view>& fields,
                      int maxFields) {
  fields.clear();
  if (const int check = CheckNmeaChecksum(line); check != 0) return check;

  const std::string_view body = line.substr(0, line.find('*'));
  std::size_t begin = 0;
  while (static_cast<int>(fields.size()) < maxFields) {
    const std::size_t comma = body.find(',', begin);
    if (comma == std::string_view::npos) {
      fields.push_back(body.substr(begin));
      break;
    }
    // Adjacent commas give an empty field, so later fields keep their numbers.
    fields.push_back(body.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return static_cast<int>(fields.size());
}

}  // namespace kx
