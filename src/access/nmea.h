#pragma once
// Framing of the NMEA-style sentences the program sends: "$", the body,
// "*", two upper-case hexadecimal digits of the XOR of the body's bytes,
// CR LF.
//
// Some instruments expect a few fixed requests with a checksum that does
// not follow this rule; those are written out as literals with
// WriteSerialText and never rebuilt here.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// XOR of the bytes of body.
std::uint8_t NmeaChecksum(std::string_view body);

// text is "$" and the body; returns text + "*%02X\r\n". Bytes before the
// "$" (none when text starts with it) are kept in front and not summed.
std::string MakeNmeaSentence(std::string_view text);

// Codes of CheckNmeaChecksum (and of SplitNmeaSentence, which checks first).
inline constexpr int kNmeaNoDollar = -1;
inline constexpr int kNmeaBadChecksumDigit = -2;
inline constexpr int kNmeaTrailingCharacters = -3;
inline constexpr int kNmeaChecksumMismatch = -4;
inline constexpr int kNmeaNoStar = -5;

// Checks one received sentence that starts at "$" and holds no CR or LF:
// 0 when its checksum matches; -1 no "$" at the start, -5 no "*", -2 a
// checksum character that is not a hexadecimal digit (either case), -3
// characters after the two digits, -4 the XOR of the characters between
// "$" and "*" differs.
int CheckNmeaChecksum(std::string_view sentence);

}  // namespace kx
