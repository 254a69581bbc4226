#pragma once
// The MapSource byte encoders the track and the waypoint tests build their
// files with. They are the tests' own, so a wrong byte order in the code's
// cannot hide on both sides.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kx::testing {

inline std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
  return s;
}

inline std::string F64(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>(bits >> (8 * k));
  return s;
}

inline std::string Z(const std::string& text) { return text + '\0'; }

inline std::string Record(char type, const std::string& body) {
  return U32(static_cast<std::uint32_t>(body.size())) + type + body;
}

// The head, the 'D' record of the version, an 'A' record naming the program
// ("any program": 12 bytes of body, which the offsets in the tests count),
// the records and the closing 'V' record.
inline std::string FileOf(char version, const std::vector<std::string>& records) {
  std::string f = Z("MsRcd") + Record('D', Z(std::string(1, version))) + Record('A', Z("any program"));
  for (const auto& r : records) f += r;
  return f + Record('V', std::string("\0\1", 2));
}

}  // namespace kx::testing
