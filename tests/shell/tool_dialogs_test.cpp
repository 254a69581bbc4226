/*
 * Feeds the logic behind the tool dialogs with strings as a user would type them and checks the
 * result texts, or the ToolError whose message and caption would be shown instead. Tables of bad
 * input pin both the wording and the order in which fields are checked. Other tests pass the texts
 * one function produces back into the function that reads them, so writer and reader have to agree
 * on format. Results carry an error member that is asserted on before the texts or the error are
 * used. The tests share only constants, so they can run in any order.
 */
#include "shell/tool_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/coordinates.h"

namespace kx {
namespace {

// Calculate distance

const DistanceEndTexts kGeoFrom{"", "N 00 00 00.00", "E 000 00 00.00"};
// One degree of latitude north of kGeoFrom on the same meridian, so the expected length is that of
// a single meridian degree at the equator.
const DistanceEndTexts kGeoTo{"", "N 01 00 00.00", "E 000 00 00.00"};
const DistanceEndTexts kUtmFrom{"32U", "0500000", "5300000"};
// Differs from kUtmFrom by 1000 m of easting alone, in the same zone.
const DistanceEndTexts kUtmTo{"32U", "0501000", "5300000"};

// One spoiled input field and the error it must give. Field 0 makes sense only with utm set,
// because the zone is not read in geographic mode.
struct DistanceErrorCase {
  bool utm;
  bool to;       // which end the bad text is in
  int field;     // 0 zone, 1 first, 2 second
  std::string text;
  std::string message;
  std::string caption;
};

// Each case starts from two valid ends and replaces a single field, so the reported error can come
// from that field alone.
TEST(ComputeDistanceFromTexts, EachFieldsFailureHasItsMessageAndCaption) {
  const std::vector<DistanceErrorCase> cases = {
      {false, false, 1, "", "Missing input", "Reading FROM latitude"},
      {false, false, 1, "90", "Bad latitude input", "Reading FROM latitude"},
      {false, false, 2, "", "Missing input", "Reading FROM longitude"},
      {false, false, 2, "180", "Bad longitude input", "Reading FROM longitude"},
      {false, true, 1, "", "Missing input", "Reading TO latitude"},
      {false, true, 1, "58 60", "Bad latitude input", "Reading TO latitude"},
      {false, true, 2, "", "Missing input", "Reading TO longitude"},
      {false, true, 2, "N 8", "Bad longitude input", "Reading TO longitude"},
      {true, false, 0, "", "Missing input", "Reading FROM zone"},
      {true, false, 0, "61U", "Bad zone input", "Reading FROM zone"},
      {true, false, 1, "", "Missing input", "Reading FROM easting"},
      {true, false, 1, "5OO000", "Bad input", "Reading FROM easting"},
      {true, false, 2, "", "Missing input", "Reading FROM northing"},
      {true, false, 2, ".5", "Bad input", "Reading FROM northing"},
      {true, true, 0, "", "Missing input", "Reading TO zone"},
      // The TO zone's complaint is the plain one.
      {true, true, 0, "32", "Bad input", "Reading TO zone"},
      {true, true, 1, "", "Missing input", "Reading TO easting"},
      {true, true, 1, "1e5", "Bad input", "Reading TO easting"},
      {true, true, 2, "", "Missing input", "Reading TO northing"},
      {true, true, 2, "99999999999", "Bad input", "Reading TO northing"},
  };
  for (const DistanceErrorCase& c : cases) {
    DistanceEndTexts from = c.utm ? kUtmFrom : kGeoFrom;
    DistanceEndTexts to = c.utm ? kUtmTo : kGeoTo;
    // A reference to one of the two local copies: the bad text lands in the chosen end while the
    // shared constants stay valid for the next case.
    DistanceEndTexts& end = c.to ? to : from;
    (c.field == 0 ? end.zone : c.field == 1 ? end.first : end.second) = c.text;
    const DistanceOrError r = ComputeDistanceFromTexts(from, to, c.utm);
    // Must be an ASSERT, as the next line dereferences the error.
    ASSERT_TRUE(r.error) << c.caption << " [" << c.text << "]";
    EXPECT_EQ(*r.error, (ToolError{c.message, c.caption})) << "[" << c.text << "]";
    EXPECT_TRUE(r.distance.empty());
  }
}

// Several fields are bad at once here, so the caption shows which was read first: all of FROM
// before TO, and within an end the zone, then the first field, then the second.
TEST(ComputeDistanceFromTexts, TheFirstFailingFieldInReadingOrderIsReported) {
  // Every TO field bad, and the FROM longitude too: the FROM one is named.
  DistanceOrError r = ComputeDistanceFromTexts({"", "N 1", "x"}, {"", "x", "x"}, false);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->caption, "Reading FROM longitude");
  // In UTM mode the FROM northing comes before the TO zone.
  r = ComputeDistanceFromTexts({"32U", "500000", ""}, {"", "", ""}, true);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->caption, "Reading FROM northing");
  // The zone fields are not read in geographic mode.
  EXPECT_FALSE(ComputeDistanceFromTexts({"junk", "0", "0"}, {"", "1", "0"}, false).error);
}

