/*
 * Turns airspace records into OpenAir text, GPX tracks and a script for a web map, each built as
 * one string in memory. The small Append helpers add records to the string they are given, and the
 * OpenAir writers share them, so positions follow one form. The outline, GPX and script writers
 * have SegmentCtr turn each boundary into points first. If that fails or memory runs out, those
 * three return -1 and leave the output empty, while the functions that return a string let the
 * allocation failure through. Nothing is kept between calls.
 */
#include "airspace/airspace_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "core/coordinates.h"

namespace kx {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kGpxxNamespace = "http://www.garmin.com/xmlschemas/GpxExtensions/v3";
constexpr const char* kHomePage = "https://kestrix.example/";

// "1.2.3" as 102; unknown parts count 0.
int VersionHundredths() {
  const std::string_view v = KESTRIX_VERSION;
  int major = 0, minor = 0;
  std::size_t i = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') major = major * 10 + (v[i++] - '0');
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') minor = minor * 10 + (v[i++] - '0');
  }
  // The minor part is held to two digits so that it cannot carry into the major part: "2.105"
  // gives 205, not 305.
  return major * 100 + minor % 100;
}

void AppendAngle(std::string& out, double degrees, bool latitude) {
  const double a = std::fabs(degrees);
  // Rounding is done on whole units before the split into fields, so 59.96 seconds carries into
  // the next minute and never prints as 60. It goes through tenths first: 0.46 seconds becomes 5
  // tenths and then 1 second.
  const long long tenths = static_cast<long long>(a * 36000.0 + 0.5);
  const long long s = (tenths + 5) / 10;
  char buf[40];
  // The letter comes from the sign before rounding, so a tiny negative latitude prints as "0:00:00
  // S". Zero itself gets N or E.
  const char h = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld %c", s / 3600, s / 60 % 60, s % 60, h);
  out += buf;
}

void AppendPosition(std::string& out, GeoDeg p) {
  AppendAngle(out, p.lat, true);
  out += "  ";
  AppendAngle(out, p.lon, false);
}

void AppendLine(std::string& out, std::string_view head, std::string_view value) {
  out += head;
  out += value;
  out += kCrLf;
}

