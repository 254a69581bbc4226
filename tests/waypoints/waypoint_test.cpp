/*
 * Checks that a pilot number written as a position reads back as the same number, that a
 * waypoint's name and position yield a pilot identity, and that waypoint text is cut to fit its
 * fields. EncodePilotId and DecodePilotId are treated as inverses on sampled numbers, with an
 * empty result from the one and -1 from the other meaning failure. The recognition test then
 * builds on the encoder, feeding its position for 123 to RecognisePilotId under various names.
 */
#include "waypoints/waypoint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kx {
namespace {

// Degrees, minutes, seconds north/east as semicircles, from degrees.
std::int32_t Semi(double d, double m, double s) {
  // 180 degrees is 2^31 semicircles, one more than an int32 holds, so arguments must stay below
  // 180.
  return static_cast<std::int32_t>(std::llround((d + m / 60 + s / 3600) * 2147483648.0 / 180.0));
}

TEST(PilotIdCoordinates, SpellsDigitsAsDegreesMinutesSeconds) {
  EXPECT_EQ(EncodePilotId(123).value().lat, Semi(1, 2, 3));
  EXPECT_EQ(EncodePilotId(123).value().lon, 0);
  // The last three digits fill the latitude as 5 degrees, 6 minutes, 7 seconds; what is left, here
  // 4, fills the longitude from its seconds upwards.
  EXPECT_EQ(EncodePilotId(4567).value().lat, Semi(5, 6, 7));
  EXPECT_EQ(EncodePilotId(4567).value().lon, Semi(0, 0, 4));
  EXPECT_EQ(EncodePilotId(17999999).value().lon, Semi(179, 9, 9));
  for (std::int32_t n : {0, 7, 123, 4567, 98765, 1234567, 17999999}) {
    EXPECT_EQ(DecodePilotId(EncodePilotId(n).value()), n) << n;
  }
  // Beyond 180 degrees of longitude there is no position to spell.
  EXPECT_FALSE(EncodePilotId(18000000));
  EXPECT_FALSE(EncodePilotId(-1));
}

TEST(PilotIdCoordinates, DecodeRejectsPositionsThatSpellNoNumber) {
  EXPECT_EQ(DecodePilotId({Semi(12, 0, 0), 0}), -1);   // latitude degrees above 9
  EXPECT_EQ(DecodePilotId({Semi(1, 10, 0), 0}), -1);   // minutes above 9
  EXPECT_EQ(DecodePilotId({Semi(1, 0, 10), 0}), -1);
  EXPECT_EQ(DecodePilotId({0, INT32_MAX}), -1);  // rounds to 180 degrees
  EXPECT_EQ(DecodePilotId({-Semi(1, 2, 3), 0}), -1);
  EXPECT_EQ(DecodePilotId({Semi(1, 2, 3), -1}), -1);
  // Instruments round to thousandths of a minute: 3" is 0.050', 7" 0.117'.
  EXPECT_EQ(DecodePilotId({Semi(1, 2.050, 0), 0}), 123);
  // 6.117' is 6' 7.02" and 0.067' is 4.02", so the decoder has to round to whole seconds.
  EXPECT_EQ(DecodePilotId({Semi(5, 6.117, 0), Semi(0, 0.067, 0)}), 4567);
}

TEST(PilotIdWaypoints, RecognisesIdentityWaypoints) {
  const LatLonSemi p123 = EncodePilotId(123).value();
  EXPECT_EQ(RecognisePilotId("COMPID", p123, false), (PilotIdentity{123, -1}));
  EXPECT_EQ(RecognisePilotId("CIVLID", p123, false), (PilotIdentity{-1, 123}));
  EXPECT_EQ(RecognisePilotId("COMPID 123", p123, false), (PilotIdentity{123, -1}));
  EXPECT_FALSE(RecognisePilotId("COMPID", {Semi(12, 0, 0), 0}, false));
  EXPECT_FALSE(RecognisePilotId("TOP", p123, false));
  EXPECT_FALSE(RecognisePilotId("compid", p123, false));
  EXPECT_FALSE(RecognisePilotId("-042", p123, false));
  // With CompSpecial only the "-NNN" form counts, whatever its position.
  EXPECT_EQ(RecognisePilotId("-042", {0, 0}, true), (PilotIdentity{42, -1}));
  EXPECT_EQ(RecognisePilotId("-7X", {0, 0}, true), (PilotIdentity{7, -1}));
  EXPECT_FALSE(RecognisePilotId("-", {0, 0}, true));
  EXPECT_FALSE(RecognisePilotId("-X1", {0, 0}, true));
  EXPECT_FALSE(RecognisePilotId("COMPID", p123, true));
  EXPECT_EQ(PilotIdStatusText({42, -1}), "Comp ID = 42");
  EXPECT_EQ(PilotIdStatusText({-1, 9}), "CIVL ID = 9");
}

TEST(WaypointRecord, TextFieldsAreCutAndTerminated) {
  Waypoint w;
  w.SetIdentifier("ABCDEFG");
  w.SetComment(std::string(45, 'c'));
  EXPECT_EQ(w.Identifier(), "ABCDEF");
  EXPECT_EQ(w.Comment(), std::string(40, 'c'));
  w.SetIdentifier("TOP");
  EXPECT_EQ(w.Identifier(), "TOP");
  // The shorter name overwrites a longer one, so the terminator at 3 is what keeps the old "DEF"
  // from showing.
  EXPECT_EQ(w.identifier[3], '\0');
  EXPECT_EQ(w.identifier[6], '\0');
}

}  // namespace
}  // namespace kx
