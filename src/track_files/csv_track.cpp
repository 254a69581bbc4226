/*
 * Writes a track as CSV text and reads such text back into points. The writer emits one line per
 * point; its speed, vario and bearing columns look back over a number of seconds, which
 * TrackWindow answers from tables built once for the track. The reader finds its columns by
 * keywords in the header line, trying comma and then semicolon as separator, and decodes each
 * further line through that map. The first bad line ends the reading with a message and no points.
 */
#include "track_files/csv_track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/coordinates.h"
#include "core/geodesy.h"
#include "track_files/kml_format.h"
#include "track_files/xml_text.h"
#include "ui/settings.h"

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void AppendCrLf(std::string& out) { out += "\r\n"; }

// What the windowed columns need, computed once per track.
class TrackWindow {
 public:
  // Builds just the tables asked for: PairDistance and Speed need distances, Vario heights and
  // Bearing the plane. Calling one without its table would index an empty vector. The points are
  // not copied and must outlive the object.
  TrackWindow(std::span<const TrackPoint> points, bool distances, bool heights, bool plane) : points_(points) {
    const std::size_t n = points.size();
    if (distances) {
      pairDistance_.assign(n, 0.0);
      for (std::size_t i = 1; i < n; ++i) {
        // Entry i holds the distance from point i - 1 to point i; entry 0 stays 0.
        pairDistance_[i] = EllipsoidDistanceOrZero(PointRadians(points[i - 1]), PointRadians(points[i]));
      }
    }
    if (heights) {
      bool pressure = false;
      // One pressure altitude other than zero switches the whole track to pressure heights, so a
      // climb is never computed between two different height sources. The GPS altitude is in
      // decimetres, hence the division by 10.
      for (const TrackPoint& p : points) pressure = pressure || p.pressureAltitude != 0;
      height_.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        height_[i] = pressure ? points[i].pressureAltitude : points[i].altitude / 10.0;
      }
    }
    if (plane && n > 0) {
      std::int32_t minLon = points[0].longitude, maxLon = points[0].longitude;
      for (const TrackPoint& p : points) {
        if (p.longitude < minLon) minLon = p.longitude;
        if (p.longitude > maxLon) maxLon = p.longitude;
      }
      // Midway between the outermost longitudes, which keeps the projection's distortion small
      // over the track. The sum is taken in double because two large 32-bit longitudes would
      // overflow.
      const double centralMeridian =
          (static_cast<double>(minLon) + static_cast<double>(maxLon)) / 2.0 * kSemicircleToRadian;
      plane_.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const LatLonRad r = PointRadians(points[i]);
        plane_[i] = ProjectTransverseMercator(r.lat, r.lon, centralMeridian);
      }
    }
  }

  double PairDistance(std::size_t i) const { return pairDistance_[i]; }

  // Where the walk back over `seconds` from point i ends: between points
  // j - 1 and j at fraction (0 at j, 1 at j - 1), or at the first point.
  struct Back {
    std::size_t j = 0;
    double fraction = 0;
    double distance = 0;  // metres covered, when distances were computed
  };
  // With points at 0, 10 and 20 seconds, walking back 15 from the last uses up the pair 10 to 20,
  // leaves 5, and stops in the pair 0 to 10 at fraction 0.5. The result is j = 1, halfway to point
  // 0.
  Back WalkBack(std::size_t i, int seconds) const {
    Back b;
    double remaining = seconds;
    const bool distances = !pairDistance_.empty();
    for (std::size_t j = i; j > 0; --j) {
      // Widened to 64 bits so that a step back in time comes out negative. A skipped pair adds no
      // distance either.
      const std::int64_t dt = static_cast<std::int64_t>(points_[j].time) - points_[j - 1].time;
      // Pairs with equal times carry no time to spread a change over; a
      // step back in time is no more use.
      if (dt <= 0) continue;
      // On an exact hit the fraction is 1, which is point j - 1 itself.
      if (static_cast<double>(dt) >= remaining) {
        b.j = j;
        b.fraction = remaining / static_cast<double>(dt);
        if (distances) b.distance += b.fraction * pairDistance_[j];
        return b;
      }
      if (distances) b.distance += pairDistance_[j];
      remaining -= static_cast<double>(dt);
    }
    // The track began inside the window. The distance gathered so far is kept, and j = 0 tells
    // callers not to interpolate, as there is no point before it.
    b.j = 0;
    b.fraction = 0;
    return b;
  }

  // Kilometres per hour: 100 metres in 10 seconds give 36. The divisor is the full window even if
  // the walk stopped at the first point. seconds must not be 0.
  double Speed(std::size_t i, int seconds) const {
    if (i == 0) return 0;
    return WalkBack(i, seconds).distance * 3.6 / seconds;
  }

  // Metres per second. If the walk ends halfway between heights 100 and 110, the earlier height is
  // 105; a present height of 120 over 10 seconds gives 1.5.
  double Vario(std::size_t i, int seconds) const {
    if (i == 0) return 0;
    const Back b = WalkBack(i, seconds);
    double earlier = height_[b.j];
    if (b.j > 0) earlier += b.fraction * (height_[b.j - 1] - height_[b.j]);
    return (height_[i] - earlier) / seconds;
  }

  // Compares the point with the interpolated place the walk back ends at. A bearing is a whole
  // number clockwise from the y axis, in degrees or in 400 units per turn; 0 also stands for no
  // usable movement.
  int Bearing(std::size_t i, int seconds, bool units400) const {
    if (i == 0) return 0;
    const Back b = WalkBack(i, seconds);
    PlaneXY earlier = plane_[b.j];
    if (b.j > 0) {
      earlier.x += b.fraction * (plane_[b.j - 1].x - plane_[b.j].x);
      earlier.y += b.fraction * (plane_[b.j - 1].y - plane_[b.j].y);
    }
    const double dx = plane_[i].x - earlier.x;
    const double dy = plane_[i].y - earlier.y;
    const double d = std::hypot(dx, dy);
    // Under 10 metres the direction means little, and the test also keeps the division below from
    // dividing by zero.
    if (d < 10.0) return 0;
    double ratio = dy / d;
    // Rounding can push the ratio just past 1, where asin returns NaN and the conversion to int
    // would be undefined.
    if (ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;
    const double angle = std::asin(ratio);
    if (units400) {
      const int a = static_cast<int>(angle * 200.0 / kPi);
      // asin covers half a turn, so the sign of dx picks the side: with dy = 0 the result is 100
      // for positive dx and 300 for negative.
      int bearing = dx >= 0 ? 100 - a : 300 + a;
      if (bearing < 0) bearing = 0;
      return bearing >= 400 ? 0 : bearing;
    }
    const int a = static_cast<int>(angle * 180.0 / kPi);
    const int bearing = dx >= 0 ? 90 - a : 270 + a;
    // The left side can reach 270 + 90 = 360, which is written as 0.
    return bearing < 0 || bearing > 359 ? 0 : bearing;
  }

 private:
  std::span<const TrackPoint> points_;
  std::vector<double> pairDistance_;
  std::vector<double> height_;
  std::vector<PlaneXY> plane_;
};