// Lines from our own texts never break a record: a line end in a name (from
// an instrument) becomes a blank.
std::string OneLine(std::string_view text) {
  std::string s(text);
  // Bytes are replaced one for one, so "\r\n" leaves two blanks. The bytes of a multi-byte UTF-8
  // character are all 0x80 or above and never match.
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

// An empty class cannot be written as "AC" (the reader refuses it), so a
// file holding such an airspace starts each airspace with its name instead.
bool NeedsNameFirst(const AirspaceList& list, bool selectedOnly) {
  // The answer holds for the whole text because the reader takes the first AC or AN record as the
  // one that starts every airspace. Mixing both orders in one text would attach class lines to the
  // wrong airspace.
  return std::any_of(list.begin(), list.end(),
                     [&](const CtrRecord& r) { return (!selectedOnly || r.selected) && r.classText.empty(); });
}

void AppendHeader(std::string& out, const CtrRecord& r, bool nameFirst) {
  if (!nameFirst) AppendLine(out, "AC ", OneLine(r.classText));
  AppendLine(out, "AN ", OneLine(r.name));
  // In the name-first form the class line is left out when empty, and the reader then keeps class
  // code 0.
  if (nameFirst && !r.classText.empty()) AppendLine(out, "AC ", OneLine(r.classText));
  AppendLine(out, "AL ", OneLine(r.floorText));
  AppendLine(out, "AH ", OneLine(r.ceilingText));
}

void AppendCentre(std::string& out, GeoDeg centre) {
  out += "V X=";
  AppendPosition(out, centre);
  out += kCrLf;
}

// The inverse of the reader's factor of 1852.185 metres. 5000 m is written as 2.6995, which reads
// back as 4999.97 and rounds to 5000 again.
std::string NauticalMiles(std::int32_t metres) { return FormatFixed(metres * 0.000539903, 4); }

void AppendSegments(std::string& out, const CtrRecord& r) {
  for (const CtrSegment& s : r.segments) {
    switch (s.kind) {
      case CtrSegmentKind::Point:
        out += "DP ";
        AppendPosition(out, s.position);
        out += kCrLf;
        break;
      case CtrSegmentKind::Circle:
        AppendCentre(out, s.centre);
        AppendLine(out, "DC ", NauticalMiles(s.radius));
        break;
      case CtrSegmentKind::ArcByPoints:
        // The direction is written for every arc, even '+'. The reader goes back to '+' after a
        // point or a circle but not after an arc, so a '+' arc behind a '-' arc would otherwise
        // inherit the '-'.
        out += "V D=";
        out += s.direction;
        out += kCrLf;
        // The centre has to stand before its arc or circle, since the reader copies the last V X
        // position into the segment.
        AppendCentre(out, s.centre);
        out += "DB ";
        AppendPosition(out, s.start);
        out += ",  ";
        AppendPosition(out, s.end);
        out += kCrLf;
        break;
      case CtrSegmentKind::ArcByAngles:
        out += "V D=";
        out += s.direction;
        out += kCrLf;
        AppendCentre(out, s.centre);
        AppendLine(out, "DA ",
                   NauticalMiles(s.radius) + ", " + FormatFixed(s.startBearing, 2) + ", " +
                       FormatFixed(s.endBearing, 2));
        break;
    }
  }
}

// Text for the map's info box (HTML), held to one line; the quotes are left
// to the script string's own escaping.
std::string Html(std::string_view text) {
  std::string out;
  for (char c : OneLine(text)) {
    // One pass over the source characters, so the '&' of an entity just added is not escaped a
    // second time.
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

struct Bounds {
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  bool any = false;
  void Add(GeoDeg p) {
    // The first point sets all four limits. Without this the initial zeros would count as a point
    // and stretch every box to 0/0.
    if (!any) {
      minLat = maxLat = p.lat;
      minLon = maxLon = p.lon;
      any = true;
      return;
    }
    minLat = std::min(minLat, p.lat);
    maxLat = std::max(maxLat, p.lat);
    minLon = std::min(minLon, p.lon);
    maxLon = std::max(maxLon, p.lon);
  }
};

std::string F6(double v) { return FormatFixed(v, 6); }

void EncodeValue(std::string& out, long long v) {
  // The sign moves into the lowest bit so that small negative steps stay short: 1 becomes 2 and -1
  // becomes 1.
  unsigned long long z = v < 0 ? static_cast<unsigned long long>(-2 * v - 1) : static_cast<unsigned long long>(2 * v);
  while (z >= 0x20) {
    // Five bits at a time go out, lowest first, and 0x20 marks that more follow. A step of 16
    // gives z = 32, written as '_' (0x20 + 63) and then '@' (1 + 63).
    out.push_back(static_cast<char>((0x20 | (z & 0x1F)) + 63));
    z >>= 5;
  }
  out.push_back(static_cast<char>(z + 63));
}

long long E5(double degrees) {
  const double v = degrees * 1e5;
  // The cast cuts toward zero, so the half is added away from zero to round both signs alike: -1.6
  // becomes -2.1 and then -2.
  return static_cast<long long>(v >= 0 ? v + 0.5 : v - 0.5);
}

}  // namespace

std::string FormatCtrPosition(GeoDeg p) {
  std::string out;
  AppendPosition(out, p);
  return out;
}

std::string WriteOpenAirText(const AirspaceList& list, bool selectedOnly) {
  std::string out;
  const bool nameFirst = NeedsNameFirst(list, selectedOnly);
  bool first = true;
  for (const CtrRecord& r : list) {
    if (selectedOnly && !r.selected) continue;
    // The flag is needed because skipped airspaces must not leave an empty line at the top of the
    // text.
    if (!first) out += kCrLf;
    first = false;
    AppendHeader(out, r, nameFirst);
    AppendSegments(out, r);
  }
  return out;
}

std::string WriteOpenAirEditText(const CtrRecord& r) {
  std::string out;
  // With a class the text starts with AC, without one with AN, and the reader accepts either as
  // the start. The lines beginning with '*' are comments to it.
  if (!r.classText.empty()) {
    out += "*Airspace category\r\n";
    AppendLine(out, "AC ", OneLine(r.classText));
  }
  out += "*Airspace name\r\n";
  AppendLine(out, "AN ", OneLine(r.name));
  out += "*Airspace floor (Remark)\r\n";
  AppendLine(out, "AL ", OneLine(r.floorText));
  out += "*Airspace ceiling\r\n";
  AppendLine(out, "AH ", OneLine(r.ceilingText));
  out += "*Use records V, DP, DA, DB or DC\r\n";
  out += "*Pos. formats: DD.dd... or DD:MM.mm... or DD:MM:SS\r\n";
  AppendSegments(out, r);
  return out;
}

std::string NewCtrTemplate() {
  // The template has no boundary records, so reading it unchanged fails with "No segments in
  // airspace". For this single airspace a class line may be put before or after the AN line.
  return "*Airspace name\r\nAN Put airspace name here\r\n*Airspace floor (Remark)\r\nAL Put floor remark here\r\n"
         "*Airspace ceiling\r\nAH Put ceiling remark here\r\n*Use records V, DP, DA, DB or DC\r\n"
         "*Pos. formats: DD.dd... or DD:MM.mm... or DD:MM:SS.s\r\n";
}

int WriteOpenAirOutline(const AirspaceList& list, int segError, std::string& out, bool selectedOnly) {
  out.clear();
  try {
    const bool nameFirst = NeedsNameFirst(list, selectedOnly);
    bool first = true;
    // One outline serves all airspaces, so SegmentCtr has to replace its contents and not append
    // to them.
    CtrOutline outline;
    for (const CtrRecord& r : list) {
      if (selectedOnly && !r.selected) continue;
      if (SegmentCtr(r, segError, outline) != 0) {
        // Airspaces already written are thrown away as well, so a caller never gets part of the
        // list.
        out.clear();
        return -1;
      }
      if (!first) out += kCrLf;
      first = false;
      AppendHeader(out, r, nameFirst);
      for (const GeoDeg& p : outline) {
        out += "DP ";
        AppendPosition(out, p);
        out += kCrLf;
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return -1;
  }
  return 0;
}

int ExportCtrGpx(const AirspaceList& list, std::span<const int> rows, int segError, const CalendarTime& now,
                 std::string& out) {
  out.clear();
  try {
    // The tracks are collected apart from the head of the file, because the bounds stand in the
    // metadata before them and are known only after the last point.
    std::string body;
    Bounds bounds;
    CtrOutline outline;
    for (int row : rows) {
      // Rows outside the list are passed over without an error, and the sign is tested before the
      // cast would turn a negative row into a huge index. A row given twice yields two tracks.
      if (row < 0 || static_cast<std::size_t>(row) >= list.size()) continue;
      const CtrRecord& r = list[static_cast<std::size_t>(row)];
      // Nothing has been added to out at this point, so it is still empty on this return.
      if (SegmentCtr(r, segError, outline) != 0) return -1;
      // Both heights are worked out once per airspace and repeated at every point. A text that
      // does not start with a digit, such as "FL95", counts as 0 here.
      const std::string ele = F6(CtrHeightMetres(r.ceilingText));
      const std::string depth = F6(CtrHeightMetres(r.floorText));
      body += "\r\n  <trk>\r\n";
      body += "    <name>" + CtrXmlEscaped(OneLine(r.name)) + "</name>\r\n";
      body += "    <extensions>\r\n";
      // The prefix is declared on the element itself because the gpx root written below does not
      // declare it.
      body += std::string("      <gpxx:TrackExtension xmlns:gpxx=\"") + kGpxxNamespace + "\">\r\n";
      body += "        <gpxx:DisplayColor>Transparent</gpxx:DisplayColor>\r\n";
      body += "      </gpxx:TrackExtension>\r\n";
      body += "    </extensions>\r\n\r\n";
      body += "    <trkseg>\r\n";
      for (const GeoDeg& p : outline) {
        bounds.Add(p);
        body += "      <trkpt lat=\"" + F6(p.lat) + "\" lon=\"" + F6(p.lon) + "\">\r\n";
        body += "        <ele>" + ele + "</ele>\r\n";
        body += "        <extensions>\r\n";
        body += std::string("          <gpxx:TrackPointExtension xmlns:gpxx=\"") + kGpxxNamespace + "\">\r\n";
        body += "            <gpxx:Depth>" + depth + "</gpxx:Depth>\r\n";
        body += "          </gpxx:TrackPointExtension>\r\n";
        body += "        </extensions>\r\n";
        body += "      </trkpt>\r\n";
      }
      body += "    </trkseg>\r\n";
      body += "  </trk>\r\n";
    }
    const int version = VersionHundredths();
    char buf[160];
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    out += "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"\r\n";
    // Splits the hundredths again, so version 1.2 appears as "1.02".
    std::snprintf(buf, sizeof buf, "     creator=\"Kestrix %d.%02d\"\r\n", version / 100, version % 100);
    out += buf;
    out += "     version=\"1.1\"\r\n";
    out += "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n";
    out += "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\r\n";
    out += "  <metadata>\r\n";
    out += std::string("    <link href=\"") + kHomePage + "\">\r\n";
    out += "      <text>Kestrix</text>\r\n";
    out += "    </link>\r\n";
    // The "Z" marks UTC and nothing is converted here, so the caller must pass the time in UTC.
    std::snprintf(buf, sizeof buf, "    <time>%d-%02d-%02dT%02d:%02d:%02dZ</time>\r\n", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    out += buf;
    // Without a single point there is no box to give, and the element is left out.
    if (bounds.any) {
      out += "    <bounds maxlat=\"" + F6(bounds.maxLat) + "\" maxlon=\"" + F6(bounds.maxLon) + "\" minlat=\"" +
             F6(bounds.minLat) + "\" minlon=\"" + F6(bounds.minLon) + "\"/>\r\n";
    }
    out += "  </metadata>\r\n";
    out += body;
    out += "\r\n</gpx>\r\n";
  } catch (const std::bad_alloc&) {
    out.clear();
    return -1;
  }
  return 0;
}

int ExportCtrMapScript(const AirspaceList& list, std::span<const int> rows, int segError, std::string& out) {
  out.clear();
  try {
    // Pointers into the list, so that sorting copies no records and leaves the list as it is.
    std::vector<const CtrRecord*> chosen;
    for (int row : rows) {
      if (row >= 0 && static_cast<std::size_t>(row) < list.size()) chosen.push_back(&list[static_cast<std::size_t>(row)]);
    }
    // Equal floors are ordered by ceiling, highest first: 0 to 4500 comes before 0 to 2500.
    // Airspaces equal in both keep the order of the rows.
    std::stable_sort(chosen.begin(), chosen.end(), [](const CtrRecord* a, const CtrRecord* b) {
      if (a->floorNumber != b->floorNumber) return a->floorNumber > b->floorNumber;
      return a->ceilingNumber > b->ceilingNumber;
    });
    // Indexed by class code, so the order must follow CtrClassCode, with "?" for kCtrClassOther.
    static constexpr const char* kClassNames[] = {"A", "B", "C", "D", "E", "P", "Q", "R", "W", "CTR", "CTZ", "GP", "?"};
    char buf[256];
    out += "function addAirspace(map) {\r\n\r\n";
    for (int code = 0; code <= kCtrClassOther; ++code) {
      // The class code sits in the low byte of both colours and in the opacity: class R, code 7,
      // has fill #00FF07, stroke #FF0007 and opacity 0.17. The polygons below repeat this
      // arithmetic, so change both together.
      std::snprintf(buf, sizeof buf, "// Airspace %s:%*sFillcolor #%06X, strokeColor #%06X, fillOpacity: 0.%02d\r\n",
                    kClassNames[code], static_cast<int>(4 - std::string_view(kClassNames[code]).size()), "",
                    0x00FF00 + code, 0xFF0000 + code, 10 + code);
      out += buf;
    }
    out += kCrLf;
    CtrOutline outline;
    for (const CtrRecord* r : chosen) {
      if (SegmentCtr(*r, segError, outline) != 0) {
        out.clear();
        return -1;
      }
      Bounds b;
      for (const GeoDeg& p : outline) b.Add(p);
      const std::string name = Html(r->name);
      const std::string ceiling = Html(r->ceilingText);
      const std::string floor = Html(r->floorText);
      out += "// " + name + " " + ceiling + " - " + floor + kCrLf;
      out += "// CLASS " + Html(r->classText) + kCrLf;
      out += "var polygon = new google.maps.Polygon({\r\n";
      // The encoded characters run from '?' to '~' and include the backslash (a step of -15 is
      // one), so the path must be escaped to survive as a script string.
      out += "path: google.maps.geometry.encoding.decodePath('" + JsEscaped(EncodePolyline(outline)) + "'),\r\n";
      // A class code outside the enumeration is brought to its nearest end, so the colours stay
      // among those listed at the top of the script.
      const int code = std::clamp<int>(r->classCode, 0, kCtrClassOther);
      std::snprintf(buf, sizeof buf,
                    "map: map, strokeColor: \"#%06X\", strokeOpacity: 0.5, strokeWeight: 1, fillColor: \"#%06X\", "
                    "fillOpacity: 0.%02d});\r\n",
                    0xFF0000 + code, 0x00FF00 + code, 10 + code);
      out += buf;
      // The south-west corner comes first, then the north-east one, as LatLngBounds expects them.
      out += "polygon.bounds  = new google.maps.LatLngBounds(new google.maps.LatLng(" + F6(b.minLat) + ", " +
             F6(b.minLon) + "), new google.maps.LatLng(" + F6(b.maxLat) + ", " + F6(b.maxLon) + "));\r\n";
      out += "polygon.altLow  = " + std::to_string(r->floorNumber) + ";\r\n";
      out += "polygon.altHigh = " + std::to_string(r->ceilingNumber) + ";\r\n";
      // The parts are already HTML, so "<br />" is the sole real markup here. Script escaping goes
      // over the joined text last, because the browser undoes it first.
      out += "attachPolygonInfoBox(polygon, infoBox, '" + JsEscaped(name + "<br />" + ceiling + " - " + floor) +
             "');\r\n";
      // The script does not define polygons, infoBox or attachPolygonInfoBox; the page that loads
      // it must.
      out += "polygons.push(polygon);\r\n\r\n";
    }
    out += "}\r\n";
  } catch (const std::bad_alloc&) {
    out.clear();
    return -1;
  }
  return 0;
}

std::string EncodePolyline(const CtrOutline& outline) {
  std::string out;
  long long lastLat = 0, lastLon = 0;
  for (const GeoDeg& p : outline) {
    // Each point is rounded before the difference is taken, so rounding errors do not add up along
    // the outline.
    const long long lat = E5(p.lat), lon = E5(p.lon);
    EncodeValue(out, lat - lastLat);
    EncodeValue(out, lon - lastLon);
    lastLat = lat;
    lastLon = lon;
  }
  return out;
}

std::string JsEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of 0x80 and above do not look like controls where char is signed.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // Always two hex digits, so a digit that follows in the text cannot be taken as part of the
      // escape.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a string literal in older script engines.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Passes the two remaining bytes of the character; the loop itself steps over the first.
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string CtrXmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Line ends become blanks too, and tab is the one control kept.
        out.push_back(c < 0x20 && c != '\t' ? ' ' : ch);
    }
  }
  return out;
}

}  // namespace kx
