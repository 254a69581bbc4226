/*
 * Converts positions between radians, UTM and text, and semicircles into angular units.
 * LatLonToUtm settles the band first, then the zone, projects and adds the false offsets;
 * UtmToLatLon takes the offsets off and inverts the series with the same constants, so both
 * directions must change together. The text readers move one index past what they accept, return 0
 * or -1 and write their outputs only on success.
 */
#include "core/coordinates.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kx {

namespace {
constexpr double kAk0 = 6375585.7452;  // 6 378 137 x 0.9996
// Squared eccentricity of the ellipsoid; the next constant is 1 / (1 - kE2), so the two must
// change together.
constexpr double kE2 = 0.006694379990141317;
constexpr double kInvOneMinusE2 = 1.006739496742276474;
// Meridian arc series: kA0 scales the latitude, the others weigh the sines of 2, 4 and 6 times it.
constexpr double kA0 = 0.9983242984527952;
constexpr double kA2 = 0.002514607060518705;
constexpr double kA4 = 2.6390465943376217e-6;
constexpr double kA6 = 3.4180460865957886e-9;

// Footpoint latitude series of the inverse projection.
constexpr double kF2 = 0.0025188265843906882;
constexpr double kF4 = 3.700949035620534e-6;
constexpr double kF6 = 7.447813767503948e-9;
constexpr double kF8 = 1.703599323859631e-11;

constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthing = 10000000.0;

// Degrees typed on a band or zone boundary (72, 6, 3) come back from the
// radian factors about 1e-11 below it and would land in the band or zone
// before it; a tenth of a millimetre of slack puts them where they belong.
constexpr double kBoundarySlackDeg = 1e-9;

// 180 degrees are 2^31 semicircles and 180 x 3600 x 100 = 64800000 hundredths of an arc second, so
// 2^30 semicircles become 32400000.
constexpr double kCentiArcSecondsPerSemicircle = 64800000.0 / 2147483648.0;
constexpr double kMilliMinutesPerSemicircle = 0.005029141902924;
constexpr double kRadiansPerMinute = 0.0002908882086657;
constexpr double kArcSecondsPerRadian = 206264.8062471;
}  // namespace

// Takes radians and returns metres from the central meridian and the equator, before any false
// offset. The series is cut off after a few terms, so its error grows with the distance from the
// meridian.
PlaneXY ProjectTransverseMercator(double lat, double lon, double centralMeridian) {
  const double dl = lon - centralMeridian;
  const double s = std::sin(lat);
  const double c = std::cos(lat);
  const double tn = std::tan(lat);
  const double t2 = tn * tn;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double w = 1.0 - kE2 * s * s;
  // Ratio of the two radii of curvature, nu / rho, which reduces to w / (1 - e2).
  const double psi = w * kInvOneMinusE2;
  const double psi2 = psi * psi;
  const double psi3 = psi2 * psi;
  const double psi4 = psi2 * psi2;
  const double A2 = c * c * dl * dl;
  const double A4 = A2 * A2;
  const double A6 = A4 * A2;
  const double nu = kAk0 / std::sqrt(w);
  PlaneXY r;
  r.x = nu * c * dl *
        (1.0 + A2 / 6.0 * (psi - t2) +
         A4 / 120.0 * (4.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (1.0 + 8.0 * t2) - 2.0 * psi * t2 + t4) +
         A6 / 5040.0 * (61.0 - 479.0 * t2 + 179.0 * t4 - t6));
  // Arc length along the meridian from the equator to lat, which is y on the central meridian
  // itself.
  const double m = kAk0 * (kA0 * lat - kA2 * std::sin(2.0 * lat) + kA4 * std::sin(4.0 * lat) -
                           kA6 * std::sin(6.0 * lat));
  r.y = m + nu * s * c * dl * dl *
                (0.5 + A2 / 24.0 * (4.0 * psi2 + psi - t2) +
                 A4 / 720.0 *
                     (8.0 * psi4 * (11.0 - 24.0 * t2) - 28.0 * psi3 * (1.0 - 6.0 * t2) +
                      psi2 * (1.0 - 32.0 * t2) - 2.0 * psi * t2 + t4) +
                 A6 / 40320.0 * (1385.0 - 3111.0 * t2 + 543.0 * t4 - t6));
  return r;
}

char UtmBandLetter(double latRad) {
  const double d = latRad * kRadToDeg + kBoundarySlackDeg;
  if (!(d >= -80.0)) return 'B';  // also NaN
  if (d >= 84.0) return 'Y';
  if (d >= 72.0) return 'X';
  static constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVW";
  const int index = static_cast<int>((d + 80.0) / 8.0);
  return kBands[index < 0 ? 0 : index > 18 ? 18 : index];
}