void AppendInt32(std::string& out, std::int64_t v) { AppendInt(out, v); }

// Writes the last two digits only, so values must be below 100.
void Append2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// -1 marks a column the header lacks.
struct ColumnMap {
  int time = -1, latitude = -1, longitude = -1, gpsHeight = -1, pressureHeight = -1;
  // The reader compares this with the field count of a line, so one test covers the later field
  // accesses.
  int Highest() const {
    int h = time;
    for (int c : {latitude, longitude, gpsHeight, pressureHeight}) h = c > h ? c : h;
    return h;
  }
};

// Expects upper-case fields and looks for keywords inside them, so "DATE/TIME" serves as the time.
// Time, latitude and longitude are required.
std::optional<ColumnMap> MapHeader(const std::vector<std::string>& fields) {
  ColumnMap m;
  // The leftmost field holding one of the keywords wins, whatever the order of the keywords.
  auto first = [&](std::initializer_list<const char*> keywords) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      for (const char* k : keywords) {
        if (fields[i].find(k) != std::string::npos) return static_cast<int>(i);
      }
    }
    return -1;
  };
  m.time = first({"TIME", "DATE"});
  m.latitude = first({"LATITUDE"});
  m.longitude = first({"LONGITUDE"});
  m.gpsHeight = first({"H-GPS", "ALTITUDE", "HEIGHT"});
  m.pressureHeight = first({"H-BARO"});
  if (m.time < 0 || m.latitude < 0 || m.longitude < 0) return std::nullopt;
  // A header split with the wrong separator is a single field that holds all the keywords, so the
  // indexes coincide. Refusing that lets the reader go on to the next separator.
  if (m.time == m.latitude || m.time == m.longitude || m.latitude == m.longitude) return std::nullopt;
  if (m.gpsHeight >= 0 && (m.gpsHeight == m.time || m.gpsHeight == m.latitude || m.gpsHeight == m.longitude)) {
    return std::nullopt;
  }
  return m;
}

