#pragma once
// Letters and digits of the ASCII texts instruments and files exchange.
// The locale must never change how such a text reads, so none of these
// asks the C library.
#include <string>
#include <string_view>

namespace kx {

// "a" to "z" become "A" to "Z"; every other byte stays as it is.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);

// Which letter case a hexadecimal digit may have.
enum class HexCase { kEither, kUpperOnly };

// The value of one hexadecimal digit, or -1 when c is none.
int HexDigitValue(char c, HexCase accepted = HexCase::kEither);

}  // namespace kx
