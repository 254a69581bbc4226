// The waypoint dialog's UTM box: the position moves to the other form,
// taken from what was typed when that reads, else from the last good one.
#include <gtest/gtest.h>

#include "shell/dlglist_waypoint_form.h"

namespace kx {
namespace {

Waypoint At(std::int32_t lat, std::int32_t lon) {
  Waypoint w;
  w.latitude = lat;
  w.longitude = lon;
  w.SetIdentifier("LAKE1");
  w.time = 1000000;
  return w;
}

// 47.5 N 8.25 E and 46 N 7 E in semicircles.
const Waypoint kShown = At(566697074, 98426334);
const Waypoint kTypedPlace = At(548801377, 83513253);

TEST(DlgListWaypointForm, TypedGeographicPositionIsShownAsUtm) {
  WaypointFields typed = ShowWaypointFields(kTypedPlace, false);
  typed.identifier = "x y";  // invalid fields other than the position are kept as typed
  typed.height = "12a";
  Waypoint lastGood = kShown;
  const WaypointFields out = SwitchWaypointPositionForm(typed, lastGood, true);
  const WaypointFields expected = ShowWaypointFields(kTypedPlace, true);
  EXPECT_TRUE(out.utm);
  EXPECT_EQ(out.zone, expected.zone);
  EXPECT_EQ(out.easting, expected.easting);
  EXPECT_EQ(out.northing, expected.northing);
  EXPECT_EQ(out.identifier, "x y");
  EXPECT_EQ(out.height, "12a");
  EXPECT_NEAR(lastGood.latitude, kTypedPlace.latitude, 2);
  EXPECT_NEAR(lastGood.longitude, kTypedPlace.longitude, 2);
}

TEST(DlgListWaypointForm, TypedUtmPositionIsShownAsGeographic) {
  WaypointFields typed = ShowWaypointFields(kTypedPlace, true);
  Waypoint lastGood = kShown;
  const WaypointFields out = SwitchWaypointPositionForm(typed, lastGood, false);
  EXPECT_FALSE(out.utm);
  // UTM in whole metres moves the point by less than a metre (about 100
  // semicircle units): the geographic text is that of the typed place.
  EXPECT_NEAR(lastGood.latitude, kTypedPlace.latitude, 150);
  EXPECT_NEAR(lastGood.longitude, kTypedPlace.longitude, 150);
  EXPECT_EQ(out.latitude, ShowWaypointFields(lastGood, false).latitude);
  EXPECT_EQ(out.longitude, ShowWaypointFields(lastGood, false).longitude);
  EXPECT_NE(out.latitude, ShowWaypointFields(kShown, false).latitude);
}

TEST(DlgListWaypointForm, PositionThatDoesNotReadFallsBackToLastGood) {
  struct Case {
    const char* what;
    bool utm;
    std::string WaypointFields::*field;
    const char* text;
  };
  const Case cases[] = {
      {"bad latitude", false, &WaypointFields::latitude, "N 47 30 1x"},
      {"empty longitude", false, &WaypointFields::longitude, ""},
      {"bad zone", true, &WaypointFields::zone, "99Q"},
      {"easting out of range", true, &WaypointFields::easting, "1000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaypointFields typed = ShowWaypointFields(kTypedPlace, c.utm);
    typed.*c.field = c.text;
    Waypoint lastGood = kShown;
    const WaypointFields out = SwitchWaypointPositionForm(typed, lastGood, !c.utm);
    const WaypointFields expected = ShowWaypointFields(kShown, !c.utm);
    EXPECT_EQ(out.latitude, expected.latitude);
    EXPECT_EQ(out.longitude, expected.longitude);
    EXPECT_EQ(out.zone, expected.zone);
    EXPECT_EQ(out.easting, expected.easting);
    EXPECT_EQ(out.northing, expected.northing);
    EXPECT_EQ(lastGood.latitude, kShown.latitude);
    EXPECT_EQ(lastGood.longitude, kShown.longitude);
  }
}

}  // namespace
}  // namespace kx