// The band must be upper case, as UtmBandLetter returns it, or the exceptions in V and X are
// missed. Elsewhere zones are 6 degrees wide: 8.5 degrees gives q = 31.4 and zone 32.
int UtmAutomaticZone(double lonRad, char band) {
  const double lon = lonRad * kRadToDeg + kBoundarySlackDeg;
  if (band == 'V' && lon >= 3.0 && lon < 12.0) return 32;
  // Band X has no zones 32, 34 and 36; their neighbours share the width, so 10 degrees is zone 33
  // here and 32 elsewhere.
  if (band == 'X' && lon >= 0.0 && lon < 42.0) {
    if (lon < 9.0) return 31;
    if (lon < 21.0) return 33;
    if (lon < 33.0) return 35;
    return 37;
  }
  const double q = lon / 6.0 + 30.0;
  if (!(q > -1.0)) return 1;  // also NaN
  // 180 degrees gives q = 60, which would count as zone 61; it stays in zone 60.
  if (q >= 60.0) return 60;
  const int zone = static_cast<int>(q) + 1;
  return zone < 1 ? 1 : zone;
}

namespace {
// Zone 32 gives (64 - 61) x 3 = 9 degrees east; zone 1 gives -177.
double CentralMeridian(int zone) { return (2.0 * zone - 61.0) * 3.0 * kDegToRad; }
// N is the first band north of the equator. UtmToLatLon passes its caller's letter, so lower case
// must count as well.
bool NorthernBand(char band) {
  const char b = (band >= 'a' && band <= 'z') ? static_cast<char>(band - 'a' + 'A') : band;
  return b > 'M';
}
}  // namespace

// Zone 0 picks the zone automatically; any other value is used as given, so a point near a
// boundary can be expressed in its neighbour's zone.
UtmPosition LatLonToUtm(double lat, double lon, int zone) {
  UtmPosition u;
  u.band = UtmBandLetter(lat);
  u.zone = zone != 0 ? zone : UtmAutomaticZone(lon, u.band);
  const PlaneXY p = ProjectTransverseMercator(lat, lon, CentralMeridian(u.zone));
  u.easting = p.x + kFalseEasting;
  // The band and the false northing must agree, or the position would not
  // read back; they differ from the sign of the latitude only within the
  // boundary slack just south of the equator.
  u.northing = NorthernBand(u.band) ? p.y : p.y + kFalseNorthing;
  return u;
}

// Only the hemisphere is taken from the band letter; a northing that belongs to another band of
// the same hemisphere is still converted.
LatLonRad UtmToLatLon(const UtmPosition& utm) {
  const double np = NorthernBand(utm.band) ? utm.northing : utm.northing - kFalseNorthing;
  const double ep = utm.easting - kFalseEasting;
  // Latitude the northing would have if the meridian arc were linear; the sine terms then correct
  // it to the footpoint latitude, where that northing meets the central meridian.
  const double mu = np / (kAk0 * kA0);
  const double fp = mu + kF2 * std::sin(2.0 * mu) + kF4 * std::sin(4.0 * mu) + kF6 * std::sin(6.0 * mu) +
                    kF8 * std::sin(8.0 * mu);
  const double s = std::sin(fp);
  const double w = 1.0 - kE2 * s * s;
  const double psi = w * kInvOneMinusE2;
  const double psi2 = psi * psi;
  const double psi3 = psi2 * psi;
  const double psi4 = psi2 * psi2;
  const double t = std::tan(fp);
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double x = std::sqrt(w) * ep / kAk0;
  const double x2 = x * x;
  const double x4 = x2 * x2;
  const double x6 = x4 * x2;
  LatLonRad r;
  r.lat = fp + t * psi * x2 *
                   (-0.5 + x2 / 24.0 * (-4.0 * psi2 + 9.0 * psi * (1.0 - t2) + 12.0 * t2) -
                    x4 / 720.0 *
                        (8.0 * psi4 * (11.0 - 24.0 * t2) - 12.0 * psi3 * (21.0 - 71.0 * t2) +
                         15.0 * psi2 * (15.0 - 98.0 * t2 + 15.0 * t4) + 180.0 * psi * (5.0 * t2 - 3.0 * t4) +
                         360.0 * t4) +
                    x6 / 40320.0 * (1385.0 + 3633.0 * t2 + 4095.0 * t4 + 1575.0 * t6));
  r.lon = CentralMeridian(utm.zone) +
          x / std::cos(fp) *
              (1.0 - x2 / 6.0 * (psi + 2.0 * t2) +
               x4 / 120.0 * (-4.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (9.0 - 68.0 * t2) + 72.0 * psi * t2 + 24.0 * t4) -
               x6 / 5040.0 * (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t6));
  return r;
}

