#pragma once
// The simulator's own sentence framing and number texts. It deliberately
// shares nothing with the program's device code: a protocol misread on one
// side must show up as a failure, not hide in common code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx::sim {

// XOR of the bytes between "$" and "*" (body: what stands between them).
std::uint8_t SentenceChecksum(std::string_view body);

// "$" body "*" two upper-case hex digits CR LF; with a forced checksum when
// a fault asks for a wrong one.
std::string FrameSentence(std::string_view body, std::optional<std::uint8_t> checksum = std::nullopt);

// Splits a received sentence "$body*hh" (without CR LF) into body and the
// checksum it carries. Nothing when the frame itself is broken.
struct ReceivedSentence {
  std::string body;
  std::uint8_t carried = 0;
  bool matches = false;  // carried == SentenceChecksum(body)
};
std::optional<ReceivedSentence> ParseReceived(std::string_view line);

// Whole thousandths of a minute of an angle in degrees, as the instrument
// writes coordinates: "DDMM.mmm" (latitude) or "DDDMM.mmm" (longitude).
std::string FormatMinutes(double degrees, int degreeDigits);

// A text as GPX element content or attribute value: & < > " escaped.
std::string XmlEscape(std::string_view s);

std::string Hex2(unsigned value);

}  // namespace kx::sim