TEST(ComputeDistanceFromTexts, GivesBothDistancesInMetresWithTwoDecimals) {
  const DistanceOrError geo = ComputeDistanceFromTexts(kGeoFrom, kGeoTo, false);
  ASSERT_FALSE(geo.error);
  // The two results use different earth models: a degree of latitude at the equator is about
  // 110574 m on the ellipsoid, but 6371000 x pi / 180 = 111195 m on the sphere.
  EXPECT_NEAR(std::atof(geo.distance.c_str()), 110574.0, 1.0);
  EXPECT_NEAR(std::atof(geo.fai.c_str()), 111195.0, 1.0);
  // The tail from the point on is three characters, the point itself and two decimals.
  EXPECT_EQ(geo.distance.substr(geo.distance.find('.')).size(), 3u);

  // The eastings are 500000 and 501000, and 500000 is the central meridian, where the grid scale
  // is 0.9996. The expected value is therefore 1000 / 0.9996, about 1000.40 m.
  const DistanceOrError utm = ComputeDistanceFromTexts(kUtmFrom, kUtmTo, true);
  ASSERT_FALSE(utm.error);
  // 1000 m of easting near the central meridian, a little less on the ground.
  EXPECT_NEAR(std::atof(utm.distance.c_str()), 1000.0 / 0.9996, 0.5);

  const DistanceOrError same = ComputeDistanceFromTexts(kGeoFrom, kGeoFrom, false);
  EXPECT_EQ(same.distance, "0.00");
  EXPECT_EQ(same.fai, "0.00");
}

TEST(ShowDistanceEnd, TheShownTextsReadBackToTheSamePlace) {
  // Semicircles, with 2^31 standing for 180 degrees: 700000000 is about 58.673 degrees north and
  // 100000000 about 8.382 degrees east.
  const LatLonSemi p{700000000, 100000000};
  const DistanceEndTexts geo = ShowDistanceEnd(p, false);
  EXPECT_TRUE(geo.zone.empty());
  EXPECT_EQ(geo.first.substr(0, 2), "N ");
  EXPECT_EQ(geo.second.substr(0, 2), "E ");
  const DistanceEndTexts utm = ShowDistanceEnd(p, true);
  EXPECT_EQ(utm.first.size(), 6u + 1u);  // "%07d"
  for (const bool mode : {false, true}) {
    const DistanceEndTexts t = ShowDistanceEnd(p, mode);
    // The shown texts serve as both ends, so they must parse in the mode that produced them and
    // give a zero distance.
    const DistanceOrError r = ComputeDistanceFromTexts(t, t, mode);
    // The streamed caption is evaluated only if the assertion fails, that is, when there is an
    // error to dereference.
    ASSERT_FALSE(r.error) << r.error->caption;
    EXPECT_EQ(r.distance, "0.00");
  }
}

