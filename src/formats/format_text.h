#pragma once
// Texts taken from files into the program: UTF-8 where the bytes are UTF-8,
// Windows-1252 for the bytes that are not, as older programs wrote them.
#include <string>
#include <string_view>

#include "core/utf8.h"  // Utf8OrWindows1252

namespace kx {

// Blanks around a value gone, inner runs of blanks and control characters
// reduced to one blank.
std::string TrimmedValue(std::string_view text);

}  // namespace kx
