/*
 * Tidies and reads text fields in one pass each, with only the space character counting as a
 * blank.
 */
#include "devices/common/field_text.h"

namespace kx {

std::string TrimFieldText(std::string_view text, std::size_t maxLength) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (char c : text) {
    if (c == ' ') {
      // The blank is only remembered and is written once another character follows, so "  a  b "
      // gives "a b".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  if (out.size() > maxLength) {
    out.resize(maxLength);
    if (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

namespace {

std::optional<std::int32_t> ReadLenient(std::string_view field, bool allowSign) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  bool sign = false;
  if (allowSign && i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    sign = true;
    ++i;
  }
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    value = value * 10 + (field[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow. The sign is applied later,
    // which makes -2147483647 the lowest readable number.
    if (value > INT32_MAX) return std::nullopt;
    ++i;
    ++digits;
  }
  while (i < field.size() && field[i] == ' ') ++i;
  // Whatever is left over fails the field: "1 2" has a blank between digits, and a CR is not a
  // blank.
  if (i != field.size()) return std::nullopt;
  // A sign promises a number; alone it is not one.
  if (sign && digits == 0) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::int32_t> ReadLenientUnsigned(std::string_view field) {
  return ReadLenient(field, false);
}

std::optional<std::int32_t> ReadLenientSigned(std::string_view field) {
  return ReadLenient(field, true);
}

}  // namespace kx
