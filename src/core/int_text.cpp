/*
 * Turns typed whole numbers into 32-bit values; ParseSignedInt takes off the sign and leaves
 * digits, blanks and range to ParseUnsignedInt.
 */
#include "core/int_text.h"

#include <limits>

namespace kx {

std::optional<std::int32_t> ParseUnsignedInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // A tenth of the int maximum, tested before multiplying: 214748364 may take one more digit,
    // reaching 2147483649 at most, and the digit after that fails.
    if (value > 214748364) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;
  // 2147483648 and 2147483649 pass the digit rule but would wrap an int.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseSignedInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Blanks after the sign are skipped there, so "- 5" gives -5, while a second sign fails.
  const auto magnitude = ParseUnsignedInt(text.substr(i));
  if (!magnitude) {
    // -2147483648 is an int even though its magnitude is not.
    if (negative) {
      std::string_view rest = text.substr(i);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
      if (rest == "2147483648") return std::numeric_limits<std::int32_t>::min();
    }
    return std::nullopt;
  }
  // The magnitude is at most 2147483647, so negating it cannot overflow.
  return negative ? -*magnitude : *magnitude;
}

}  // namespace kx
