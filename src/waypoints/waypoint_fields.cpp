/*
 * Turns a waypoint record into dialog texts and checks edited texts back into a record.
 * ShowWaypointFields fills only the position fields of the form asked for and notes that form in
 * utm; CheckWaypointFields reads utm to know which of them to parse. Both forms end as
 * semicircles, which is what the record stores.
 */
#include "waypoints/waypoint_fields.h"

#include <cstdio>

#include "core/coordinates.h"
#include "core/int_text.h"
#include "track_files/xml_text.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

std::string Trimmed(const std::string& text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// A UTM coordinate field: "Missing <what> input", "Bad <what> character",
// "<What> value out of range".
int ReadUtmMetres(Ui& ui, const std::string& text, const char* what, const char* What, double max,
                  double& value) {
  // This helper shows its own error, so a caller that gets -1 must return without showing another.
  // Blank is tested first to tell a missing value from a bad one.
  if (Blank(text)) {
    ui.ShowError(std::string("Missing ") + what + " input", kEditWaypointCaption);
    return -1;
  }
  if (ReadDecimal(text, &value) != 0) {
    ui.ShowError(std::string("Bad ") + what + " character", kEditWaypointCaption);
    return -1;
  }
  // Both ends count as valid: a northing of exactly 20000000 passes.
  if (value < 0 || value > max) {
    ui.ShowError(std::string(What) + " value out of range", kEditWaypointCaption);
    return -1;
  }
  return 0;
}

}  // namespace

std::string FormatWaypointTime(TrackTime time) {
  const CalendarTime c = TrackTimeToCalendar(time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

WaypointFields ShowWaypointFields(const Waypoint& record, bool utm) {
  WaypointFields f;
  f.identifier = std::string(record.Identifier());
  f.height = std::to_string(record.altitude);
  f.comment = std::string(record.Comment());
  f.timestamp = FormatWaypointTime(record.time);
  f.type = record.type;
  f.utm = utm;
  const LatLonRad r = SemicirclesToRadians({record.latitude, record.longitude});
  if (utm) {
    const UtmPosition p = LatLonToUtm(r.lat, r.lon);
    f.zone = FormatUtmZone(p.zone, p.band);
    f.easting = FormatWholeMetres(p.easting);
    f.northing = FormatWholeMetres(p.northing);
  } else {
    // FormatDms gets hundredths of an arc second, so 47 degrees 30 minutes 15 seconds is passed as
    // 17101500.
    const LatLonSemi cs = SemicirclesToCentiArcSeconds({record.latitude, record.longitude});
    f.latitude = FormatDms(cs.lat, true);
    f.longitude = FormatDms(cs.lon, false);
  }
  return f;
}

int CheckWaypointFields(Ui& ui, const WaypointFields& f, Waypoint& record) {
  auto fail = [&](const char* text) {
    ui.ShowError(text, kEditWaypointCaption);
    return -1;
  };
  std::string id;
  const int idResult = ReadTypedWaypointId(f.identifier, id);
  if (idResult == kWaypointIdEmpty) return fail("Missing ID input");
  if (idResult != kWaypointIdOk) return fail("Bad ID");
  if (Blank(f.height)) return fail("Missing height input");
  const auto height = ParseSignedInt(Trimmed(f.height));
  if (!height) return fail("Bad height");
  if (Blank(f.timestamp)) return fail("Missing timestamp input");
  const auto time = ParseIsoTime(Trimmed(f.timestamp));
  if (!time) return fail("Bad timestamp input");

  LatLonSemi position;
  // Only the fields of the chosen form are checked; texts left in the other form do not matter.
  if (f.utm) {
    if (Blank(f.zone)) return fail("Missing zone input");
    UtmPosition utm;
    if (ReadUtmZone(f.zone, &utm.zone, &utm.band) != 0) return fail("Bad zone input");
    if (ReadUtmMetres(ui, f.easting, "easting", "Easting", 1000000.0, utm.easting) != 0) return -1;
    if (ReadUtmMetres(ui, f.northing, "northing", "Northing", 20000000.0, utm.northing) != 0) return -1;
    position = RadiansToSemicircles(UtmToLatLon(utm));
  } else {
    if (Blank(f.latitude)) return fail("Missing latitude input");
    LatLonRad r;
    if (ReadLatLonText(f.latitude, true, &r.lat) != 0) return fail("Bad latitude input");
    if (Blank(f.longitude)) return fail("Missing longitude input");
    if (ReadLatLonText(f.longitude, false, &r.lon) != 0) return fail("Bad longitude input");
    position = RadiansToSemicircles(r);
  }

  // The new record is built aside and assigned after the last check, so no failure can leave the
  // caller's record half changed.
  Waypoint w;
  w.latitude = position.lat;
  w.longitude = position.lon;
  w.altitude = *height;
  w.SetIdentifier(id);
  // Cleaning replaces characters: "Hut (N)" is stored as "Hut -N-".
  w.SetComment(CleanWaypointComment(f.comment));
  w.time = time->time;
  // A type number other than kWaypointAirfield is stored as a plain point.
  w.type = f.type == kWaypointAirfield ? kWaypointAirfield : kWaypointPoint;
  record = w;
  return 0;
}

}  // namespace kx
