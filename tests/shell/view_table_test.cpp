// The main window's list: the columns of each view in both displays and
// the text of every cell, checked against positions, heights and speeds
// worked out by hand (and, where it is installed, against an exact UTM).
#include "shell/view_table.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "state/app_state.h"
#include "ui/scripted_ui.h"

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/UTMUPS.hpp>
#endif

namespace kx {
namespace {

using Row = std::vector<std::string>;

// Semicircles of an angle given in hundredths of an arc second, so the
// degree-minute-second texts below are exact by construction.
std::int32_t Semi(long long centiArcSeconds) {
  return static_cast<std::int32_t>(std::llround(static_cast<double>(centiArcSeconds) * 2147483648.0 / 64800000.0));
}
long long Cs(int deg, int min, int sec, int hundredths) {
  return ((deg * 60LL + min) * 60 + sec) * 100 + hundredths;
}

// 2007-08-10 10:00:00 UTC and 2007-12-31 23:59:59 UTC.
constexpr TrackTime kMorning = 555674400;
constexpr TrackTime kNewYearsEve = 568079999;

// One metre-long step north on the meridian through the first position is
// M(phi) * pi / 2^31 metres per semicircle, with the meridian radius
// M = a (1 - e2) / (1 - e2 sin^2 phi)^1.5. The step is the whole number of
// semicircles nearest to 125 m (125.003 m), so every 10 s the flight moves
// 125 m: 7.5 km/h for each step inside the 60-second window.
std::int32_t MeridianStep125m(std::int32_t latitude) {
  const double a = 6378137.0, e2 = 0.006694379990141317;
  const double phi = latitude * 3.14159265358979323846 / 2147483648.0;
  const double s = std::sin(phi);
  const double m = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
  return static_cast<std::int32_t>(std::lround(125.0 / (m * 3.14159265358979323846 / 2147483648.0)));
}

struct TrackRow {
  std::uint32_t flags;
  TrackTime time;
  long long latCs, lonCs;  // position, unless it follows the meridian flight
  std::int32_t altitude;   // decimetres
  std::int32_t pressure;   // metres
};

// Bern northwards along its meridian for 70 s (altitudes across every
// rounding case), then a second segment near Santiago de Chile over the
// turn of the year. Rows 1-7 move the latitude on by the 125 m step.
const TrackRow kTrackRows[] = {
    {kTrackPointStart, kMorning, Cs(46, 57, 23, 45), Cs(7, 26, 41, 7), 12345, 1230},
    {0, kMorning + 10, 0, 0, 12344, 1240},
    {0, kMorning + 20, 0, 0, -14, 0},
    {0, kMorning + 30, 0, 0, -15, -2},
    {0, kMorning + 40, 0, 0, -4, 0},
    {0, kMorning + 50, 0, 0, 0, 0},
    {0, kMorning + 60, 0, 0, 5, 1},
    {0, kMorning + 70, 0, 0, -5, 0},
    {kTrackPointStart, kNewYearsEve, -Cs(33, 51, 35, 90), -Cs(70, 39, 12, 34), 98765, 9876},
    {0, kNewYearsEve + 1, -Cs(33, 51, 35, 90), -Cs(70, 39, 12, 34), 98765, 9876},
};

std::vector<TrackPoint> KnownTrack() {
  std::vector<TrackPoint> points;
  const std::int32_t lat0 = Semi(kTrackRows[0].latCs);
  const std::int32_t lon0 = Semi(kTrackRows[0].lonCs);
  const std::int32_t step = MeridianStep125m(lat0);
  for (int i = 0; i < 10; ++i) {
    const TrackRow& r = kTrackRows[i];
    TrackPoint p;
    p.flags = r.flags;
    p.time = r.time;
    p.latitude = i < 8 ? lat0 + i * step : Semi(r.latCs);
    p.longitude = i < 8 ? lon0 : Semi(r.lonCs);
    p.altitude = r.altitude;
    p.pressureAltitude = r.pressure;
    points.push_back(p);
  }
  return points;
}

// Degree display: UTC date, UTC time, Latitude, Longitude, H (GPS), H (B-G), km/h.
// H (B-G) is pressure x 10 - GPS in decimetres: -45, 56, 14, -5, 4, 0, 5, 5, -5, -5.
const Row kTrackDegrees[] = {
    {"2007-08-10", "10:00:00", "N 46  57  23.45", "E 007  26  41.07", "1235", "-5", "START"},
    {"2007-08-10", "10:00:10", "N 46  57  27.50", "E 007  26  41.07", "1234", "6", "7.5"},
    {"2007-08-10", "10:00:20", "N 46  57  31.55", "E 007  26  41.07", "-1", "1", "15.0"},
    {"2007-08-10", "10:00:30", "N 46  57  35.59", "E 007  26  41.07", "-2", "-1", "22.5"},
    {"2007-08-10", "10:00:40", "N 46  57  39.64", "E 007  26  41.07", "-0", "0", "30.0"},
    {"2007-08-10", "10:00:50", "N 46  57  43.69", "E 007  26  41.07", "0", "0", "37.5"},
    {"2007-08-10", "10:01:00", "N 46  57  47.74", "E 007  26  41.07", "1", "1", "45.0"},
    // The window reaches back to row 1 only: still six steps.
    {"2007-08-10", "10:01:10", "N 46  57  51.79", "E 007  26  41.07", "-1", "1", "45.0"},
    {"2007-12-31", "23:59:59", "S 33  51  35.90", "W 070  39  12.34", "9877", "-1", "START"},
    // One second later on the same spot, and the window ends at the segment start.
    {"2008-01-01", "00:00:00", "S 33  51  35.90", "W 070  39  12.34", "9877", "-1", "0.0"},
};

// UTM display: the zone, easting and northing replace the two angles. The
// metres are an exact transverse Mercator's, rounded by hand.
const Row kTrackUtm[] = {
    {"2007-08-10", "10:00:00", "32T", "0381666", "5201506", "1235", "-5", "START"},
    {"2007-08-10", "10:00:10", "32T", "0381668", "5201631", "1234", "6", "7.5"},
    {"2007-08-10", "10:00:20", "32T", "0381671", "5201755", "-1", "1", "15.0"},
    {"2007-08-10", "10:00:30", "32T", "0381673", "5201880", "-2", "-1", "22.5"},
    {"2007-08-10", "10:00:40", "32T", "0381676", "5202005", "-0", "0", "30.0"},
    {"2007-08-10", "10:00:50", "32T", "0381678", "5202130", "0", "0", "37.5"},
    {"2007-08-10", "10:01:00", "32T", "0381681", "5202255", "1", "1", "45.0"},
    {"2007-08-10", "10:01:10", "32T", "0381683", "5202380", "-1", "1", "45.0"},
    {"2007-12-31", "23:59:59", "19H", "0347051", "6252140", "9877", "-1", "START"},
    {"2008-01-01", "00:00:00", "19H", "0347051", "6252140", "9877", "-1", "0.0"},
};

struct ViewFixture {
  ScriptedUi ui;
  FixedClock clock{0};
  AppState state{ui, clock};

