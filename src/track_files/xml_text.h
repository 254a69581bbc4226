#pragma once
// Text helpers shared by the XML-based readers and writers: ISO times, blank
// normalisation, UTF-8 and UTF-16 conversions, and the escaping that keeps
// what we write well-formed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "core/utf8.h"

namespace kx {

struct IsoTime {
  TrackTime time = 0;
  int utc = 0;  // 1 when the text carried 'Z' or an offset
};

// "2007-08-10T10:00:00", optional ".fraction" (0.5 or more rounds up), then
// nothing, 'Z', or a +hh[[:]mm[[:]ss]] / -hh... offset. Calendar values out of
// range, or a moment outside 1989-12-31 .. 2099, give nothing.
std::optional<IsoTime> ParseIsoTime(std::string_view text);

// Tabs, CR, LF and blanks become blanks, runs shrink to one, leading and
// trailing blanks go. Works in place on a zero-terminated text; returns the
// new length.
std::size_t NormalizeBlanks(char* text);
void NormalizeBlanks(std::string& text);

// UTF-8 to UTF-16: 1- to 3-byte sequences; a lone continuation byte is
// skipped; a sequence beyond U+FFFF or with a bad continuation byte ends the
// conversion. room counts units including the terminator (which is always
// written when room > 0). Returns the units written, terminator excluded.
std::size_t Utf8ToWide(const char* source, char16_t* destination, std::size_t room);
// UTF-16 units to UTF-8, 1 to 3 bytes each; stops when the next character and
// the terminator would not fit. Returns the bytes written, terminator excluded.
std::size_t WideToUtf8(const char16_t* source, char* destination, std::size_t room);
// A text beginning with the UTF-8 byte order mark is converted in place to
// single bytes (characters above U+00FF become '?'); other texts are left alone.
void Utf8BomToLatin1(char* text);

// Valid UTF-8 is returned as it is; anything else is taken as Latin-1.
std::string Latin1OrUtf8ToUtf8(std::string_view text);
// The number of characters (code points) of valid UTF-8.
std::size_t Utf8Length(std::string_view text);
// The first max characters of valid UTF-8.
std::string_view Utf8Prefix(std::string_view text, std::size_t max);

// Appends text with & < > " ' written as entities, for element text and
// attribute values alike.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscaped(std::string_view text);
// Resolves the five named entities and numeric character references; any
// other '&' stays as it is.
std::string XmlUnescaped(std::string_view text);

// Characters XML 1.0 forbids (C0 controls other than tab, CR, LF) become
// blanks, so a text from an instrument or a person cannot break the file.
void BlankXmlControls(std::string& text);

}  // namespace kx