LatLonSemi SemicirclesToCentiArcSeconds(LatLonSemi p) {
  return {RoundHalfAway(p.lat * kCentiArcSecondsPerSemicircle), RoundHalfAway(p.lon * kCentiArcSecondsPerSemicircle)};
}

LatLonSemi SemicirclesToMilliMinutes(LatLonSemi p) {
  return {RoundHalfAway(p.lat * kMilliMinutesPerSemicircle), RoundHalfAway(p.lon * kMilliMinutesPerSemicircle)};
}

// v counts hundredths of an arc second, hence 360000 to the degree and 6000 to the minute.
// -17101234 as a latitude gives "S 47  30  12.34".
std::string FormatDms(std::int32_t v, bool latitude) {
  const char letter = latitude ? (v >= 0 ? 'N' : 'S') : (v >= 0 ? 'E' : 'W');
  // Widened first, because the magnitude of the lowest 32-bit value does not fit 32 bits.
  const long long b = std::llabs(static_cast<long long>(v));
  char buf[48];
  std::snprintf(buf, sizeof buf, latitude ? "%c %02lld  %02lld  %02lld.%02lld" : "%c %03lld  %02lld  %02lld.%02lld",
                letter, b / 360000, (b / 6000) % 60, (b / 100) % 60, b % 100);
  return buf;
}

std::u16string FormatDmsWide(std::int32_t v, bool latitude) {
  const std::string narrow = FormatDms(v, latitude);
  return std::u16string(narrow.begin(), narrow.end());
}

std::string FormatDmsFine(double radians, bool latitude) {
  const char letter = latitude ? (radians < 0 ? 'S' : 'N') : (radians < 0 ? 'W' : 'E');
  double a = std::fabs(radians) * kArcSecondsPerRadian;
  if (!(a < 9e15)) a = 0.0;  // NaN or beyond any angle: nothing sensible to print
  long long s = static_cast<long long>(a);
  long long f = static_cast<long long>((a - static_cast<double>(s)) * 100000.0 + 0.5);
  // Rounding can reach a full second. Carrying into s before it is split lets 3599.999999 print as
  // 01 00 00.00000, not with a sixth decimal.
  if (f > 99999) {
    ++s;
    f = 0;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, latitude ? "%c %02lld %02lld %02lld.%05lld" : "%c %03lld %02lld %02lld.%05lld",
                letter, s / 3600, (s % 3600) / 60, s % 60, f);
  return buf;
}

std::string FormatUtmZone(int zone, char band) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d%c", zone, band);
  return buf;
}

std::string FormatWholeMetres(double v) {
  double r = v + 0.5;
  // Truncation toward zero of a value an int can hold; anything else is not
  // a UTM coordinate and is shown clamped rather than left undefined.
  if (!(r > -2147483648.0)) r = -2147483648.0;
  if (!(r < 2147483647.0)) r = 2147483647.0;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%07d", static_cast<int>(r));
  return buf;
}

// to_chars ignores the locale, so the decimal sign is a dot everywhere. A number that does not fit
// the buffer comes out as "0".
std::string FormatFixed(double v, int decimals, int width, bool zeroPad) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string out = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
  if (width > 0 && out.size() < static_cast<std::size_t>(width)) {
    const std::size_t pad = static_cast<std::size_t>(width) - out.size();
    // Zeros go between the sign and the digits: -1.5 at width 6 becomes -001.5. Infinity and NaN
    // have no digit there and are padded with blanks.
    const bool digitsFollow = !out.empty() && (out[0] == '-' ? out.size() > 1 && out[1] >= '0' && out[1] <= '9'
                                                             : out[0] >= '0' && out[0] <= '9');
    if (zeroPad && digitsFollow) {
      out.insert(out[0] == '-' ? 1 : 0, pad, '0');
    } else {
      out.insert(0, pad, ' ');
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Readers. Each walks the text by hand: the grammar of every format is
// small, and the locale must never decide what "." or "," means.

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == '.' || c == ','; }

void SkipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

bool OnlyBlanksFrom(std::string_view s, std::size_t i) {
  SkipBlanks(s, i);
  return i == s.size();
}

// Digits whose running value may not exceed maxValue. Zero digits is not a
// failure here; callers that need one check the count.
bool ReadBoundedDigits(std::string_view s, std::size_t& i, std::uint32_t maxValue, std::uint32_t* value,
                       int* digits) {
  std::uint64_t v = 0;
  int n = 0;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. On
    // failure the outputs stay unwritten.
    if (v > maxValue) return false;
    ++i;
    ++n;
  }
  *value = static_cast<std::uint32_t>(v);
  *digits = n;
  return true;
}

