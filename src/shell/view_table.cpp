/*
 * Works out the columns, the row count and the cell texts of the main list from AppState.
 * ViewCellText finds the Cell in the same ColumnDef table that ViewColumns reads, then hands it
 * with the row's record to the cell function of the view; track and waypoint cells that are
 * positions go on to PositionText. Nothing is cached, so each call formats its text afresh. One
 * list must use the same view mode and utm flag in its calls, because a column number has meaning
 * only within one table.
 */
#include "shell/view_table.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include "analysis/flight_stats.h"
#include "core/coordinates.h"
#include "state/app_state.h"
#include "ui/ui.h"
#include "waypoints/waypoint_fields.h"

namespace kx {

namespace {

// What a cell may hold, whatever room the list offers.
constexpr std::size_t kCellMax = 79;

// The columns, in order; their positions are what ViewCellText's column means.
enum class Cell {
  // Names the content of a cell, not its place: Latitude stands at index 1 in kWaypointDegrees and
  // at index 2 in kTrackDegrees. The place comes from the order of the tables below.
  Date, Time, Latitude, Longitude, Zone, Easting, Northing, GpsHeight, BaroGpsHeight, Speed,
  WaypointId, WaypointHeight, WaypointType, WaypointName, WaypointTime,
  CtrName, CtrFloor, CtrCeiling, CtrDistance, CtrSegments,
  PilotName, PilotCompetitionId, PilotCivlId, PilotDevice,
};

// One entry ties heading, width and content together, so moving an entry moves all three and no
// other code has to follow.
struct ColumnDef {
  const char* title;
  int widthChars;
  Cell cell;
};

constexpr ColumnDef kWaypointDegrees[] = {
    {"ID", 9, Cell::WaypointId},          {"Latitude", 13, Cell::Latitude}, {"Longitude", 14, Cell::Longitude},
    {"Height", 7, Cell::WaypointHeight},  {"T", 3, Cell::WaypointType},     {"Name", 50, Cell::WaypointName},
    {"Time", 18, Cell::WaypointTime},
};
constexpr ColumnDef kWaypointUtm[] = {
    {"ID", 9, Cell::WaypointId},         {"Zone", 6, Cell::Zone},          {"Easting", 8, Cell::Easting},
    {"Northing", 8, Cell::Northing},     {"Height", 7, Cell::WaypointHeight}, {"T", 3, Cell::WaypointType},
    {"Name", 50, Cell::WaypointName},    {"Time", 18, Cell::WaypointTime},
};
constexpr ColumnDef kTrackDegrees[] = {
    {"UTC date", 10, Cell::Date},        {"UTC time", 9, Cell::Time},         {"Latitude", 13, Cell::Latitude},
    {"Longitude", 14, Cell::Longitude},  {"H (GPS)", 8, Cell::GpsHeight},     {"H (B-G)", 8, Cell::BaroGpsHeight},
    {"km/h", 7, Cell::Speed},
};
constexpr ColumnDef kTrackUtm[] = {
    {"UTC date", 10, Cell::Date},     {"UTC time", 9, Cell::Time},      {"Zone", 6, Cell::Zone},
    {"Easting", 8, Cell::Easting},    {"Northing", 8, Cell::Northing},  {"H (GPS)", 8, Cell::GpsHeight},
    {"H (B-G)", 8, Cell::BaroGpsHeight}, {"km/h", 7, Cell::Speed},
};
constexpr ColumnDef kCtr[] = {
    {"Name", 22, Cell::CtrName},          {"Floor (Remark)", 15, Cell::CtrFloor}, {"Ceiling", 15, Cell::CtrCeiling},
    {"Distance", 9, Cell::CtrDistance},   {"Segments", 9, Cell::CtrSegments},
};
constexpr ColumnDef kPilots[] = {
    {"Name", 22, Cell::PilotName},
    {"Comp. ID", 10, Cell::PilotCompetitionId},
    {"CIVL ID", 10, Cell::PilotCivlId},
    {"Device", 22, Cell::PilotDevice},
};

// The spans point at constant tables that live as long as the program, so they may be returned and
// kept. An unknown view mode gives an empty span, which later reads as a view without columns.
std::span<const ColumnDef> Columns(int viewMode, bool utm) {
  switch (viewMode) {
    case kViewWaypoints:
      // Both branches are spelled as spans because the tables differ in length, 8 entries against
      // 7, and the arrays themselves have no common type.
      return utm ? std::span<const ColumnDef>(kWaypointUtm) : std::span<const ColumnDef>(kWaypointDegrees);
    case kViewTracklog:
      return utm ? std::span<const ColumnDef>(kTrackUtm) : std::span<const ColumnDef>(kTrackDegrees);
    case kViewCtr:
      return kCtr;
    case kViewPilotList:
      return kPilots;
    default:
      return {};
  }
}

std::string Decimal(std::int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, plus the closing zero.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return buf;
}

// Decimetres as whole metres, halves away from zero. A negative value keeps
// its sign even when it rounds to nothing ("-0"), so a point below the datum
// still reads as one. 64 bits: no altitude an instrument sends can overflow
// on the way.
std::string DecimetreText(std::int64_t d) {
  // Division cuts towards zero, so half a metre is added first: 126 gives 131 / 10 = 13, and 4
  // gives 0.
  if (d >= 0) return Decimal((d + 5) / 10);
  // The magnitude is rounded as above and the sign put in front by hand: -126 gives 131 / 10 and
  // reads "-13", and -5 reads "-1".
  return "-" + Decimal((5 - d) / 10);
}

std::string DateText(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string TimeText(TrackTime t) {
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buf;
}

// The position cells the track log and the waypoints share.
std::string PositionText(Cell cell, LatLonSemi position) {
  switch (cell) {
    case Cell::Latitude:
      return FormatDms(SemicirclesToCentiArcSeconds(position).lat, true);
    case Cell::Longitude:
      return FormatDms(SemicirclesToCentiArcSeconds(position).lon, false);
    default:
      break;
  }
  // Reached by the UTM cells only, so the degree display does not pay for the projection. Zone,
  // easting and northing each project the position again.
  const LatLonRad r = SemicirclesToRadians(position);
  const UtmPosition utm = LatLonToUtm(r.lat, r.lon);
  switch (cell) {
    case Cell::Zone:
      return FormatUtmZone(utm.zone, utm.band);
    case Cell::Easting:
      return FormatWholeMetres(utm.easting);
    case Cell::Northing:
      return FormatWholeMetres(utm.northing);
    default:
      return {};
  }
}

// The row is not checked here; ViewCellText has already compared it with ViewRowCount.
std::string TrackCell(const AppState& state, Cell cell, std::size_t row) {
  const std::vector<TrackPoint>& points = state.track.points;
  const TrackPoint& p = points[row];
  switch (cell) {
    case Cell::Date:
      return DateText(p.time);
    case Cell::Time:
      return TimeText(p.time);
    case Cell::GpsHeight:
      return DecimetreText(p.altitude);
    case Cell::BaroGpsHeight:
      // Without pressure altitudes from the source the difference would mean nothing, so the cell
      // stays empty.
      if (!state.source.HasPressureAltitude) return {};
      // Pressure altitude is in metres and GPS altitude in decimetres, hence the factor: 1200 m
      // against 11874 dm leaves 126, shown as 13. Widening comes before the multiplication so that
      // it cannot overflow 32 bits.
      return DecimetreText(static_cast<std::int64_t>(p.pressureAltitude) * 10 - p.altitude);
    case Cell::Speed:
      // A point flagged as a start shows the word instead of a speed, and the rate is not worked
      // out for it.
      if ((p.flags & kTrackPointStart) != 0) return "START";
      return FormatFixed(MinuteRates(points, static_cast<int>(row)).speed, 1);
    default:
      return PositionText(cell, {p.latitude, p.longitude});
  }
}

std::string WaypointCell(const Waypoint& w, Cell cell) {
  switch (cell) {
    case Cell::WaypointId:
      return std::string(w.Identifier());
    case Cell::WaypointHeight:
      // Printed as stored, without the decimetre rounding that track altitudes go through.
      return Decimal(w.altitude);
    case Cell::WaypointType:
      return w.type == kWaypointAirfield ? "A" : " ";
    case Cell::WaypointName:
      return std::string(w.Comment());
    case Cell::WaypointTime:
      return FormatWaypointTime(w.time);
    default:
      // Every cell not handled above is tried as a position; one that is none comes back empty.
      return PositionText(cell, {w.latitude, w.longitude});
  }
}

std::string CtrCell(const CtrRecord& r, Cell cell) {
  switch (cell) {
    case Cell::CtrName:
      return CutUtf8(r.name, kCtrNameMax);
    case Cell::CtrFloor:
      return CutUtf8(r.floorText, kCtrLimitTextMax);
    case Cell::CtrCeiling:
      return CutUtf8(r.ceilingText, kCtrLimitTextMax);
    case Cell::CtrDistance:
      return Decimal(r.warningDistance);
    case Cell::CtrSegments:
      return Decimal(static_cast<std::int64_t>(r.segments.size()));
    default:
      return {};
  }
}

// A number nobody has given is left as blanks, so the column stays aligned.
std::string PilotIdText(std::int32_t id) { return id < 0 ? std::string("   ") : Decimal(id); }

std::string PilotCell(const PilotEntry& e, Cell cell) {
  switch (cell) {
    case Cell::PilotName:
      return e.name;
    case Cell::PilotCompetitionId:
      // Only negative numbers count as not given, so an ID of 0 is printed.
      return PilotIdText(e.competitionId);
    case Cell::PilotCivlId:
      return PilotIdText(e.civlId);
    case Cell::PilotDevice:
      // Of the pilot's devices, the first alone is shown.
      return CutUtf8(e.devices[0], kPilotDeviceMax);
    default:
      return {};
  }
}

}  // namespace

std::vector<ViewColumn> ViewColumns(int viewMode, bool utm) {
  std::vector<ViewColumn> columns;
  // Only title and width go out; the Cell stays inside, and callers refer to a column by its index
  // in this order.
  for (const ColumnDef& c : Columns(viewMode, utm)) columns.push_back({c.title, c.widthChars});
  return columns;
}

int ViewRowCount(const AppState& state, int viewMode) {
  std::size_t rows = 0;
  switch (viewMode) {
    case kViewWaypoints:
      rows = state.waypoints.size();
      break;
    case kViewTracklog:
      rows = state.track.count();
      break;
    case kViewCtr:
      rows = state.airspaces.size();
      break;
    case kViewPilotList:
      rows = state.pilots.size();
      break;
    default:
      // An unknown mode has no rows, which also makes ViewCellText return early for it.
      return 0;
  }
  return static_cast<int>(rows);
}

std::string ViewCellText(const AppState& state, int viewMode, bool utm, int row, int column) {
  // The flag decides what the number means: column 1 of the waypoint view is the latitude in
  // degrees but the zone in UTM.
  const std::span<const ColumnDef> columns = Columns(viewMode, utm);
  if (row < 0 || column < 0 || static_cast<std::size_t>(column) >= columns.size()) return {};
  // Checked on each call against the current size, so a row number kept from before a list shrank
  // gives an empty text instead of reading past the end.
  if (row >= ViewRowCount(state, viewMode)) return {};
  const std::size_t r = static_cast<std::size_t>(row);
  const Cell cell = columns[static_cast<std::size_t>(column)].cell;
  std::string text;
  switch (viewMode) {
    case kViewWaypoints:
      text = WaypointCell(state.waypoints[r], cell);
      break;
    case kViewTracklog:
      text = TrackCell(state, cell, r);
      break;
    case kViewCtr:
      text = CtrCell(state.airspaces[r], cell);
      break;
    case kViewPilotList:
      text = PilotCell(state.pilots.entries[r], cell);
      break;
    default:
      return {};
  }
  // Cutting once here covers each view, including pilot names and waypoint comments, which their
  // cell functions pass on uncut.
  return CutUtf8(text, kCellMax);
}

}  // namespace kx