  std::vector<Row> Cells(int view, bool utm) const {
    std::vector<Row> rows;
    const int columns = static_cast<int>(ViewColumns(view, utm).size());
    for (int r = 0; r < ViewRowCount(state, view); ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) row.push_back(ViewCellText(state, view, utm, r, c));
      rows.push_back(row);
    }
    return rows;
  }
};

std::vector<Row> Table(const Row* rows, std::size_t n) { return std::vector<Row>(rows, rows + n); }

// Switches to a locale that writes decimal commas; false when none is installed.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
      if (std::setlocale(LC_ALL, n) != nullptr) {
        active_ = true;
        return;
      }
    }
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

TEST(ViewColumns, TitlesAndWidthsOfEveryViewInBothDisplays) {
  struct Case {
    int view;
    bool utm;
    std::vector<std::string> titles;
    std::vector<int> widths;
  };
  const std::vector<std::string> ctr = {"Name", "Floor (Remark)", "Ceiling", "Distance", "Segments"};
  const std::vector<std::string> pilots = {"Name", "Comp. ID", "CIVL ID", "Device"};
  const Case cases[] = {
      {kViewWaypoints, false, {"ID", "Latitude", "Longitude", "Height", "T", "Name", "Time"}, {9, 13, 14, 7, 3, 50, 18}},
      {kViewWaypoints, true, {"ID", "Zone", "Easting", "Northing", "Height", "T", "Name", "Time"},
       {9, 6, 8, 8, 7, 3, 50, 18}},
      {kViewTracklog, false, {"UTC date", "UTC time", "Latitude", "Longitude", "H (GPS)", "H (B-G)", "km/h"},
       {10, 9, 13, 14, 8, 8, 7}},
      {kViewTracklog, true, {"UTC date", "UTC time", "Zone", "Easting", "Northing", "H (GPS)", "H (B-G)", "km/h"},
       {10, 9, 6, 8, 8, 8, 8, 7}},
      {kViewCtr, false, ctr, {22, 15, 15, 9, 9}},
      {kViewCtr, true, ctr, {22, 15, 15, 9, 9}},
      {kViewPilotList, false, pilots, {22, 10, 10, 22}},
      {kViewPilotList, true, pilots, {22, 10, 10, 22}},
      {7, false, {}, {}},
      {-1, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "view " << c.view << (c.utm ? " UTM" : " degrees"));
    std::vector<std::string> titles;
    std::vector<int> widths;
    for (const ViewColumn& column : ViewColumns(c.view, c.utm)) {
      titles.push_back(column.title);
      widths.push_back(column.widthChars);
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(widths, c.widths);
  }
}

TEST(TracklogView, EveryCellOfAKnownTrackInBothDisplays) {
  ViewFixture f;
  f.state.track.points = KnownTrack();
  f.state.source.HasPressureAltitude = 1;
  ASSERT_EQ(ViewRowCount(f.state, kViewTracklog), 10);
  EXPECT_EQ(f.Cells(kViewTracklog, false), Table(kTrackDegrees, std::size(kTrackDegrees)));
  EXPECT_EQ(f.Cells(kViewTracklog, true), Table(kTrackUtm, std::size(kTrackUtm)));
}

TEST(TracklogView, WithoutPressureAltitudeTheBaroColumnIsEmpty) {
  ViewFixture f;
  f.state.track.points = KnownTrack();
  f.state.source.HasPressureAltitude = 0;
  for (bool utm : {false, true}) {
    std::vector<Row> expected = utm ? Table(kTrackUtm, std::size(kTrackUtm))
                                    : Table(kTrackDegrees, std::size(kTrackDegrees));
    const std::size_t baro = utm ? 6 : 5;
    for (Row& row : expected) row[baro] = "";
    EXPECT_EQ(f.Cells(kViewTracklog, utm), expected) << (utm ? "UTM" : "degrees");
  }
}

TEST(TracklogView, NumberTextsIgnoreADecimalCommaLocale) {
  ViewFixture f;
  f.state.track.points = KnownTrack();
  f.state.source.HasPressureAltitude = 1;
  DecimalCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no decimal-comma locale installed";
  EXPECT_EQ(f.Cells(kViewTracklog, false), Table(kTrackDegrees, std::size(kTrackDegrees)));
  EXPECT_EQ(f.Cells(kViewTracklog, true), Table(kTrackUtm, std::size(kTrackUtm)));
}

TEST(TracklogView, ExtremeAltitudesDoNotOverflow) {
  ViewFixture f;
  TrackPoint p;
  p.altitude = 2147483647;
  p.pressureAltitude = -2147483647 - 1;
  f.state.track.points = {p};
  f.state.source.HasPressureAltitude = 1;
  EXPECT_EQ(ViewCellText(f.state, kViewTracklog, false, 0, 4), "214748365");
  // -2^31 m x 10 - (2^31 - 1) dm = -23622320127 dm.
  EXPECT_EQ(ViewCellText(f.state, kViewTracklog, false, 0, 5), "-2362232013");
}

Waypoint MakeWaypoint(const char* id, const char* comment, long long latCs, long long lonCs, std::int32_t height,
                      TrackTime time, std::int32_t type) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.latitude = Semi(latCs);
  w.longitude = Semi(lonCs);
  w.altitude = height;
  w.time = time;
  w.type = type;
  return w;
}