// Any number of decimals; digits beyond what a double holds are read and
// ignored.
double ReadFraction(std::string_view s, std::size_t& i) {
  char buf[2 + 40] = {'0', '.'};
  std::size_t n = 2;
  while (i < s.size() && IsDigit(s[i])) {
    if (n < sizeof buf) buf[n++] = s[i];
    ++i;
  }
  if (n == 2) return 0.0;
  double f = 0.0;
  std::from_chars(buf, buf + n, f);
  return f;
}

// 0 stands for no letter and also for a letter of the other axis, so an E in a latitude makes the
// callers fail.
int HemisphereSign(char c, bool latitude) {
  switch (c) {
    case 'N': case 'n': return latitude ? 1 : 0;
    case 'S': case 's': return latitude ? -1 : 0;
    case 'E': case 'e': return latitude ? 0 : 1;
    case 'W': case 'w': return latitude ? 0 : -1;
    default: return 0;
  }
}

}  // namespace

// Takes an optional sign or letter, then degrees, minutes and seconds, of which only the last one
// given may have decimals. "-47 30 36" is -(47 + 30/60 + 36/3600) = -47.51 degrees, stored in
// radians.
int ReadLatLonText(std::string_view s, bool latitude, double* radians) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  double sign = 1.0;
  if (i < s.size()) {
    const int h = HemisphereSign(s[i], latitude);
    if (s[i] == '+' || h > 0) {
      ++i;
      SkipBlanks(s, i);
    } else if (s[i] == '-' || h < 0) {
      sign = -1.0;
      ++i;
      SkipBlanks(s, i);
    }
  }
  std::uint32_t deg = 0;
  int n = 0;
  // The limits are whole degrees, so 90 and 180 themselves are refused while 89.9 passes.
  if (!ReadBoundedDigits(s, i, latitude ? 89 : 179, &deg, &n) || n == 0) return -1;
  double value = deg;
  if (i == s.size()) {
    // whole degrees
  } else if (IsSeparator(s[i])) {
    ++i;
    value += ReadFraction(s, i);
    if (!OnlyBlanksFrom(s, i)) return -1;
  } else if (s[i] == ' ') {
    SkipBlanks(s, i);
    std::uint32_t min = 0;
    // The digit count is not checked here, so the blank at the end of "47 " leads to zero minutes,
    // not to a failure.
    if (!ReadBoundedDigits(s, i, 59, &min, &n)) return -1;
    double minutes = min;
    double seconds = 0.0;
    if (i == s.size()) {
      // degrees and whole minutes
    } else if (IsSeparator(s[i])) {
      ++i;
      minutes += ReadFraction(s, i);
      if (!OnlyBlanksFrom(s, i)) return -1;
    } else if (s[i] == ' ') {
      SkipBlanks(s, i);
      std::uint32_t sec = 0;
      if (!ReadBoundedDigits(s, i, 59, &sec, &n)) return -1;
      seconds = sec;
      if (i < s.size() && IsSeparator(s[i])) {
        ++i;
        seconds += ReadFraction(s, i);
      }
      if (!OnlyBlanksFrom(s, i)) return -1;
    } else {
      return -1;
    }
    value += minutes / 60.0 + seconds / 3600.0;
  } else {
    return -1;
  }
  *radians = sign * value * kDegToRad;
  return 0;
}

// Unlike ReadLatLonText it demands the letter, yields degrees and may stop before the end of the
// text: *end is the index behind the last character used.
int ReadHemisphereDms(std::string_view s, bool latitude, double* degrees, std::size_t* end) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  if (i == s.size()) return -1;
  const int sign = HemisphereSign(s[i], latitude);
  if (sign == 0) return -1;
  ++i;
  SkipBlanks(s, i);
  std::uint32_t deg = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, latitude ? 89 : 179, &deg, &n) || n == 0) return -1;
  double value = deg;
  if (i < s.size() && IsSeparator(s[i])) {
    ++i;
    value += ReadFraction(s, i);
  } else if (i < s.size() && s[i] == ' ') {
    SkipBlanks(s, i);
    std::uint32_t min = 0;
    // A blank after the degrees promises minutes, so "N 47 " fails.
    if (!ReadBoundedDigits(s, i, 59, &min, &n) || n == 0) return -1;
    double minutes = min;
    double seconds = 0.0;
    if (i < s.size() && IsSeparator(s[i])) {
      ++i;
      minutes += ReadFraction(s, i);
    } else if (i < s.size() && s[i] == ' ') {
      SkipBlanks(s, i);
      std::uint32_t sec = 0;
      if (!ReadBoundedDigits(s, i, 59, &sec, &n) || n == 0) return -1;
      seconds = sec;
      if (i < s.size() && IsSeparator(s[i])) {
        ++i;
        seconds += ReadFraction(s, i);
      }
    }
    value += minutes / 60.0 + seconds / 3600.0;
  }
  *degrees = sign * value;
  *end = i;
  return 0;
}