// One tool state is reused throughout, so each later call also has to replace the ends the
// previous one left.
TEST(ChooseDistanceEnds, WaypointsFirstThenTheSelectedTrackPoints) {
  DistanceToolState tool;
  ChooseDistanceEnds(tool, {}, {});
  EXPECT_EQ(tool.from.lat, 700000000);
  EXPECT_EQ(tool.to.lon, 100000000);
  // With waypoints only, both ends take the first one; the second, {3, 4}, is not used.
  ChooseDistanceEnds(tool, {{1, 2}, {3, 4}}, {});
  EXPECT_EQ(tool.from.lat, 1);
  EXPECT_EQ(tool.to.lat, 1);
  // Selected track points override the waypoint: the first and last of the selection become the
  // ends, and {12, 13} in between is skipped.
  ChooseDistanceEnds(tool, {{1, 2}}, {{10, 11}, {12, 13}, {14, 15}});
  EXPECT_EQ(tool.from.lat, 10);
  EXPECT_EQ(tool.to.lat, 14);
  // A single selected point is first and last at once, so it fills both ends.
  ChooseDistanceEnds(tool, {{1, 2}}, {{20, 21}});
  EXPECT_EQ(tool.from.lat, 20);
  EXPECT_EQ(tool.to.lat, 20);
}

// Coordinate conversion

TEST(ConvertUtmTextToDegrees, ChecksZoneEastingNorthingInOrder) {
  struct Case {
    std::string zone, easting, northing, text, caption;
  };
  // Rows with more than one bad field prove the order: "32A" is reported although easting and
  // northing are empty, and "5e5" although the northing is.
  const std::vector<Case> cases = {
      {"", "500000", "5300000", "Missing input", "Decoding zone string"},
      {"32", "500000", "5300000", "Bad input", "Decoding zone string"},
      {"32A", "", "", "Bad input", "Decoding zone string"},
      {"32U", "", "5300000", "Missing input", "Decoding easting string"},
      {"32U", "5e5", "", "Bad input", "Decoding easting string"},
      {"32U", "500000", "", "Missing input", "Decoding northing string"},
      {"32U", "500000", "53OOOOO", "Bad input", "Decoding northing string"},
  };
  for (const Case& c : cases) {
    const DegreesOrError r = ConvertUtmTextToDegrees(c.zone, c.easting, c.northing);
    ASSERT_TRUE(r.error) << c.zone << "/" << c.easting << "/" << c.northing;
    EXPECT_EQ(*r.error, (ToolError{c.text, c.caption}));
  }
}

TEST(ConvertDegreesTextToUtm, ChecksLatitudeLongitudeThenATypedZone) {
  struct Case {
    std::string lat, lon, zone, text, caption;
  };
  // An empty zone is no error, since it asks for the zone to be chosen. A typed one needs a number
  // in range and a band letter, so "32" and "0V" both fail.
  const std::vector<Case> cases = {
      {"", "8", "junk", "Missing input", "Decoding latitude string"},
      {"90", "8", "", "Bad latitude input", "Decoding latitude string"},
      {"58", "", "", "Missing input", "Decoding longitude string"},
      {"58", "W", "", "Bad longitude input", "Decoding longitude string"},
      {"58", "8", "32", "Bad zone input", "Decoding zone string"},
      {"58", "8", "0V", "Bad zone input", "Decoding zone string"},
  };
  for (const Case& c : cases) {
    const UtmOrError r = ConvertDegreesTextToUtm(c.lat, c.lon, c.zone);
    ASSERT_TRUE(r.error) << c.lat << "/" << c.lon << "/" << c.zone;
    EXPECT_EQ(*r.error, (ToolError{c.text, c.caption}));
  }
}