TEST(WaypointView, EveryCellInBothDisplays) {
  ViewFixture f;
  f.state.waypoints = {
      // In the band where the zones widen over western Norway: 32V, not 31V.
      MakeWaypoint("BGO", "Bergen Flesland", Cs(60, 17, 36, 0), Cs(5, 13, 6, 0), 50, kMorning, kWaypointAirfield),
      MakeWaypoint("HONGG", "Z\xC3\xBCrich H\xC3\xB6ngg", Cs(47, 24, 12, 50), Cs(8, 29, 40, 75), -12,
                   kNewYearsEve, kWaypointPoint),
      MakeWaypoint("SCL", "Santiago", -Cs(33, 51, 35, 90), -Cs(70, 39, 12, 34), 0, 0, kWaypointPoint),
  };
  const std::vector<Row> degrees = {
      {"BGO", "N 60  17  36.00", "E 005  13  06.00", "50", "A", "Bergen Flesland", "2007-08-10T10:00:00"},
      {"HONGG", "N 47  24  12.50", "E 008  29  40.75", "-12", " ", "Z\xC3\xBCrich H\xC3\xB6ngg",
       "2007-12-31T23:59:59"},
      {"SCL", "S 33  51  35.90", "W 070  39  12.34", "0", " ", "Santiago", "1989-12-31T00:00:00"},
  };
  const std::vector<Row> utm = {
      {"BGO", "32V", "0291015", "6690073", "50", "A", "Bergen Flesland", "2007-08-10T10:00:00"},
      {"HONGG", "32T", "0461871", "5250126", "-12", " ", "Z\xC3\xBCrich H\xC3\xB6ngg", "2007-12-31T23:59:59"},
      {"SCL", "19H", "0347051", "6252140", "0", " ", "Santiago", "1989-12-31T00:00:00"},
  };
  EXPECT_EQ(f.Cells(kViewWaypoints, false), degrees);
  EXPECT_EQ(f.Cells(kViewWaypoints, true), utm);
}

