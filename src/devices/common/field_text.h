#pragma once
// Text and number rules for the fields instruments send: the blank
// trimming of the serial families and the lenient decimal readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// Leading blanks go, each run of blanks inside becomes one blank, and a
// trailing blank goes. With maxLength the trimmed text is cut to that many
// characters, and a blank the cut leaves at the end goes too.
std::string TrimFieldText(std::string_view text,
                          std::size_t maxLength = std::string_view::npos);

// An unsigned decimal with blanks allowed before and after; an empty or
// all-blank field reads as 0. Values beyond a signed 32-bit integer fail.
std::optional<std::int32_t> ReadLenientUnsigned(std::string_view field);
// The same with an optional "+" or "-" before the digits (altitudes).
std::optional<std::int32_t> ReadLenientSigned(std::string_view field);

}  // namespace kx
