#pragma once
// The transverse Mercator projection and UTM on WGS84, the integer angle
// units of position texts, the degree-minute-second text and the small
// readers of typed and file text. Number texts never depend on the locale.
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
  char band = 'N';
};

// Redfearn's series on WGS84, scale 0.9996, around the given central meridian.
PlaneXY ProjectTransverseMercator(double lat, double lon, double centralMeridian);
UtmPosition LatLonToUtm(double lat, double lon, int zone = 0);
LatLonRad UtmToLatLon(const UtmPosition& utm);
char UtmBandLetter(double latRad);

LatLonSemi SemicirclesToCentiArcSeconds(LatLonSemi p);
LatLonSemi SemicirclesToMilliMinutes(LatLonSemi p);

// "N 58  40  23.96" / "E 008  22  54.85" from hundredths of an arc second.
std::string FormatDms(std::int32_t centiArcSeconds, bool latitude);
std::u16string FormatDmsWide(std::int32_t centiArcSeconds, bool latitude);

// Readers: a negative result is failure (no message; the caller chooses it).
// All skip leading blanks (the space character only).
int ReadLatLonText(std::string_view text, bool latitude, double* radians);
// Signed degrees and the index of the character that ended the number.
int ReadHemisphereDms(std::string_view text, bool latitude, double* degrees, std::size_t* end);
int ReadDdmmHemisphere(std::string_view text, bool latitude, double* radians);
int ReadDddmm(std::string_view text, double* radians);
int ReadHhmmss(std::string_view text, std::int32_t* secondsOfDay, double* fraction);
int ReadUtmZone(std::string_view text, int* zone, char* band);
int ReadDecimal(std::string_view text, double* value);

}  // namespace kx
