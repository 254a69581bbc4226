/*
 * Turns the class, altitude and height texts of airspaces into numbers. The three functions are
 * independent and keep no state. None reports an error: text that fits no known form gives
 * kCtrClassOther or 0, so a caller cannot tell an unreadable altitude from a real 0.
 */
#include "airspace/airspace.h"

#include <limits>

namespace kx {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Leading digits as a value that saturates rather than wraps.
std::int64_t Digits(std::string_view s, std::size_t& i) {
  std::int64_t v = 0;
  while (i < s.size() && IsDigit(s[i])) {
    // Tested before the multiplication, so v stays far inside 64 bits; further digits are still
    // consumed. Clamp32 then brings the result down to the 32-bit maximum.
    if (v < std::numeric_limits<std::int32_t>::max()) v = v * 10 + (s[i] - '0');
    ++i;
  }
  return v;
}

std::int32_t Clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                     : static_cast<std::int32_t>(v);
}

}  // namespace

// The code is the position in kNames, so "b" gives 1. Reordering the table changes the codes, and
// it needs an entry for each code below kCtrClassOther.
std::int32_t CtrClassCodeOf(std::string_view classText) {
  static constexpr const char* kNames[] = {"A", "B", "C", "D", "E", "P", "Q", "R", "W", "CTR", "CTZ", "GP"};
  for (std::int32_t code = 0; code < kCtrClassOther; ++code) {
    if (EqualNoCase(classText, kNames[code])) return code;
  }
  return kCtrClassOther;
}

// Whatever follows the digits is ignored: "4500 MSL" gives 4500. "FL 95" gives 9500, and "GND"
// gives 0.
std::int32_t CtrAltitudeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && IsDigit(text[i])) return Clamp32(Digits(text, i));
  if (i + 1 < text.size() && Upper(text[i]) == 'F' && Upper(text[i + 1]) == 'L') {
    i += 2;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && IsDigit(text[i])) return Clamp32(Digits(text, i) * 100);
    return 0;
  }
  std::string_view rest = text.substr(i);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return EqualNoCase(rest, "UNLIMITED") ? 999999 : 0;
}

// A number without a unit counts as metres: "12,5" gives 12.5, while "1500 ft" gives 457.2.
double CtrHeightMetres(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || !IsDigit(text[i])) return 0.0;
  double v = 0.0;
  while (i < text.size() && IsDigit(text[i])) v = v * 10.0 + (text[i++] - '0');
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    double scale = 0.1;
    for (++i; i < text.size() && IsDigit(text[i]); ++i, scale /= 10.0) v += (text[i] - '0') * scale;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  const auto endsAt = [&](std::size_t j) { return j >= text.size() || text[j] == ' '; };
  // The unit must end at a space or the end of the text, so "500 MSL" is not taken as 500 metres
  // but gives 0.
  if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) return endsAt(i + 1) ? v : 0.0;
  if (i + 1 < text.size() && ((text[i] == 'F' && text[i + 1] == 'T') || (text[i] == 'f' && text[i + 1] == 't'))) {
    return endsAt(i + 2) ? v * 0.3048 : 0.0;
  }
  return v;
}

}  // namespace kx