TEST(CtrView, EveryCellTheSameInBothDisplays) {
  ViewFixture f;
  CtrRecord tma;
  tma.name = "TMA Z\xC3\xBCrich 1";
  tma.floorText = "1000 ft GND";
  tma.ceilingText = "FL 95";
  tma.warningDistance = 200;
  tma.segments.resize(5);
  CtrRecord circle;
  circle.name = "CTR Bern";
  circle.floorText = "GND";
  circle.ceilingText = "UNLIMITED";
  circle.warningDistance = 1500;
  circle.segments.resize(1);
  CtrRecord bare;  // edited down to nothing
  bare.warningDistance = 0;
  f.state.airspaces = {tma, circle, bare};
  const std::vector<Row> expected = {
      {"TMA Z\xC3\xBCrich 1", "1000 ft GND", "FL 95", "200", "5"},
      {"CTR Bern", "GND", "UNLIMITED", "1500", "1"},
      {"", "", "", "0", "0"},
  };
  EXPECT_EQ(f.Cells(kViewCtr, false), expected);
  EXPECT_EQ(f.Cells(kViewCtr, true), expected);
}

TEST(PilotListView, EveryCellTheSameInBothDisplays) {
  ViewFixture f;
  PilotEntry anna;
  anna.name = "Anna Berg";
  anna.competitionId = 12;
  anna.civlId = 1234;
  anna.devices = {"COMPEO+: 1234567", "6030: 42", "", ""};
  PilotEntry nobody;
  nobody.name = "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w";
  PilotEntry zero;
  zero.name = "Zero";
  zero.competitionId = 0;
  zero.civlId = 0;
  f.state.pilots.entries = {anna, nobody, zero};
  const std::vector<Row> expected = {
      {"Anna Berg", "12", "1234", "COMPEO+: 1234567"},
      {"\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w", "   ", "   ", ""},
      {"Zero", "0", "0", ""},
  };
  EXPECT_EQ(f.Cells(kViewPilotList, false), expected);
  EXPECT_EQ(f.Cells(kViewPilotList, true), expected);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Texts longer than their field are cut at a character boundary: the 50
// bytes of an airspace text or a device, the 79 of any cell.
TEST(ViewCells, LongTextsAreCutWithoutSplittingACharacter) {
  const std::string ae = "\xC3\x84";       // two bytes
  const std::string zhe = "\xD0\x96";      // two bytes
  ViewFixture f;
  CtrRecord r;
  r.name = "A" + Repeat(ae, 30);           // 61 bytes
  r.floorText = Repeat("x", 60);
  r.ceilingText = Repeat(ae, 25);          // exactly 50
  f.state.airspaces = {r};
  PilotEntry p;
  p.name = Repeat(zhe, 79);                // 79 UTF-16 units, 158 bytes
  p.devices[0] = "X" + Repeat(ae, 30);
  f.state.pilots.entries = {p};

  EXPECT_EQ(ViewCellText(f.state, kViewCtr, false, 0, 0), "A" + Repeat(ae, 24));
  EXPECT_EQ(ViewCellText(f.state, kViewCtr, false, 0, 1), Repeat("x", 50));
  EXPECT_EQ(ViewCellText(f.state, kViewCtr, false, 0, 2), Repeat(ae, 25));
  EXPECT_EQ(ViewCellText(f.state, kViewPilotList, false, 0, 0), Repeat(zhe, 39));
  EXPECT_EQ(ViewCellText(f.state, kViewPilotList, false, 0, 3), "X" + Repeat(ae, 24));
}

TEST(ViewCells, RowsAndColumnsThatDoNotExistAreEmpty) {
  ViewFixture f;
  f.state.track.points = KnownTrack();
  f.state.waypoints = {MakeWaypoint("A", "", 0, 0, 0, 0, 0)};
  struct Case {
    int view;
    bool utm;
    int row, column;
  };
  const Case cases[] = {
      {kViewTracklog, false, 10, 0}, {kViewTracklog, false, -1, 0}, {kViewTracklog, false, 0, 7},
      {kViewTracklog, true, 0, 8},   {kViewTracklog, false, 0, -1}, {kViewWaypoints, false, 1, 0},
      {kViewWaypoints, false, 0, 7}, {kViewCtr, false, 0, 0},       {kViewPilotList, true, 0, 0},
      {9, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewCellText(f.state, c.view, c.utm, c.row, c.column), "")
        << "view " << c.view << " row " << c.row << " column " << c.column;
  }
  EXPECT_EQ(ViewRowCount(f.state, kViewCtr), 0);
  EXPECT_EQ(ViewRowCount(f.state, kViewPilotList), 0);
  EXPECT_EQ(ViewRowCount(f.state, kViewWaypoints), 1);
  EXPECT_EQ(ViewRowCount(f.state, 9), 0);
}

#ifdef KESTRIX_HAVE_GEOGRAPHICLIB

// The UTM cells of positions all over the world against an exact
// projection. Positions whose metres lie within 2 mm of a half are left out:
// there the series and the exact projection may round apart.
TEST(TracklogView, UtmCellsAgreeWithAnExactProjection) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> lat(-79.5, 83.5), lon(-179.9, 179.9);
  ViewFixture f;
  std::vector<std::array<std::string, 3>> expected;
  while (f.state.track.points.size() < 500) {
    TrackPoint p;
    p.latitude = static_cast<std::int32_t>(std::llround(lat(gen) / 180.0 * 2147483648.0));
    p.longitude = static_cast<std::int32_t>(std::llround(lon(gen) / 180.0 * 2147483648.0));
    const double la = p.latitude * 180.0 / 2147483648.0;
    const double lo = p.longitude * 180.0 / 2147483648.0;
    int zone = 0;
    bool north = false;
    double x = 0, y = 0;
    GeographicLib::UTMUPS::Forward(la, lo, zone, north, x, y);
    const auto nearHalf = [](double v) { return std::fabs(v - std::floor(v) - 0.5) < 0.002; };
    if (nearHalf(x) || nearHalf(y)) continue;
    char buf[3][32];
    std::snprintf(buf[0], sizeof buf[0], "%02d", zone);
    std::snprintf(buf[1], sizeof buf[1], "%07d", static_cast<int>(std::floor(x + 0.5)));
    std::snprintf(buf[2], sizeof buf[2], "%07d", static_cast<int>(std::floor(y + 0.5)));
    expected.push_back({buf[0], buf[1], buf[2]});
    f.state.track.points.push_back(p);
  }
  for (int r = 0; r < static_cast<int>(expected.size()); ++r) {
    const std::string zone = ViewCellText(f.state, kViewTracklog, true, r, 2);
    ASSERT_EQ(zone.size(), 3u);
    EXPECT_EQ(zone.substr(0, 2), expected[r][0]) << "row " << r;
    EXPECT_EQ(ViewCellText(f.state, kViewTracklog, true, r, 3), expected[r][1]) << "row " << r;
    EXPECT_EQ(ViewCellText(f.state, kViewTracklog, true, r, 4), expected[r][2]) << "row " << r;
  }
}

#endif  // KESTRIX_HAVE_GEOGRAPHICLIB

}  // namespace
}  // namespace kx
