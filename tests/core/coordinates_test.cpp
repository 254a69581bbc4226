/*
 * Checks the conversions between coordinate texts, integer angle units, radians and UTM positions.
 * The reader tests run through tables in which each text has an expected value or none if it must
 * be refused; readers return 0 or a negative code and hand the value back through a pointer.
 * Further tests cover rounding, padding and carries in written texts, and whether such texts can
 * be read again. The UTM tests check zones, bands, false origins and the way there and back, and
 * compare with GeographicLib where it is available.
 */
#include "core/coordinates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <random>
#include <string>

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>
#endif

namespace kx {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Goes through kDegToRad and not kPi, so the radians may differ from the exact ones in the last
// digits. The oracle tests therefore take their degrees back from the radians.
double Rad(double deg) { return deg * kDegToRad; }
// Exact conversion for the oracle, so both sides see the same point.
double ExactDeg(double rad) { return rad * 180.0 / kPi; }

// --- Readers -----------------------------------------------------------------

struct AngleCase {
  const char* text;
  // Selects letters and range together: true means N or S and less than 90 degrees, false means E
  // or W and less than 180.
  bool latitude;
  std::optional<double> degrees;  // nothing: refused
};

TEST(ReadLatLonText, AcceptedAndRefused) {
  // Up to three parts are read, and only the last may have decimals, so "58 40,5" is fine and "58
  // 40.5 30" is not. Minutes and seconds must stay below 60. The sign or letter applies to the
  // whole angle, which is why S with 00 degrees still gives a negative value. The literal with the
  // degree sign is split because the hex escape would otherwise take in the digit 4.
  const AngleCase cases[] = {
      {"N 58 40 23.96", true, 58 + 40 / 60.0 + 23.96 / 3600},
      {"N 58  40  23.96", true, 58 + 40 / 60.0 + 23.96 / 3600},  // FormatDms reads back
      {"S 00  00  00.01", true, -0.01 / 3600},
      {"-8.5", true, -8.5},
      {"58,5", true, 58.5},
      {"58 40,5", true, 58 + 40.5 / 60},
      {"58 40.5  ", true, 58 + 40.5 / 60},
      {"58 ", true, 58.0},
      {"58", true, 58.0},
      {"  +58", true, 58.0},
      {"n58", true, 58.0},
      {"s 12 30", true, -12.5},
      {"58 40 ", true, 58 + 40 / 60.0},
      {"58 40 30", true, 58 + 40 / 60.0 + 30 / 3600.0},
      {"58 40 30,25 ", true, 58 + 40 / 60.0 + 30.25 / 3600.0},
      {"89.999999", true, 89.999999},
      {"0", true, 0.0},
      {"58.", true, 58.0},
      {"W 179 59 59.99", false, -(179 + 59 / 60.0 + 59.99 / 3600)},
      {"e8.25", false, 8.25},
      {"E 008  22  54.85", false, 8 + 22 / 60.0 + 54.85 / 3600},
      {"179", false, 179.0},
      {"90", true, std::nullopt},
      {"180", false, std::nullopt},
      {"90", false, 90.0},
      {"58 60", true, std::nullopt},
      {"58 40 60", true, std::nullopt},
      {"58\xC2\xB0" "40", true, std::nullopt},
      {"", true, std::nullopt},
      {"   ", true, std::nullopt},
      {"N", true, std::nullopt},
      {"E 10", true, std::nullopt},   // longitude letter for a latitude
      {"N 10", false, std::nullopt},  // and the other way round
      {"58.5x", true, std::nullopt},
      {"58 40x", true, std::nullopt},
      {"58 40 30 x", true, std::nullopt},
      {"58 40.5 30", true, std::nullopt},
      {"58\t40", true, std::nullopt},  // only the space counts as a blank
      {"--5", true, std::nullopt},
  };
  for (const auto& c : cases) {
    // A value no angle can have, so a reader that returns 0 without storing a result is noticed.
    double r = 12345.0;
    const int rc = ReadLatLonText(c.text, c.latitude, &r);
    if (c.degrees) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      // The factor is pi / 180 cut to 14 decimals. At 179 degrees it gives about 6e-13 less than
      // the exact one, more than the tolerance, so the reader has to use this same factor and not
      // a finer one.
      EXPECT_NEAR(r, *c.degrees * 0.01745329251994, 1e-13) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

struct HemisphereCase {
  const char* text;
  bool latitude;
  std::optional<double> degrees;
  // Index of the first character after the number, from which a caller can read on. In "N 47 30
  // 15.00    E 008" the decimals end at index 12, so it is 13 and the blanks are not consumed.
  std::size_t end;
};

TEST(ReadHemisphereDms, AcceptedAndRefused) {
  // A blank after whole degrees or minutes announces another part, so "N 47 E 008" is refused.
  // After decimals or after the seconds the number is complete and a blank simply ends it, as in
  // "N 47.25 E".
  const HemisphereCase cases[] = {
      {"N 47 30 15.00    E 008", true, 47 + 30 / 60.0 + 15 / 3600.0, 13},
      {"  S 47 30 15,5 x", true, -(47 + 30 / 60.0 + 15.5 / 3600.0), 14},
      {"N 47 30.5 E", true, 47 + 30.5 / 60.0, 9},
      {"N 47.25 E", true, 47.25, 7},
      {"n47", true, 47.0, 3},
      {"N 47x", true, 47.0, 4},     // any other character ends the number
      {"N 47 30x", true, 47.5, 7},
      {"W 179 59 59.99 ", false, -(179 + 59 / 60.0 + 59.99 / 3600), 14},
      {"e 008 22 54.85", false, 8 + 22 / 60.0 + 54.85 / 3600, 14},
      {"47 30 15", true, std::nullopt, 0},   // hemisphere required
      {"E 47", true, std::nullopt, 0},       // wrong kind
      {"N 90", true, std::nullopt, 0},
      {"E 180", false, std::nullopt, 0},
      {"N 47 60", true, std::nullopt, 0},
      {"N 47 30 60", true, std::nullopt, 0},
      {"N 47 ", true, std::nullopt, 0},      // blank not followed by digits
      {"N 47 E 008", true, std::nullopt, 0},
      {"N 47 30 E 008", true, std::nullopt, 0},
      {"N ", true, std::nullopt, 0},
      {"", true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    double d = 0;
    // Lies beyond every text in the table, so an index that was never set cannot pass. The angle
    // itself comes back in degrees here, not in radians.
    std::size_t end = 999;
    const int rc = ReadHemisphereDms(c.text, c.latitude, &d, &end);
    if (c.degrees) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_NEAR(d, *c.degrees, 1e-12) << c.text;
      EXPECT_EQ(end, c.end) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

struct MinutesCase {
  const char* text;
  bool latitude;
  // The signed angle in arc minutes, from which the expected radians are worked out.
  std::optional<double> minutes;
};

TEST(ReadDdmmHemisphere, AcceptedAndRefused) {
  // The last two digits before the point are minutes and those in front are degrees: "4730.250N"
  // is 47 * 60 + 30.25. The range check looks at the degrees alone, so "8999.9N" passes with 89
  // degrees and 99.9 minutes, which together are more than 90 degrees, while "9000.0N" is refused.
  const MinutesCase cases[] = {
      {"4730.250N", true, 47 * 60 + 30.25},
      {" 4730.250s  ", true, -(47 * 60 + 30.25)},
      {"00830.125E", false, 8 * 60 + 30.125},
      {"17959.999w", false, -(179 * 60 + 59.999)},
      {"4799.5N", true, 47 * 60 + 99.5},  // the minute part is not checked
      {"4730.N", true, 47 * 60 + 30.0},
      {"8999.9N", true, 89 * 60 + 99.9},
      {"9000.0N", true, std::nullopt},
      {"18000.0E", false, std::nullopt},
      {"4730N", true, std::nullopt},      // the point is required
      {"4730.25", true, std::nullopt},    // and the letter
      {"4730.25 N", true, std::nullopt},  // directly after the decimals
      {"4730.25E", true, std::nullopt},
      {"4730.25Nx", true, std::nullopt},
      {".5N", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const auto& c : cases) {
    double r = 0;
    const int rc = ReadDdmmHemisphere(c.text, c.latitude, &r);
    if (c.minutes) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      // The factor is one arc minute in radians, pi / 10800.
      EXPECT_NEAR(r, *c.minutes * 0.0002908882086657, 1e-13) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

TEST(ReadDddmm, AcceptedAndRefused) {
  // This form has neither sign nor letter, so the result cannot be negative and the degrees run up
  // to 179. The point may be missing, unlike in the form with a hemisphere. The latitude flag is
  // not passed on, as the reader takes none.
  const MinutesCase cases[] = {
      {"00830.125", false, 8 * 60 + 30.125},
      {"  4730  ", false, 47 * 60 + 30.0},
      {"17999.9", false, 179 * 60 + 99.9},
      {"0", false, 0.0},
      {"18000", false, std::nullopt},
      {"-4730", false, std::nullopt},
      {"4730,5", false, std::nullopt},  // only "." here
      {"4730.5N", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    double r = 0;
    const int rc = ReadDddmm(c.text, &r);
    if (c.minutes) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_NEAR(r, *c.minutes * 0.0002908882086657, 1e-13) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

TEST(ReadHhmmss, AcceptedAndRefused) {
  struct Case {
    const char* text;
    // Whole seconds since midnight; the part after the point is returned separately.
    std::optional<std::int32_t> seconds;
    double fraction;
  } cases[] = {
      {"123045", 12 * 3600 + 30 * 60 + 45, 0.0},
      {" 123045.50 ", 12 * 3600 + 30 * 60 + 45, 0.5},
      {"235959", 23 * 3600 + 59 * 60 + 59, 0.0},
      {"000000.001", 0, 0.001},
      {"5", 5, 0.0},
      {"1299", 12 * 60 + 99, 0.0},  // parts are not checked against 59
      {"236000", std::nullopt, 0},
      {"1234567", std::nullopt, 0},
      {"12:30:45", std::nullopt, 0},
      {"123045,5", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  // Digits are counted from the right, so "5" is five seconds and "1299" is 12 minutes and 99
  // seconds, 819 in all. "236000" would be 23 hours and 60 minutes, which is 86400 seconds or a
  // full day, and is refused.
  for (const auto& c : cases) {
    std::int32_t s = -1;
    double f = -1;
    const int rc = ReadHhmmss(c.text, &s, &f);
    if (c.seconds) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_EQ(s, *c.seconds) << c.text;
      EXPECT_NEAR(f, c.fraction, 1e-15) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

TEST(ReadUtmZone, AcceptedAndRefused) {
  struct Case {
    const char* text;
    int zone;  // 0: refused
    char band;
  } cases[] = {
      {"32V", 32, 'V'}, {"32 v", 32, 'V'}, {"5 n", 5, 'N'},  {"  60X  ", 60, 'X'},
      {"1C", 1, 'C'},   {"01b", 1, 'B'},   {"33W", 33, 'W'}, {"32", 0, 0},
      {"61U", 0, 0},    {"0U", 0, 0},      {"32A", 0, 0},    {"32I", 0, 0},
      {"32O", 0, 0},    {"32Y", 0, 0},     {"32Z", 0, 0},    {"U", 0, 0},
      {"32UU", 0, 0},   {"32U x", 0, 0},   {"-5N", 0, 0},    {"", 0, 0},
  };
  for (const auto& c : cases) {
    int zone = -1;
    char band = '?';
    const int rc = ReadUtmZone(c.text, &zone, &band);
    if (c.zone != 0) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_EQ(zone, c.zone) << c.text;
      EXPECT_EQ(band, c.band) << c.text;
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

TEST(ReadDecimal, AcceptedAndRefused) {
  // The whole part has to fit a signed 32-bit integer: 2147483647.5 passes and 2147483648 does
  // not, though -2147483648 does. Digits before the point are needed unless there is a sign, so
  // ".5" is refused and "-.5" accepted. Exponents are not read.
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"5", 5.0},
      {"  -12.25  ", -12.25},
      {"+3,5", 3.5},
      {"-.5", -0.5},
      {"5,", 5.0},
      {"-", 0.0},  // after a sign the digits may be absent
      {"5123456.789", 5123456.789},
      {"2147483647.5", 2147483647.5},
      {"-2147483648", -2147483648.0},
      {"0.1000000000000000000000000000000000000000000000001", 0.1},
      {".5", std::nullopt},
      {"2147483648", std::nullopt},
      {"1e5", std::nullopt},
      {"5 5", std::nullopt},
      {"5.5.5", std::nullopt},
      {"--5", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    double v = 999;
    const int rc = ReadDecimal(c.text, &v);
    if (c.value) {
      ASSERT_EQ(rc, 0) << '"' << c.text << '"';
      EXPECT_EQ(v, *c.value) << c.text;  // exact: the nearest double to the text
    } else {
      EXPECT_LT(rc, 0) << '"' << c.text << '"';
    }
  }
}

// A locale with "," as decimal point must change nothing, reading or writing.
TEST(Coordinates, TextsIgnoreTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
  // setlocale returns null for a locale that is not installed, so the names are tried in turn
  // until one takes effect.
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
  double v = 0;
  EXPECT_EQ(ReadDecimal("1234.5", &v), 0);
  EXPECT_EQ(v, 1234.5);
  EXPECT_EQ(FormatFixed(1234.5, 4, 12, true), "0001234.5000");
  // The locale belongs to the whole process, so it is put back before the skip below leaves the
  // function; otherwise later tests would run with the decimal comma.
  std::setlocale(LC_ALL, "C");
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
}

// --- Integer angle units and texts -------------------------------------------

TEST(SemicircleUnits, RoundHalvesAwayFromZero) {
  // One semicircle is 0.0301748514 hundredths of an arc second and
  // 0.0050291419 thousandths of a minute.
  struct Case {
    // 2^31 semicircles are 180 degrees, so 1073741824, which is 2^30, is 90. The smallest value is
    // spelled as -2147483647 - 1 because 2147483648 does not fit an int before the minus is
    // applied.
    std::int32_t semi;
    std::int32_t centi;
    std::int32_t milli;
  } cases[] = {
      {0, 0, 0},
      {1073741824, 32400000, 5400000},    // 90 degrees
      {-1073741824, -32400000, -5400000},
      {2147483647, 64800000, 10800000},   // just under 180
      {-2147483647 - 1, -64800000, -10800000},
      {17, 1, 0},      // 0.51297... rounds up
      {-17, -1, 0},    // and away from zero below
      {16, 0, 0},      // 0.4828 rounds down
      {100, 3, 1},     // 3.0175, 0.5029: milli rounds up
      {-100, -3, -1},
  };
  for (const auto& c : cases) {
    const LatLonSemi a = SemicirclesToCentiArcSeconds({c.semi, c.semi});
    const LatLonSemi m = SemicirclesToMilliMinutes({c.semi, c.semi});
    EXPECT_EQ(a.lat, c.centi) << c.semi;
    EXPECT_EQ(a.lon, c.centi) << c.semi;
    EXPECT_EQ(m.lat, c.milli) << c.semi;
  }
}

TEST(FormatDms, LatitudeAndLongitudeTexts) {
  struct Case {
    // The value counts hundredths of an arc second, 360000 to a degree and 6000 to a minute. For
    // 21122396 that is 58 degrees with 242396 left, then 40 minutes with 2396 left, hence 23.96
    // seconds. The smallest 32-bit value has no positive counterpart in 32 bits, so its size must
    // be taken in a wider type.
    std::int32_t v;
    bool latitude;
    const char* text;
  } cases[] = {
      {21122396, true, "N 58  40  23.96"},
      {3017485, false, "E 008  22  54.85"},
      {-1, true, "S 00  00  00.01"},
      {-1, false, "W 000  00  00.01"},
      {0, true, "N 00  00  00.00"},
      {0, false, "E 000  00  00.00"},
      {32400000, true, "N 90  00  00.00"},
      {-64800000, false, "W 180  00  00.00"},
      {6599, true, "N 00  01  05.99"},
      {-2147483647 - 1, false, "W 5965  13  56.48"},  // nonsense in, no crash out
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDms(c.v, c.latitude), c.text) << c.v;
    // The wide form must hold the same characters. They are all ASCII here, so narrowing them one
    // by one loses nothing.
    const std::u16string wide = FormatDmsWide(c.v, c.latitude);
    EXPECT_EQ(std::string(wide.begin(), wide.end()), c.text) << c.v;
  }
}

TEST(FormatDms, ReadsBackThroughReadLatLonText) {
  // A fixed seed gives the same angles in each run, so a failure can be repeated.
  std::mt19937 gen(7);
  // The limits lie one hundredth of a second inside 90 and 180 degrees, because the writer can
  // produce those two values but the reader refuses them.
  std::uniform_int_distribution<std::int32_t> lat(-32399999, 32399999), lon(-64799999, 64799999);
  for (int k = 0; k < 2000; ++k) {
    const std::int32_t v = k % 2 ? lat(gen) : lon(gen);
    const bool isLat = k % 2;
    double r = 0;
    ASSERT_EQ(ReadLatLonText(FormatDms(v, isLat), isLat, &r), 0) << FormatDms(v, isLat);
    // Turns the radians back into hundredths of an arc second, the unit of v; the tolerance is a
    // small fraction of one unit.
    EXPECT_NEAR(r * kRadToDeg * 360000.0, v, 1e-4) << FormatDms(v, isLat);
  }
}

TEST(FormatDmsFine, FiveDecimalsAndTheCarryIntoTheNextSecond) {
  struct Case {
    // Rounding to five decimals has to happen before the split into parts. 59.999996 rounds to
    // 60.00000 and must become a new minute, not "60.00000" seconds; 3599.9999999 carries through
    // the minutes into the degrees.
    double arcSeconds;  // signed
    bool latitude;
    const char* text;
  } cases[] = {
      {58 * 3600 + 40 * 60 + 23.96, true, "N 58 40 23.96000"},
      {-(8 * 3600 + 22 * 60 + 54.85), false, "W 008 22 54.85000"},
      {59.999996, true, "N 00 01 00.00000"},   // carries into the next whole second
      {59.999994, true, "N 00 00 59.99999"},
      {3599.9999999, false, "E 001 00 00.00000"},
      {0.0, true, "N 00 00 00.00000"},
  };
  for (const auto& c : cases) {
    // The function takes radians; 206264.8062471 is the number of arc seconds in one.
    EXPECT_EQ(FormatDmsFine(c.arcSeconds / 206264.8062471, c.latitude), c.text) << c.arcSeconds;
  }
}

TEST(FormatFixed, WidthsAndPadding) {
  EXPECT_EQ(FormatFixed(512345.67891, 4, 12, true), "0512345.6789");
  // The sign counts towards the width and comes before the zeros, so the whole text is 12
  // characters long.
  EXPECT_EQ(FormatFixed(-12.5, 4, 12, true), "-000012.5000");
  EXPECT_EQ(FormatFixed(5123456.78915, 4, 12, true), "5123456.7891");  // binary value below .5
  EXPECT_EQ(FormatFixed(123456789012.0, 4, 12, true), "123456789012.0000");  // never cut
  EXPECT_EQ(FormatFixed(0.0, 2), "0.00");
  EXPECT_EQ(FormatFixed(110574.3889, 2), "110574.39");
  // Without the last argument the text is filled with blanks in place of zeros.
  EXPECT_EQ(FormatFixed(3.5, 1, 6), "   3.5");
  // Whole metres are padded to seven digits, and a half is rounded up.
  EXPECT_EQ(FormatWholeMetres(512345.5), "0512346");
  EXPECT_EQ(FormatWholeMetres(5123456.49), "5123456");
  EXPECT_EQ(FormatWholeMetres(12.0), "0000012");
  // Far beyond a 32-bit integer, where a plain conversion would be undefined; the result is held
  // at the largest such value.
  EXPECT_EQ(FormatWholeMetres(1e300), "2147483647");
  EXPECT_EQ(FormatUtmZone(5, 'N'), "05N");
  EXPECT_EQ(FormatUtmZone(32, 'V'), "32V");
}

// --- UTM zones and bands ------------------------------------------------------

TEST(Utm, BandLetters) {
  struct Case {
    // The southern edge belongs to a band, so 8 is already P and 7.99 still N. Everything south of
    // -80 is B, X reaches from 72 up to 84, and from there on it is Y.
    double lat;
    char band;
  } cases[] = {
      {-90, 'B'}, {-81, 'B'},   {-80.0000001, 'B'}, {-80, 'C'}, {-72.5, 'C'}, {-72, 'D'},
      {-8, 'M'},  {-0.0000001, 'M'}, {0, 'N'},      {7.99, 'N'}, {8, 'P'},    {56, 'V'},
      {63.9, 'V'}, {64, 'W'},   {71.999, 'W'},      {72, 'X'},   {80, 'X'},   {83.999, 'X'},
      {84, 'Y'},  {85, 'Y'},    {90, 'Y'},
  };
  for (const auto& c : cases) EXPECT_EQ(UtmBandLetter(Rad(c.lat)), c.band) << c.lat;
  // Every band from C to X is 8 degrees wide and they run in alphabet order
  // without I and O.
  const std::string bands = "CDEFGHJKLMNPQRSTUVWX";
  // Samples the middle of each step, from -76 for k = 0 to 76 for k = 19, so rounding at the edges
  // plays no part.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(UtmBandLetter(Rad(-80 + 8 * k + 4)), bands[k]) << k;
}

TEST(Utm, AutomaticZones) {
  struct Case {
    // Zones are normally six degrees wide: longitude 7.5 is 187.5 from the date line, 31 full
    // zones, so it lies in 32. Between 56 and 64 degrees north, zone 32 already begins at
    // longitude 3. Between 72 and 84, zones 31, 33, 35 and 37 share the range from 0 to 42, with
    // edges at 9, 21 and 33. Longitudes beyond 180 either way are held at zone 60 or 1.
    double lat, lon;
    int zone;
  } cases[] = {
      {60, 5, 32},   {60, 2, 31},    {60, 3, 32},    {60, 11.99, 32}, {60, 12, 33},  {55.9, 5, 31},
      {64.1, 5, 31}, {78, 15, 33},   {78, 8, 31},    {78, 0, 31},     {78, 9, 33},   {78, 21, 35},
      {78, 33, 37},  {78, 41.9, 37}, {78, 42, 38},   {78, -1, 30},    {84.5, 8, 32}, {46, 7.5, 32},
      {46, 6, 32},   {46, 5.99, 31}, {46, 0, 31},    {46, -0.01, 30}, {0, -180, 1},  {0, 180, 60},
      {0, 179.99, 60}, {0, -177, 1}, {-45, -174, 2}, {10, 200, 60},   {10, -200, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LatLonToUtm(Rad(c.lat), Rad(c.lon)).zone, c.zone) << c.lat << ' ' << c.lon;
  }
  // A given zone is used as it is, far outside it too; the band still comes
  // from the latitude.
  const UtmPosition forced = LatLonToUtm(Rad(60), Rad(5), 31);
  EXPECT_EQ(forced.zone, 31);
  EXPECT_EQ(forced.band, 'V');
  EXPECT_EQ(LatLonToUtm(Rad(-10), Rad(100), 5).zone, 5);
}

TEST(Utm, BandsTypedBack) {
  // 85 N is projected (no polar branch) but its band cannot be typed back.
  const UtmPosition north = LatLonToUtm(Rad(85), Rad(10));
  EXPECT_EQ(north.band, 'Y');
  int zone = 0;
  char band = 0;
  EXPECT_LT(ReadUtmZone(FormatUtmZone(north.zone, north.band), &zone, &band), 0);
  // South of -80 the band is B, which the reader does accept, so this text survives the way back,
  // unlike the one with Y.
  const UtmPosition south = LatLonToUtm(Rad(-81), Rad(10));
  EXPECT_EQ(south.band, 'B');
  ASSERT_EQ(ReadUtmZone(FormatUtmZone(south.zone, south.band), &zone, &band), 0);
  EXPECT_EQ(zone, 32);
  EXPECT_EQ(band, 'B');
}

TEST(Utm, KnownPositionsAndFalseOrigins) {
  // On the central meridian the easting is exactly the false easting; at
  // the equator the northing is 0 (north) and 10 000 000 just south of it.
  const UtmPosition eq = LatLonToUtm(0.0, Rad(9));
  EXPECT_EQ(eq.zone, 32);
  EXPECT_EQ(eq.band, 'N');
  EXPECT_NEAR(eq.easting, 500000.0, 1e-9);
  EXPECT_NEAR(eq.northing, 0.0, 1e-9);
  const UtmPosition south = LatLonToUtm(Rad(-1e-3), Rad(9));
  EXPECT_EQ(south.band, 'M');
  // A thousandth of a degree along the meridian is 110.574 m at the equator; the UTM scale of
  // 0.9996 on the central meridian shortens it to about 110.53 m, counted down from the false
  // northing.
  EXPECT_NEAR(south.northing, 10000000.0 - 110.574 * 0.9996, 0.01);
  // The band decides the hemisphere when reading, nothing else.
  const LatLonRad back = UtmToLatLon({south.easting, south.northing, 32, 'm'});
  EXPECT_NEAR(back.lat, Rad(-1e-3), 1e-12);
  const LatLonRad asNorth = UtmToLatLon({south.easting, south.northing, 32, 'C'});
  EXPECT_NEAR(asNorth.lat, back.lat, 1e-12);
  // With a northern letter no false northing is taken off, so the same number means almost 10 000
  // km north of the equator, close to the pole.
  const LatLonRad otherBand = UtmToLatLon({south.easting, south.northing, 32, 'N'});
  EXPECT_GT(otherBand.lat, Rad(80));
}

TEST(Utm, RoundTripWithinTheZone) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> lat(-80, 84), lon(-180, 180);
  for (int k = 0; k < 5000; ++k) {
    const double la = Rad(lat(gen)), lo = Rad(lon(gen));
    const UtmPosition u = LatLonToUtm(la, lo);
    const LatLonRad r = UtmToLatLon(u);
    // The two series are not exact inverses: measured up to 0.8 mm near 70
    // degrees; a millimetre on the ground is the bound.
    ASSERT_LT(std::fabs(r.lat - la) * 6.37e6, 0.001) << ExactDeg(la) << ' ' << ExactDeg(lo);
    // A difference in longitude covers less ground towards the poles, so it is scaled by the
    // cosine of the latitude; 6.37e6 is the Earth's radius in metres.
    ASSERT_LT(std::fabs(r.lon - lo) * std::cos(la) * 6.37e6, 0.001) << ExactDeg(la) << ' ' << ExactDeg(lo);
  }
}

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB

// The truncated series against an exact transverse Mercator. Measured: on
// the central meridian and out to 6 degrees from it the difference stays
// below 0.96 mm at every latitude from 80 S to 84 N (the meridian-arc
// constants); 9 degrees out it reaches 8 mm forward and 14 mm back.
TEST(UtmOracle, ForwardAndInverseAgreeWithAnExactProjection) {
  const auto& tm = GeographicLib::TransverseMercator::UTM();
  const auto& geod = GeographicLib::Geodesic::WGS84();
  std::mt19937 gen(3);
  // Six degrees to either side is twice the half width of a zone, so the points also cover
  // positions that belong to the neighbouring zones.
  std::uniform_real_distribution<double> lat(-80, 84), off(-6, 6);
  double worstForward = 0, worstInverse = 0, worstNearMeridian = 0;
  for (int k = 0; k < 4000; ++k) {
    const int zone = 1 + k % 60;
    // The central meridian of the zone; for zone 32 it is -183 + 192 = 9.
    const double cm = -183.0 + 6.0 * zone;
    const double la = Rad(lat(gen));
    const double lo = Rad(cm + off(gen));
    double x = 0, y = 0;
    tm.Forward(cm, ExactDeg(la), ExactDeg(lo), x, y);
    // GeographicLib's projection has the UTM scale but no false origin, so 500000 is added to the
    // easting and, for bands up to M, 10 000 000 to the northing.
    x += 500000;
    if (UtmBandLetter(la) <= 'M') y += 10000000;
    // The zone is passed in, because many of these points would get another one automatically and
    // could not be compared.
    const UtmPosition u = LatLonToUtm(la, lo, zone);
    const double e = std::hypot(u.easting - x, u.northing - y);
    worstForward = std::max(worstForward, e);
    if (std::fabs(ExactDeg(lo) - cm) < 1.0) worstNearMeridian = std::max(worstNearMeridian, e);
    // Starts from the exact x and y and not from u, so an error of the forward series can neither
    // hide nor enlarge one of the inverse.
    const LatLonRad r = UtmToLatLon({x, y, zone, u.band});
    double s12 = 0;
    // The geodesic between the starting point and the point found gives the inverse's error
    // directly in metres on the ground.
    geod.Inverse(ExactDeg(la), ExactDeg(lo), ExactDeg(r.lat), ExactDeg(r.lon), s12);
    worstInverse = std::max(worstInverse, s12);
  }
  EXPECT_LT(worstNearMeridian, 0.001);
  EXPECT_LT(worstForward, 0.001);
  EXPECT_LT(worstInverse, 0.001);
  // Stores the largest differences in the test report, so their size can be seen even when the
  // limits hold.
  RecordProperty("worst_forward_mm", std::to_string(worstForward * 1000));
  RecordProperty("worst_inverse_mm", std::to_string(worstInverse * 1000));
}

// Zones and bands against the standard UTM grid away from the exceptions'
// edges (GeographicLib knows Norway and Svalbard too).
TEST(UtmOracle, ZonesAndBandsAgreeWithTheStandardGrid) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> lat(-79.9, 83.9), lon(-179.9, 179.9);
  for (int k = 0; k < 5000; ++k) {
    // Edges of bands lie at multiples of 8 degrees, and those of zones at multiples of 3,
    // including the special ones at 3, 9, 21 and 33; points within about a millionth of such a
    // multiple are left out.
    double la = lat(gen), lo = lon(gen);
    // Keep clear of the boundaries, where the two rounding rules may differ.
    if (std::fabs(la / 8 - std::round(la / 8)) < 1e-6 || std::fabs(lo / 3 - std::round(lo / 3)) < 1e-6) continue;
    const UtmPosition u = LatLonToUtm(Rad(la), Rad(lo));
    // Taken back from the radians, so that the library judges the very point that LatLonToUtm was
    // given.
    const double dla = ExactDeg(Rad(la)), dlo = ExactDeg(Rad(lo));
    ASSERT_EQ(u.zone, GeographicLib::UTMUPS::StandardZone(dla, dlo)) << la << ' ' << lo;
    int zone = 0;
    bool north = false;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(dla, dlo, zone, north, x, y);
    std::string mgrs;
    // Precision 0 leaves out the digits. The text starts with two digits for the zone, so the band
    // letter is at index 2.
    GeographicLib::MGRS::Forward(zone, north, x, y, dla, 0, mgrs);
    ASSERT_EQ(u.band, mgrs.at(2)) << la << ' ' << lo;
    // Letters after M are northern, the rule by which a band alone decides the hemisphere.
    ASSERT_EQ(u.band > 'M', north) << la << ' ' << lo;
  }
}

#endif  // KESTRIX_HAVE_GEOGRAPHICLIB

}  // namespace
}  // namespace kx
