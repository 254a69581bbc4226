/*
 * Compares byte ranges instead of asking the locale, so bytes of 0x80 and up, such as those of
 * UTF-8 letters, pass through uppercasing unchanged.
 */
#include "core/ascii_text.h"

namespace kx {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

int HexDigitValue(char c, HexCase accepted) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (accepted == HexCase::kEither && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace kx
