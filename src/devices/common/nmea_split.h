#pragma once
// Checking and splitting of received NMEA-style sentences, shared by every
// instrument family that answers in "$...*hh" lines.
#include <string_view>
#include <vector>

namespace kx {

// Codes of SplitNmeaSentence besides a field count.
inline constexpr int kNmeaNoDollar = -1;
inline constexpr int kNmeaBadChecksumDigit = -2;
inline constexpr int kNmeaTrailingCharacters = -3;
inline constexpr int kNmeaChecksumMismatch = -4;
inline constexpr int kNmeaNoStar = -5;

// line: one received sentence from its "$" on, CR and LF already removed.
// On success fields receives at most maxFields views into line (field 0 is
// the identifier, "$PBRSNP" and so on; the last field ends before "*") and
// the count is returned. Fields beyond maxFields are cut off uncounted.
// Checksum digits may be upper or lower case.
int SplitNmeaSentence(std::string_view line, std::vector<std::string_view>& fields,
                      int maxFields);

}  // namespace kx