TEST(ConvertDegreesTextToUtm, ChoosesOrKeepsTheZoneAndReadsBack) {
  // The Norway exception, and the band always from the latitude.
  UtmOrError r = ConvertDegreesTextToUtm("60", "5", "");
  ASSERT_FALSE(r.error);
  // By plain six-degree zones 5 E would fall in 31; band V widens zone 32 westwards to 3 E.
  EXPECT_EQ(r.texts.zone, "32V");
  r = ConvertDegreesTextToUtm("60", "5", "31c");
  ASSERT_FALSE(r.error);
  // The typed number 31 is kept, but the typed letter c gives way to V, the band of 60 N.
  EXPECT_EQ(r.texts.zone, "31V");
  // Twelve characters with the point at index 7: seven digits, the point and four decimals.
  EXPECT_EQ(r.texts.easting.size(), 12u);
  EXPECT_EQ(r.texts.easting.find('.'), 7u);

  r = ConvertDegreesTextToUtm("N 58 40 23.96", "E 008 22 54.85", "");
  ASSERT_FALSE(r.error);
  const DegreesOrError back = ConvertUtmTextToDegrees(r.texts.zone, r.texts.easting, r.texts.northing);
  ASSERT_FALSE(back.error);
  // Back to the same seconds within a millimetre's worth, five decimals.
  EXPECT_EQ(back.texts.latitude.substr(0, 8), "N 58 40 ");
  // Skips the eight characters "N 58 40 " to read the seconds alone; the longitude below needs
  // nine because its degrees have three digits.
  EXPECT_NEAR(std::atof(back.texts.latitude.c_str() + 8), 23.96, 1e-4);
  EXPECT_EQ(back.texts.longitude.substr(0, 9), "E 008 22 ");
  EXPECT_NEAR(std::atof(back.texts.longitude.c_str() + 9), 54.85, 1e-4);
  EXPECT_EQ(back.texts.latitude.size(), std::string("N 58 40 23.96000").size());

  // The southern hemisphere through the band letter.
  r = ConvertDegreesTextToUtm("S 33 55 30", "E 18 25", "");
  ASSERT_FALSE(r.error);
  const DegreesOrError south = ConvertUtmTextToDegrees(r.texts.zone, r.texts.easting, r.texts.northing);
  ASSERT_FALSE(south.error);
  // UTM northings in the south count from a false origin of 10000000 m, so reading back S depends
  // on the band letter in the zone text.
  EXPECT_EQ(south.texts.latitude.substr(0, 8), "S 33 55 ");
}

// Set COM port

TEST(ChoosePortName, NumbersPathsAndTheListedRow) {
  struct Case {
    std::string typed, listed, name, error;
  };
  // Typed text wins over the listed row. Digits alone are a port number, and from 10 up Windows
  // needs the device prefix. A number too long for an int is still a range error, while a sign,
  // blank or letter is an input error. Text starting with a slash is taken as a path unchanged.
  const std::vector<Case> cases = {
      {"", "/dev/ttyUSB0", "/dev/ttyUSB0", ""},
      {"", "", "", "Dialog box error"},
      {"1", "/dev/ttyUSB0", "COM1", ""},
      {"9", "", "COM9", ""},
      {"10", "", "\\\\.\\COM10", ""},
      {"20", "", "\\\\.\\COM20", ""},
      {"21", "", "", "User port out of range (1-20)"},
      {"0", "", "", "User port out of range (1-20)"},
      {"99999999999999", "", "", "User port out of range (1-20)"},
      {"3a", "", "", "User port input error"},
      {" 3", "", "", "User port input error"},
      {"-1", "", "", "User port input error"},
      {"COM3", "", "", "User port input error"},
      {"/dev/pts/7", "/dev/ttyUSB0", "/dev/pts/7", ""},
      {"/", "", "/", ""},
  };
  for (const Case& c : cases) {
    const PortOrError r = ChoosePortName(c.typed, c.listed);
    // An empty error text marks a row that must succeed.
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << "[" << c.typed << "]";
      EXPECT_EQ(r.name, c.name) << "[" << c.typed << "]";
    } else {
      ASSERT_TRUE(r.error) << "[" << c.typed << "]";
      EXPECT_EQ(*r.error, (ToolError{c.error, "Select COM port"})) << "[" << c.typed << "]";
    }
  }
}

