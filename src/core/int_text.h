#pragma once
// Whole numbers as people and controlling programs type them: blanks
// around, decimal digits, an optional sign for the signed form.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx {

// Each fails (nothing) on text it does not accept; numbers beyond the
// range of an int fail rather than wrap.
std::optional<std::int32_t> ParseUnsignedInt(std::string_view text);
std::optional<std::int32_t> ParseSignedInt(std::string_view text);

}  // namespace kx
