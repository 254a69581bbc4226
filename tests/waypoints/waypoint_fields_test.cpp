/*
 * Exercises the checks behind a waypoint dialog without a window: texts go in as WaypointFields,
 * ScriptedUi catches the messages and a Waypoint comes out. Geographic and Utm supply complete
 * valid field sets, which the refusal cases then spoil. The last test starts from a record
 * instead, turns it into texts with ShowWaypointFields and expects the check to rebuild it.
 */
#include "waypoints/waypoint_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "track_files/xml_text.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

WaypointFields Geographic() {
  WaypointFields f;
  f.identifier = "top";
  f.height = "2345";
  f.comment = "Summit";
  f.timestamp = "2007-08-10T12:34:56";
  f.latitude = "N 47  30  15.00";
  f.longitude = "E 008  22  54.85";
  return f;
}

// The geographic texts stay filled in, but with utm set the position comes from zone, easting and
// northing. Easting 500000 is the central meridian of zone 32, 9 E, so the two sets name different
// places.
WaypointFields Utm() {
  WaypointFields f = Geographic();
  f.utm = true;
  f.zone = "32T";
  f.easting = "0500000";
  f.northing = "5262000";
  return f;
}

TEST(WaypointEditChecks, FirstBadFieldInDialogOrderGivesItsMessage) {
  // make gives a valid set and change spoils it. Where two fields are spoilt, as with a blank
  // identifier and an empty height, only the earlier one may be reported, which pins the order of
  // the checks.
  struct Case {
    std::function<WaypointFields()> make;
    std::function<void(WaypointFields&)> change;
    const char* message;
  } cases[] = {
      {Geographic, [](WaypointFields& f) { f.identifier = " "; f.height = ""; }, "Missing ID input"},
      {Geographic, [](WaypointFields& f) { f.identifier = "lake 1"; }, "Bad ID"},
      {Geographic, [](WaypointFields& f) { f.height = "  "; }, "Missing height input"},
      {Geographic, [](WaypointFields& f) { f.height = "12m"; }, "Bad height"},
      {Geographic, [](WaypointFields& f) { f.timestamp = ""; }, "Missing timestamp input"},
      {Geographic, [](WaypointFields& f) { f.timestamp = "2007-13-10T12:00:00"; }, "Bad timestamp input"},
      {Geographic, [](WaypointFields& f) { f.latitude = ""; f.longitude = "x"; }, "Missing latitude input"},
      {Geographic, [](WaypointFields& f) { f.latitude = "N 95 00 00"; }, "Bad latitude input"},
      {Geographic, [](WaypointFields& f) { f.longitude = " "; }, "Missing longitude input"},
      {Geographic, [](WaypointFields& f) { f.longitude = "E 8 61 00"; }, "Bad longitude input"},
      {Utm, [](WaypointFields& f) { f.zone = ""; }, "Missing zone input"},
      {Utm, [](WaypointFields& f) { f.zone = "61T"; }, "Bad zone input"},
      {Utm, [](WaypointFields& f) { f.easting = ""; }, "Missing easting input"},
      {Utm, [](WaypointFields& f) { f.easting = "50x000"; }, "Bad easting character"},
      {Utm, [](WaypointFields& f) { f.easting = "1000001"; }, "Easting value out of range"},
      {Utm, [](WaypointFields& f) { f.northing = ""; }, "Missing northing input"},
      {Utm, [](WaypointFields& f) { f.northing = "5 262 000"; }, "Bad northing character"},
      {Utm, [](WaypointFields& f) { f.northing = "-5"; }, "Northing value out of range"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    WaypointFields f = c.make();
    c.change(f);
    Waypoint record = Waypoint{};
    // A known identifier in the record makes a write before the refusal visible.
    record.SetIdentifier("KEPT");
    EXPECT_EQ(CheckWaypointFields(ui, f, record), -1) << c.message;
    // Exactly one box: checking stops at the first bad field.
    ASSERT_EQ(ui.Boxes().size(), 1u) << c.message;
    EXPECT_EQ(ui.Boxes()[0].text, c.message);
    EXPECT_EQ(ui.Boxes()[0].caption, "Edit waypoint");
    EXPECT_EQ(record.Identifier(), "KEPT") << "a refused OK leaves the record alone";
  }
}

TEST(WaypointEditChecks, GoodFieldsMakeTheRecord) {
  ScriptedUi ui;
  WaypointFields f = Geographic();
  // The leading blanks go, and the umlaut is two UTF-8 bytes that each turn into a dash, hence
  // "Gipfel --".
  f.comment = "  Gipfel \xC3\xBC";
  f.type = kWaypointAirfield;
  Waypoint w;
  ASSERT_EQ(CheckWaypointFields(ui, f, w), 0);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(w.Identifier(), "TOP");
  EXPECT_EQ(w.altitude, 2345);
  EXPECT_EQ(w.Comment(), "Gipfel --");
  EXPECT_EQ(w.time, ParseIsoTime("2007-08-10T12:34:56")->time);
  EXPECT_EQ(w.type, kWaypointAirfield);
  // Positions are signed 32-bit numbers with 2^31 standing for 180 degrees. One unit is about
  // 8.4e-8 degrees, so the tolerance of 1e-7 allows little more than one unit of rounding.
  const double latDeg = w.latitude * 180.0 / 2147483648.0;
  EXPECT_NEAR(latDeg, 47 + 30 / 60.0 + 15 / 3600.0, 1e-7);
  EXPECT_NEAR(w.longitude * 180.0 / 2147483648.0, 8 + 22 / 60.0 + 54.85 / 3600.0, 1e-7);
}

TEST(WaypointEditChecks, ShownFieldsReadBackToTheSameRecord) {
  Waypoint original;
  original.SetIdentifier("HUT-2");
  original.SetComment("Refuge");
  original.altitude = -12;
  original.time = ParseIsoTime("2009-01-02T03:04:05")->time;
  original.latitude = 566987654;   // about 47.5 N
  original.longitude = -99887766;  // about 8.4 W
  for (bool utm : {false, true}) {
    ScriptedUi ui;
    const WaypointFields f = ShowWaypointFields(original, utm);
    EXPECT_EQ(f.timestamp, "2009-01-02T03:04:05");
    Waypoint back;
    ASSERT_EQ(CheckWaypointFields(ui, f, back), 0) << utm << (ui.Boxes().empty() ? "" : ui.Boxes()[0].text);
    EXPECT_EQ(back.Identifier(), "HUT-2");
    EXPECT_EQ(back.Comment(), "Refuge");
    EXPECT_EQ(back.altitude, -12);
    EXPECT_EQ(back.time, original.time);
    // DMS texts carry hundredths of a second (about 0.3 m), UTM whole metres.
    const double tolerance = utm ? 1.5 / 111000.0 : 0.006 / 3600.0;
    // In UTM mode the tolerance is 1.5 m divided by about 111000 m per degree of latitude.
    EXPECT_NEAR(back.latitude * 180.0 / 2147483648.0, original.latitude * 180.0 / 2147483648.0, tolerance) << utm;
    // A degree of longitude is shorter by the cosine of the latitude, about 0.68 at 47.5 N, so the
    // same distance in metres needs roughly 1.5 times the tolerance.
    EXPECT_NEAR(back.longitude * 180.0 / 2147483648.0, original.longitude * 180.0 / 2147483648.0,
                tolerance * 1.5)
        << utm;
  }
}

}  // namespace
}  // namespace kx
