/*
 * Cleans a value in one pass, holding each blank back until a further character shows that it is
 * not trailing.
 */
#include "formats/format_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace kx {

std::string TrimmedValue(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char ch : text) {
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
    // count as blanks.
    if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7F) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

}  // namespace kx