// Degrees and minutes run together, the dot is required and the letter follows the last decimal
// without a blank. "4730.6N" is 47 x 60 + 30 + 0.6 = 2850.6 minutes, or 47.51 degrees.
int ReadDdmmHemisphere(std::string_view s, bool latitude, double* radians) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t v = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, latitude ? 8999 : 17999, &v, &n) || n == 0) return -1;
  if (i == s.size() || s[i] != '.') return -1;
  ++i;
  const double decimals = ReadFraction(s, i);
  if (i == s.size()) return -1;
  const int sign = HemisphereSign(s[i], latitude);
  if (sign == 0) return -1;
  ++i;
  if (!OnlyBlanksFrom(s, i)) return -1;
  const double minutes = static_cast<double>(v % 100) + static_cast<double>(v / 100) * 60.0 + decimals;
  *radians = sign * minutes * kRadiansPerMinute;
  return 0;
}

// Reads no sign or letter, so the result carries no hemisphere and 17999 limits either axis.
int ReadDddmm(std::string_view s, double* radians) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t v = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, 17999, &v, &n) || n == 0) return -1;
  double decimals = 0.0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    decimals = ReadFraction(s, i);
  }
  if (!OnlyBlanksFrom(s, i)) return -1;
  *radians = (static_cast<double>(v % 100) + static_cast<double>(v / 100) * 60.0 + decimals) * kRadiansPerMinute;
  return 0;
}

// The digits are one number split from the right, so "123456.25" gives 56 + 34 x 60 + 12 x 3600 =
// 45296 and 0.25, and "5" is five seconds.
int ReadHhmmss(std::string_view s, std::int32_t* secondsOfDay, double* fraction) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t v = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, 235959, &v, &n) || n == 0) return -1;
  double f = 0.0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    f = ReadFraction(s, i);
  }
  if (!OnlyBlanksFrom(s, i)) return -1;
  *secondsOfDay = static_cast<std::int32_t>(v % 100 + ((v / 100) % 100) * 60 + (v / 10000) * 3600);
  *fraction = f;
  return 0;
}

// The letter comes back in upper case: "32 u" gives 32 and 'U'. Zone 0 is refused, as LatLonToUtm
// takes it for the automatic choice.
int ReadUtmZone(std::string_view s, int* zone, char* band) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t v = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, 60, &v, &n) || n == 0 || v == 0) return -1;
  SkipBlanks(s, i);
  if (i == s.size()) return -1;
  char c = s[i];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'B' || c > 'X' || c == 'I' || c == 'O') return -1;
  ++i;
  if (!OnlyBlanksFrom(s, i)) return -1;
  *zone = static_cast<int>(v);
  *band = c;
  return 0;
}

int ReadDecimal(std::string_view s, double* value) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  bool negative = false;
  bool hasSign = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    hasSign = true;
    ++i;
  }
  std::uint32_t whole = 0;
  int n = 0;
  if (!ReadBoundedDigits(s, i, negative ? 2147483648u : 2147483647u, &whole, &n)) return -1;
  // A sign may stand without integer digits, so "+.5" reads as 0.5 while ".5" fails.
  if (n == 0 && !hasSign) return -1;
  double v = whole;
  if (i < s.size() && IsSeparator(s[i])) {
    ++i;
    // Integer and decimals go through one conversion, so the result is the
    // double nearest to the text rather than a sum of two rounded parts.
    const std::size_t fracStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i > fracStart) {
      char buf[16 + 40];
      // The integer part has at most ten digits, which with the dot leaves room for at least 45
      // decimals; further ones are dropped.
      std::size_t len = static_cast<std::size_t>(std::to_chars(buf, buf + 16, whole).ptr - buf);
      buf[len++] = '.';
      for (std::size_t k = fracStart; k < i && len < sizeof buf; ++k) buf[len++] = s[k];
      std::from_chars(buf, buf + len, v);
    }
  }
  if (!OnlyBlanksFrom(s, i)) return -1;
  *value = negative ? -v : v;
  return 0;
}

}  // namespace kx
