#pragma once
// What the family's uploads write: the sentence frame, coordinates in
// thousandths of a minute, and the fixed-width texts.
#include <string>
#include <string_view>

namespace kx {

// "$" body "*HH" CR LF, the checksum in upper case; no XON in front.
std::string FlytecFrame(std::string_view body);

// Degrees as "DDMM.mmm,H" (latitude) or "DDDMM.mmm,H" (longitude).
std::string FlytecLatitude(double degrees);
std::string FlytecLongitude(double degrees);

// Cut or padded with blanks to width. The bytes that would end the sentence
// or start another ("$", "*", ",", CR, LF and every control byte) become
// blanks: a name must stay one field of one sentence.
std::string FlytecFieldText(std::string_view text, std::size_t width);

}  // namespace kx
