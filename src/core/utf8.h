#pragma once
// UTF-8 validity, shared by the settings file and the text formats.
#include <cstddef>
#include <string_view>

namespace kx {

// Length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates,
// at most U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view text);

}  // namespace kx