TEST(PortRows, SelectsTheCurrentPortAndFallsBackToCom1) {
  PortListRows rows = PortRows({"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyS0");
  EXPECT_FALSE(rows.fallback);
  EXPECT_EQ(rows.selected, 1);
  // A current port that is not in the list selects row 0 without setting the fallback flag, which
  // is kept for an empty list.
  rows = PortRows({"/dev/ttyUSB0", "/dev/ttyS0"}, "COM4");
  EXPECT_EQ(rows.selected, 0);
  rows = PortRows({}, "/dev/pts/3");
  EXPECT_TRUE(rows.fallback);
  EXPECT_EQ(rows.names, std::vector<std::string>{"COM1"});
  EXPECT_EQ(rows.selected, 0);
}

// Set .csv parameters

TEST(ApplyCsvParameters, StoresAllEightOrNothing) {
  Settings s = Settings::Defaults();
  CsvParameterTexts t;
  t.absTime = t.accDist = t.units400 = true;
  // Outer blanks are ignored, and an empty or all-blank number is stored as 0.
  t.speed = " 30 ";
  t.vario = "";
  t.bearing = "   ";
  // The returned error is empty on success.
  ASSERT_FALSE(ApplyCsvParameters(t, s));
  EXPECT_EQ(s.CsvAbsTime, 1);
  EXPECT_EQ(s.CsvRelTime, 0);
  EXPECT_EQ(s.CsvRelDist, 0);
  EXPECT_EQ(s.CsvAccDist, 1);
  EXPECT_EQ(s.Csv400deg, 1);
  EXPECT_EQ(s.CsvSpeed, 30);
  EXPECT_EQ(s.CsvVario, 0);
  EXPECT_EQ(s.CsvBearing, 0);

  // Shown again as they were stored; 0 as a blank.
  const CsvParameterTexts shown = CsvParametersOf(s);
  EXPECT_TRUE(shown.absTime && shown.accDist && shown.units400 && !shown.relTime);
  EXPECT_EQ(shown.speed, "30");
  EXPECT_EQ(shown.vario, "");

  struct Case {
    std::string speed, vario, bearing, error;
  };
  // Bearing is checked first, then speed, then vario: "3.5" is reported although the vario "x" is
  // bad too. Only unsigned whole numbers pass, and a blank between digits is refused.
  const std::vector<Case> bad = {
      {"", "", "1 0", "Bad bearing input"},
      {"x", "x", "-5", "Bad bearing input"},  // bearing is checked first
      {"3.5", "x", "", "Bad speed input"},
      {"", "+2", "", "Bad vario input"},
      {"", "99999999999", "", "Bad vario input"},
  };
  for (const Case& c : bad) {
    Settings before = s;
    CsvParameterTexts e;
    // A valid change sent along with the bad number. CsvRelTime is 0 at this point, so storing the
    // flags before checking the numbers would show up as 1.
    e.relTime = true;
    e.speed = c.speed;
    e.vario = c.vario;
    e.bearing = c.bearing;
    const auto error = ApplyCsvParameters(e, s);
    ASSERT_TRUE(error) << c.error;
    EXPECT_EQ(*error, (ToolError{c.error, "Check csv parameters"}));
    EXPECT_EQ(s.CsvRelTime, before.CsvRelTime);
    EXPECT_EQ(s.CsvSpeed, before.CsvSpeed);
  }
}

}  // namespace
}  // namespace kx
