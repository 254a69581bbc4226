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
// A format whose files mark a byte the code page lacks in its own way
// names the character that stands for it.
std::string Utf8OrWindows1252(std::string_view text, char32_t unassigned = 0xFFFD);

// The character a Windows-1252 byte stands for; 0 for the five bytes the
// code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Windows1252CodePoint(unsigned char b);
// The Windows-1252 byte of a character, or missing where the code page
// lacks it.
char Windows1252Byte(char32_t c, char missing);

// The character of the valid n-byte UTF-8 sequence at s[i] (n as
// Utf8SequenceLength gives it).
char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t n);
// A character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace kx
