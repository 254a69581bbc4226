#pragma once
// The transverse Mercator projection and UTM on WGS84, the integer angle
// units of position texts, the degree-minute-second text and the small
// readers of typed and file text. Number texts never depend on the locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/track_point.h"

namespace kx {

struct PlaneXY {
  double x = 0.0;  // east, metres, no false origin
  double y = 0.0;  // north, metres
};

struct UtmPosition {
  double easting = 0.0;   // includes the false easting 500 000
  double northing = 0.0;  // includes 10 000 000 in the southern hemisphere
  int zone = 0;           // 1-60; 0 on input to LatLonToUtm means "choose"
  char band = 'N';        // decides the hemisphere only: after 'M' is north
};

// Redfearn's series on WGS84, scale 0.9996, around the given central meridian.
PlaneXY ProjectTransverseMercator(double lat, double lon, double centralMeridian);
// Angles in radians. zone 0 picks the zone (with the Norway and Svalbard
// exceptions); any other zone is used as given. The band always comes from
// the latitude. Polar positions are projected like any other.
UtmPosition LatLonToUtm(double lat, double lon, int zone = 0);
LatLonRad UtmToLatLon(const UtmPosition& utm);
// 'B' below 80 S, 'C'..'X' in 8-degree steps (X up to 84 N), 'Y' from 84 N.
char UtmBandLetter(double latRad);
// The automatic zone for a position (radians) in the given band.
int UtmAutomaticZone(double lonRad, char band);

LatLonSemi SemicirclesToCentiArcSeconds(LatLonSemi p);
LatLonSemi SemicirclesToMilliMinutes(LatLonSemi p);

// "N 58  40  23.96" / "E 008  22  54.85" from hundredths of an arc second.
std::string FormatDms(std::int32_t centiArcSeconds, bool latitude);
std::u16string FormatDmsWide(std::int32_t centiArcSeconds, bool latitude);
// "N 58 40 23.96000" / "E 008 22 54.85000": an angle in radians to five
// decimals of an arc second (the coordinate conversion result).
std::string FormatDmsFine(double radians, bool latitude);
// "32U": zone and band as the zone fields show them.
std::string FormatUtmZone(int zone, char band);
// "0512345": whole metres (the value plus 0.5, truncated) in seven digits,
// as the distance tool shows UTM positions.
std::string FormatWholeMetres(double v);
// Fixed-point text of v with the given decimals, right-aligned in width
// characters, padded with zeros after the sign when zeroPad is set
// ("%012.4f" is FormatFixed(v, 4, 12, true)). Locale-independent.
std::string FormatFixed(double v, int decimals, int width = 0, bool zeroPad = false);

// Readers: 0 on success, a negative result on failure (no message; the
// caller chooses it). All skip leading blanks (the space character only).
// Typed positions: "N 58 40 23.96", "-8.5", "58,5", "58 40,5".
int ReadLatLonText(std::string_view text, bool latitude, double* radians);
// "N 47 30 15.00": the hemisphere letter is required. Signed degrees and the
// index in text of the character that ended the number.
int ReadHemisphereDms(std::string_view text, bool latitude, double* degrees, std::size_t* end);
// "4730.250N": degrees and minutes run together, then the hemisphere letter.
int ReadDdmmHemisphere(std::string_view text, bool latitude, double* radians);
// "00830.125": degrees and minutes run together; never negative.
int ReadDddmm(std::string_view text, double* radians);
// "123045.50": seconds of the day and the fraction of a second apart.
int ReadHhmmss(std::string_view text, std::int32_t* secondsOfDay, double* fraction);
// "32V", "32 v": zone 1-60 and the upper-case band letter.
int ReadUtmZone(std::string_view text, int* zone, char* band);
// "-12.5", "5,": sign, integer part within 32 bits, "." or "," decimals.
int ReadDecimal(std::string_view text, double* value);

}  // namespace kx
