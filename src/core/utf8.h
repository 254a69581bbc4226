#pragma once
// UTF-8 validity, shared by the settings file and the text formats.
#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates,
// at most U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view text);

// Texts taken from files written by other programs: every valid UTF-8
// sequence is kept, every other byte is read as a Windows-1252 character
// (its five unassigned bytes as U+FFFD), so older files read as they meant.
std::string Utf8OrWindows1252(std::string_view text);

}  // namespace kx
