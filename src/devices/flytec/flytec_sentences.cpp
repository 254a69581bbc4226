/*
 * Builds the text pieces of an upload sentence, so that coordinates and names are already valid
 * fields when the frame adds the checksum and line end.
 */
#include "devices/flytec/flytec_sentences.h"

#include <cmath>
#include <cstdio>

#include "access/nmea.h"

namespace kx {

std::string FlytecFrame(std::string_view body) {
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "*%02X\r\n", NmeaChecksum(body));
  std::string s;
  s.reserve(body.size() + 6);
  s.push_back('$');
  s.append(body);
  s.append(checksum);
  return s;
}

namespace {

// Whole thousandths of a minute, rounded half up.
long long MilliMinutes(double degrees) { return static_cast<long long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5)); }

std::string Coordinate(double degrees, bool latitude) {
  // Rounding comes before splitting, so a carry reaches the degrees: 9.999999 becomes 600000
  // thousandths and prints as "1000.000", not "0960.000". With 47.508333 the value is 2850500,
  // which gives 4730 and 500.
  const long long v = MilliMinutes(degrees);
  const long long whole = v / 60000 * 100 + v / 1000 % 60;
  char text[48];
  std::snprintf(text, sizeof text, latitude ? "%04lld.%03lld,%c" : "%05lld.%03lld,%c", whole, v % 1000,
                degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E'));
  return text;
}

}  // namespace

std::string FlytecLatitude(double degrees) { return Coordinate(degrees, true); }
std::string FlytecLongitude(double degrees) { return Coordinate(degrees, false); }

std::string FlytecFieldText(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  for (char& c : out) {
    // Compared unsigned, so bytes from 0x80 up are not taken for control characters where char is
    // signed.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '$' || c == '*' || c == ',') c = ' ';
  }
  out.resize(width, ' ');
  return out;
}

}  // namespace kx