// The format must hold exactly one %d.
std::string Numbered(const char* format, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value in the 32-bit range after scaling, fraction dropped.
bool ToInt32(double v, std::int32_t& out) {
  // The limits lie one beyond the range because the fraction is dropped afterwards. Written as a
  // negated test so that NaN is refused as well; casting it would be undefined.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

CsvColumns CsvColumnsOf(const Settings& s) {
  CsvColumns c;
  c.absTime = s.CsvAbsTime != 0;
  c.relTime = s.CsvRelTime != 0;
  c.relDist = s.CsvRelDist != 0;
  c.accDist = s.CsvAccDist != 0;
  c.bearingSeconds = s.CsvBearing;
  c.bearing400 = s.Csv400deg != 0;
  c.speedSeconds = s.CsvSpeed;
  c.varioSeconds = s.CsvVario;
  return c;
}

// Returns the field count, 0 for a blank line or -1 for misplaced or unclosed quotes. The line a,
// "b,c",d gives three fields: a, then b,c and d.
int SplitCsvFields(std::string_view line, char separator, std::vector<std::string>& fields) {
  fields.clear();
  std::string s;
  s.reserve(line.size());
  for (char c : Trimmed(line)) {
    if (IsBlank(c)) {
      // Runs of blanks and tabs shrink to one space, inside quotes too, so skipping a single space
      // below is enough.
      if (s.empty() || s.back() != ' ') s += ' ';
    } else {
      s += c;
    }
  }
  if (s.empty()) return 0;
  std::size_t i = 0;
  for (;;) {
    // Further fields are dropped without an error.
    if (fields.size() == static_cast<std::size_t>(kCsvMaxFields)) break;
    std::size_t start = i;
    if (start < s.size() && s[start] == ' ') ++start;
    std::size_t next;
    if (start < s.size() && s[start] == '"') {
      const std::size_t close = s.find('"', start + 1);
      if (close == std::string::npos) return -1;
      fields.emplace_back(s, start + 1, close - start - 1);
      // Text between the closing quote and the next separator is ignored.
      next = s.find(separator, close + 1);
    } else {
      next = s.find(separator, i);
      const std::string_view field = std::string_view(s).substr(i, next == std::string::npos ? next : next - i);
      if (field.find('"') != std::string_view::npos) return -1;
      fields.emplace_back(field);
    }
    // A separator at the very end still yields a last, empty field: the next round starts at the
    // end of the text and finds nothing.
    if (next == std::string::npos) break;
    i = next + 1;
  }
  return static_cast<int>(fields.size());
}

// Builds the distance table of the whole track for one answer; for many points keep one
// TrackWindow, as WriteCsvTrack does.
double CsvSpeedAt(std::span<const TrackPoint> points, std::size_t i, int seconds) {
  return TrackWindow(points, true, false, false).Speed(i, seconds);
}
double CsvVarioAt(std::span<const TrackPoint> points, std::size_t i, int seconds) {
  return TrackWindow(points, false, true, false).Vario(i, seconds);
}
int CsvBearingAt(std::span<const TrackPoint> points, std::size_t i, int seconds, bool units400) {
  return TrackWindow(points, false, false, true).Bearing(i, seconds, units400);
}

std::string WriteCsvTrack(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  const CsvColumns& c = context.csv;
  const bool bearing = c.bearingSeconds > 0, speed = c.speedSeconds > 0, vario = c.varioSeconds > 0;
  // The AccDist and Speed columns share the pair distances.
  const TrackWindow window(points, c.accDist || speed, vario, bearing);
  std::string out;
  out.reserve(100 + points.size() * (70 + 60 * (c.absTime || c.relTime || c.relDist || c.accDist || bearing ||
                                                speed || vario)));
  // These five headings hold the keywords MapHeader looks for and must stay in front: "AbsTime"
  // and "RelTime" also contain TIME, and the leftmost match wins.
  out += "Date/time,Latitude,Longitude,H-GPS,H-Baro";
  if (c.absTime) out += ",AbsTime";
  if (c.relTime) out += ",RelTime";
  if (c.relDist) out += ",RelDist";
  if (c.accDist) out += ",AccDist";
  if (bearing) out += ",Bearing";
  if (speed) out += ",Speed";
  if (vario) out += ",Vario";
  AppendCrLf(out);
  double accumulated = 0;
  const LatLonRad first = points.empty() ? LatLonRad{} : PointRadians(points[0]);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TrackPoint& p = points[i];
    const CalendarTime t = TrackTimeToCalendar(p.time);
    AppendInt32(out, t.year);
    out += '-';
    Append2(out, t.month);
    out += '-';
    Append2(out, t.day);
    out += 'T';
    Append2(out, t.hour);
    out += ':';
    Append2(out, t.minute);
    out += ':';
    Append2(out, t.second);
    out += "Z,";
    AppendFixed(out, SemicirclesToDegrees(p.latitude), 6);
    out += ',';
    AppendFixed(out, SemicirclesToDegrees(p.longitude), 6);
    out += ',';
    AppendInt32(out, DecimetresToMetres(p.altitude));
    out += ',';
    AppendInt32(out, p.pressureAltitude);
    if (c.absTime) {
      out += ',';
      AppendInt32(out, t.day);
      out += '/';
      AppendInt32(out, t.month);
      out += '/';
      AppendInt32(out, t.year);
      out += "  ";
      Append2(out, t.hour);
      out += ':';
      Append2(out, t.minute);
      out += ':';
      Append2(out, t.second);
    }
    if (c.relTime) {
      std::int64_t elapsed = static_cast<std::int64_t>(p.time) - points[0].time;
      out += ',';
      // The sign is written first so that the divisions work on a positive number: 3725 seconds
      // give 1:02:05, and -5 gives -0:00:05.
      if (elapsed < 0) {
        out += '-';
        elapsed = -elapsed;
      }
      AppendInt32(out, elapsed / 3600);
      out += ':';
      Append2(out, static_cast<unsigned>(elapsed / 60 % 60));
      out += ':';
      Append2(out, static_cast<unsigned>(elapsed % 60));
    }
    if (c.relDist) {
      out += ',';
      // The straight distance from the first point, whereas AccDist sums the pairs along the
      // track.
      AppendFixed(out, i == 0 ? 0.0 : EllipsoidDistanceOrZero(first, PointRadians(p)) / 1000.0, 3);
    }
    if (c.accDist) {
      if (i > 0) accumulated += window.PairDistance(i);
      out += ',';
      AppendFixed(out, accumulated / 1000.0, 3);
    }
    if (bearing) {
      out += ',';
      AppendInt32(out, window.Bearing(i, c.bearingSeconds, c.bearing400));
    }
    if (speed) {
      out += ',';
      AppendFixed(out, window.Speed(i, c.speedSeconds), 1);
    }
    if (vario) {
      out += ',';
      AppendFixed(out, window.Vario(i, c.varioSeconds), 1);
    }
    AppendCrLf(out);
  }
  return out;
}

TrackFileRead ReadCsvTrack(std::string_view text, const TrackReadContext&) {
  // Makes a fresh result, so points decoded before the bad line are not returned.
  auto fail = [](std::string message) {
    TrackFileRead r;
    r.error = std::move(message);
    r.caption = kCsvReadCaption;
    return r;
  };
  std::size_t pos = 0;
  // The next whole line, without its CRs; a last line without LF is not one.
  auto nextLine = [&](std::string& line) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    line.clear();
    for (std::size_t k = pos; k < lf; ++k) {
      if (text[k] != '\r') line += text[k];
    }
    pos = lf + 1;
    return true;
  };

  std::string line;
  std::vector<std::string> fields;
  std::optional<ColumnMap> map;
  char separator = ',';
  if (nextLine(line)) {
    std::string header = line.substr(0, 200);
    for (char& ch : header) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    for (const char sep : {',', ';'}) {
      if (SplitCsvFields(header, sep, fields) > 0) map = MapHeader(fields);
      if (map) {
        separator = sep;
        break;
      }
    }
  }
  if (!map) return fail("Could not determine items from header");

  TrackFileRead result;
  result.hasPressureAltitude = map->pressureHeight >= 0;
  result.points.reserve(1000);
  const int highest = map->Highest();
  for (int number = 2; nextLine(line); ++number) {
    const int n = SplitCsvFields(line, separator, fields);
    // Spreadsheets end their files with empty lines; they hold no point.
    if (n == 0) continue;
    // Catches short lines and the -1 of bad quotes together, and keeps the field accesses below in
    // range.
    if (n <= highest) return fail(Numbered("Error parsing line %d", number));
    TrackPoint p;
    const auto time = ParseIsoTime(Trimmed(fields[static_cast<std::size_t>(map->time)]));
    if (!time) return fail(Numbered("Error decoding time on line %d", number));
    p.time = time->time;
    double lat = 0, lon = 0;
    if (ReadDecimal(fields[static_cast<std::size_t>(map->latitude)], &lat) != 0) {
      return fail(Numbered("Error decoding latitude on line %d", number));
    }
    // The negated test also refuses NaN; the poles themselves are out of range.
    if (!(lat > -90.0 && lat < 90.0)) return fail(Numbered("Latitude out of range on line %d", number));
    if (ReadDecimal(fields[static_cast<std::size_t>(map->longitude)], &lon) != 0) {
      return fail(Numbered("Error decoding longitude on line %d", number));
    }
    if (!(lon > -180.0 && lon < 180.0)) return fail(Numbered("Longitude out of range on line %d", number));
    const LatLonSemi s = RadiansToSemicircles({lat * kDegToRad, lon * kDegToRad});
    p.latitude = s.lat;
    p.longitude = s.lon;
    if (map->gpsHeight >= 0) {
      double metres = 0;
      // Metres become decimetres with the rest dropped: 123.45 is stored as 1234.
      if (ReadDecimal(fields[static_cast<std::size_t>(map->gpsHeight)], &metres) != 0 ||
          !ToInt32(metres * 10.0, p.altitude)) {
        return fail(Numbered("Bad GPS height data on line %d", number));
      }
    }
    if (map->pressureHeight >= 0) {
      double metres = 0;
      if (ReadDecimal(fields[static_cast<std::size_t>(map->pressureHeight)], &metres) != 0 ||
          !ToInt32(metres, p.pressureAltitude)) {
        return fail(Numbered("Bad pressure height data on line %d", number));
      }
    }
    // The first accepted point starts the track; later ones keep their default flags, so the whole
    // file is one track.
    if (result.points.empty()) p.flags = kTrackPointStart;
    result.points.push_back(p);
  }
  return result;
}

}  // namespace kx
