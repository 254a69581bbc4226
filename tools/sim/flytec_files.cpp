/*
 * Converts between text files and what the simulated instrument holds: GPX for waypoints, OpenAir
 * for airspaces, and comma-separated upload sentences for airspaces alone. The readers of GPX and
 * OpenAir cut names to the instrument's widths, bring positions to degrees and radii to metres,
 * and throw SimError on input they refuse; the sentence reader returns false instead. An airspace
 * is a flat list of elements in which an arc is three neighbours (centre X, start T, end Z), an
 * order the OpenAir writer relies on. Nothing is kept between calls, and only the last two
 * functions touch the disk.
 */
#include "sim/flytec_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "sim/sim_error.h"
#include "sim/sim_text.h"

namespace kx::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
// FitName cuts to these widths on the way in; kNameWidth is also the fixed width to which names
// and floors are blank-filled in the upload sentences.
constexpr std::size_t kIdWidth = 6;
constexpr std::size_t kNameWidth = 17;

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// One pass from left to right, so decoded text is not decoded again: "&amp;lt;" gives "&lt;", not
// "<". An ampersand without a semicolon, or with a name other than these five, stays as written
// together with what follows it.
std::string XmlUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    const std::size_t semi = s.find(';', i);
    const std::string_view e = semi == std::string_view::npos ? std::string_view() : s.substr(i + 1, semi - i - 1);
    if (e == "amp") out.push_back('&');
    else if (e == "lt") out.push_back('<');
    else if (e == "gt") out.push_back('>');
    else if (e == "quot") out.push_back('"');
    else if (e == "apos") out.push_back('\'');
    else {
      out.push_back('&');
      continue;
    }
    i = semi;
  }
  return out;
}

// The text of <tag>...</tag> inside element, if any.
std::optional<std::string> Child(std::string_view element, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  std::size_t at = 0;
  while ((at = element.find(open, at)) != std::string_view::npos) {
    const std::size_t after = at + open.size();
    // The character after the name must end it, otherwise "<names>" would be taken for "<name>";
    // the search then goes on behind the false match.
    if (after < element.size() && (element[after] == '>' || element[after] == ' ')) break;
    at = after;
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = element.find('>', at);
  if (start == std::string_view::npos) return std::nullopt;
  // An element closed in its own start tag is present but empty, which callers can tell from an
  // absent one.
  if (element[start - 1] == '/') return std::string();
  const std::size_t end = element.find("</" + std::string(tag), start);
  if (end == std::string_view::npos) return std::nullopt;
  return XmlUnescape(Trim(element.substr(start + 1, end - start - 1)));
}

// The value of attribute name="..." (or '...') in a start tag.
std::optional<double> Attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    // The blank before the name keeps "lat" from matching the end of a longer attribute name.
    const bool word = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
    std::size_t p = at + name.size();
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (word && p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && tag[p] == ' ') ++p;
      if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
      const char quote = tag[p];
      const std::size_t end = tag.find(quote, p + 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string v(tag.substr(p + 1, end - p - 1));
      char* stop = nullptr;
      const double d = std::strtod(v.c_str(), &stop);
      // strtod on an empty text stops at its terminating zero, so the emptiness needs its own
      // test. It also accepts "nan" and "inf"; a NaN would slip through the caller's range checks,
      // since each comparison with it is false.
      if (v.empty() || *stop != '\0' || !std::isfinite(d)) return std::nullopt;
      return d;
    }
    at = p;
  }
  return std::nullopt;
}

// Cuts only; a shorter name stays short until Padded fills it for a sentence.
std::string FitName(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// A coordinate of OpenAir: degrees, then ".d", ":mm.m" or ":mm:ss.s",
// blanks and the hemisphere letter. Advances `at`.
std::optional<double> OpenAirCoordinate(std::string_view s, std::size_t& at, char positive, char negative) {
  while (at < s.size() && s[at] == ' ') ++at;
  std::string number;
  while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.' || s[at] == ',' || s[at] == ':')) {
    // A decimal comma counts as a point. The comma between the two ends of an arc is not reached
    // here, because it follows a hemisphere letter, where the number has already ended.
    number.push_back(s[at] == ',' ? '.' : s[at]);
    ++at;
  }
  while (at < s.size() && s[at] == ' ') ++at;
  if (number.empty() || at >= s.size()) return std::nullopt;
  const char h = static_cast<char>(s[at] >= 'a' && s[at] <= 'z' ? s[at] - 32 : s[at]);
  if (h != positive && h != negative) return std::nullopt;
  ++at;
  double value = 0, scale = 1;
  std::size_t begin = 0;
  // Each part weighs a sixtieth of the one before: "46:30:30" gives 46 + 30/60 + 30/3600 =
  // 46.50833. After a trailing colon begin equals the length, so one more round runs, finds an
  // empty piece and refuses the coordinate.
  for (int part = 0; part < 3 && begin <= number.size(); ++part) {
    const std::size_t colon = number.find(':', begin);
    const std::string piece = number.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    char* stop = nullptr;
    const double v = std::strtod(piece.c_str(), &stop);
    if (piece.empty() || *stop != '\0') return std::nullopt;
    value += v / scale;
    scale *= 60;
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  return h == negative ? -value : value;
}

// Reads latitude, then longitude, moving `at` past both. The outputs are already written when the
// range test fails, so a caller must not use them after false; ParseOpenAir throws in that case.
bool OpenAirPosition(std::string_view s, std::size_t& at, double& lat, double& lon) {
  const auto la = OpenAirCoordinate(s, at, 'N', 'S');
  if (!la) return false;
  const auto lo = OpenAirCoordinate(s, at, 'E', 'W');
  if (!lo) return false;
  lat = *la;
  lon = *lo;
  return std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

// Metres of an OpenAir radius: nautical miles, or kilometres with "km".
std::optional<int> OpenAirRadius(std::string_view s) {
  std::string v = Trim(s);
  double factor = 1852.0;
  if (v.size() > 2 && (v.ends_with("km") || v.ends_with("KM"))) {
    factor = 1000.0;
    v = Trim(v.substr(0, v.size() - 2));
  }
  for (char& c : v) {
    if (c == ',') c = '.';
  }
  char* stop = nullptr;
  const double d = std::strtod(v.c_str(), &stop);
  // !(d > 0) refuses NaN as well as zero and negative radii. The upper limit also keeps the result
  // within an int: 10000 nautical miles are 18520000 m.
  if (v.empty() || *stop != '\0' || !(d > 0) || d > 10000) return std::nullopt;
  // Rounds to the nearest metre: "2.7" is 5000.4 m and becomes 5000, and "5 km" is exactly 5000.
  return static_cast<int>(d * factor + 0.5);
}

// The point at a bearing and distance on a sphere: the instrument's form
// holds arcs as their end points.
void Destination(double lat, double lon, double bearing, double metres, double& outLat, double& outLon) {
  // The mean radius of the earth in metres; d is then the distance as an angle. The bearing is in
  // degrees clockwise from north: 5000 m at bearing 0 raises the latitude by about 0.045 degrees
  // and leaves the longitude alone.
  const double r = 6371000.0;
  const double d = metres / r, b = bearing * kPi / 180.0;
  const double p1 = lat * kPi / 180.0, l1 = lon * kPi / 180.0;
  const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
  const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
  outLat = p2 * 180.0 / kPi;
  outLon = l2 * 180.0 / kPi;
}

// Rounding comes before the split into degrees and minutes, so the minutes can't come out as
// 60.000: 46.99999999 becomes 2820000 thousandths and prints as 47:00.000. An ordinary value such
// as 46.557722 becomes 2793463 and prints as 46:33.463 N.
std::string OpenAirCoordinateText(double degrees, int degreeDigits, char positive, char negative) {
  // Whole thousandths of a minute, as the instrument holds them.
  const auto v = static_cast<unsigned long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lu:%02lu.%03lu %c", degreeDigits, v / 60000, v / 1000 % 60, v % 1000,
                degrees < 0 ? negative : positive);
  return buf;
}

std::string OpenAirPositionText(double lat, double lon) {
  return OpenAirCoordinateText(lat, 2, 'N', 'S') + " " + OpenAirCoordinateText(lon, 3, 'E', 'W');
}

// Keeps empty pieces, so field positions stay fixed, and returns at least one piece even for an
// empty text.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t at = s.find(sep, begin);
    out.emplace_back(s.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    if (at == std::string_view::npos) break;
    begin = at + 1;
  }
  return out;
}

// Degrees and minutes run together, as in "4633.463" with two degree digits: 46 + 33.463/60 =
// 46.557717. The digit test on every other place lets std::stod run without throwing; a sign is
// refused, since the hemisphere has its own field.
std::optional<double> SentenceMinutes(const std::string& s, std::size_t degreeDigits) {
  if (s.size() < degreeDigits + 4 || s[degreeDigits + 2] != '.') return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != degreeDigits + 2 && (s[i] < '0' || s[i] > '9')) return std::nullopt;
  }
  const double deg = std::stod(s.substr(0, degreeDigits));
  const double min = std::stod(s.substr(degreeDigits));
  return deg + min / 60.0;
}

// Three digits are a minimum width, not a limit; ParseOpenAir caps the elements so that counts and
// indexes stay within three.
std::string Number3(std::size_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%03zu", v);
  return t;
}

// Exactly width characters: longer text is cut, shorter text filled with blanks.
std::string Padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Takes off the filling that Padded adds, which names read back from sentences still carry.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Waypoints come out in file order, and one bad position or elevation fails the whole file, not
// just its waypoint.
std::vector<SimWaypoint> ParseGpxWaypoints(std::string_view text, const std::string& what) {
  std::vector<SimWaypoint> out;
  std::size_t at = 0;
  while ((at = text.find("<wpt", at)) != std::string_view::npos) {
    const std::size_t tagEnd = text.find('>', at);
    if (tagEnd == std::string_view::npos) throw SimError(what + ": a <wpt> start tag that does not end");
    const std::string_view tag = text.substr(at, tagEnd - at);
    const std::size_t end = text.find("</wpt>", tagEnd);
    // A self-closing <wpt/> has no body; without this case it would take the children of the next
    // waypoint. A missing end tag lets the body run to the end of the text.
    const std::string_view body =
        text[tagEnd - 1] == '/' ? std::string_view() : text.substr(tagEnd + 1, (end == std::string_view::npos ? text.size() : end) - tagEnd - 1);
    const auto lat = Attribute(tag, "lat");
    const auto lon = Attribute(tag, "lon");
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) {
      throw SimError(what + ": waypoint " + std::to_string(out.size() + 1) + " has no valid lat and lon");
    }
    SimWaypoint w;
    w.latitude = *lat;
    w.longitude = *lon;
    const std::string name = Child(body, "name").value_or("");
    auto text17 = Child(body, "desc");
    // An empty <desc> counts as none, so <cmt> still gets its turn.
    if (!text17 || text17->empty()) text17 = Child(body, "cmt");
    w.id = FitName(name, kIdWidth);
    // The fallback uses the full GPX name, not the cut identifier: "Landing field" alone gives the
    // identifier "Landin" and the name "Landing field".
    w.name = FitName(text17 && !text17->empty() ? *text17 : name, kNameWidth);
    if (const auto ele = Child(body, "ele")) {
      char* stop = nullptr;
      const double e = std::strtod(ele->c_str(), &stop);
      // Written as a negated range so that NaN fails too, before lround has to turn it into an
      // integer.
      if (ele->empty() || *stop != '\0' || !(e > -10000 && e < 100000)) {
        throw SimError(what + ": bad <ele> \"" + *ele + "\"");
      }
      w.altitude = static_cast<int>(std::lround(e));
    }
    out.push_back(w);
    at = tagEnd;
  }
  return out;
}

// Blank filling is trimmed first, so it does not end up in the file. A waypoint without an
// identifier gets its name as the GPX name, leaving <name> empty only when both are.
std::string GpxWaypointsText(const std::vector<SimWaypoint>& waypoints) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"kestrix-sim\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (const SimWaypoint& w : waypoints) {
    char pos[96];
    std::snprintf(pos, sizeof pos, "  <wpt lat=\"%.7f\" lon=\"%.7f\">\n", w.latitude, w.longitude);
    s += pos;
    const std::string id = TrimRight(w.id), name = TrimRight(w.name);
    s += "    <name>" + XmlEscape(id.empty() ? name : id) + "</name>\n";
    s += "    <desc>" + XmlEscape(name) + "</desc>\n";
    s += "    <ele>" + std::to_string(w.altitude) + "</ele>\n";
    s += "  </wpt>\n";
  }
  s += "</gpx>\n";
  return s;
}

// Reads line by line, adding to the last airspace in the list. The arc centre and the direction
// are state that V records set and later DC, DA and DB records use, so the order of lines matters.
// The first bad line throws, and nothing read before it is returned.
std::vector<SimAirspace> ParseOpenAir(std::string_view text, const std::string& what) {
  std::vector<SimAirspace> out;
  bool haveCentre = false;
  double centreLat = 0, centreLon = 0;
  // V D= sets this for the arcs after it. A new airspace, a DP or a DC puts it back to '+'; an arc
  // leaves it as it is.
  char direction = '+';
  // Whichever of AC and AN comes first starts each airspace.
  std::string starter;
  std::size_t lineNumber = 0;
  for (const std::string& raw : Split(text, '\n')) {
    ++lineNumber;
    const std::string line = Trim(raw);
    const auto fail = [&](const std::string& why) {
      return SimError(what + " line " + std::to_string(lineNumber) + ": " + why);
    };
    if (line.empty() || line[0] == '*') continue;
    const std::size_t blank = line.find(' ');
    const std::string type = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : Trim(line.substr(blank + 1));
    // Fixed by the first such record for the whole file. With AC first, as in "AC D", "AN Alpha",
    // the AN names the airspace already open; with AN first, the AC is the one that opens nothing.
    if ((type == "AC" || type == "AN") && starter.empty()) starter = type;
    if (type == starter) {
      // An airspace is known to be finished only when the next begins, so its outline is checked
      // here; the last one is checked after the loop.
      if (!out.empty() && out.back().elements.empty()) throw fail("the airspace before has no outline");
      out.emplace_back();
      // A centre does not carry over: a circle or arc in the new airspace needs its own V X=
      // first.
      haveCentre = false;
      direction = '+';
    }
    // Records before the first airspace are skipped whatever their type, since there is nothing to
    // add them to.
    if (out.empty()) continue;
    SimAirspace& a = out.back();
    std::size_t at = 0;
    SimCtrElement e;
    if (type == "AN") {
      a.name = FitName(value, kNameWidth);
    } else if (type == "AL") {
      a.floor = FitName(value, kNameWidth);
    } else if (type == "AC" || type == "AH" || type == "AT" || type == "SP" || type == "SB" || type == "TO" ||
               type == "TC") {
      // Nothing the instrument keeps.
    } else if (type == "V") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos) throw fail("V without \"=\"");
      const std::string var = Trim(value.substr(0, eq)), v = Trim(value.substr(eq + 1));
      if (var == "X") {
        std::size_t p = 0;
        if (!OpenAirPosition(v, p, centreLat, centreLon)) throw fail("bad position " + v);
        haveCentre = true;
      } else if (var == "D") {
        if (v != "+" && v != "-") throw fail("bad direction " + v);
        direction = v[0];
      }
    } else if (type == "DP") {
      if (!OpenAirPosition(value, at, e.latitude, e.longitude)) throw fail("bad position " + value);
      a.elements.push_back(e);
      direction = '+';
    } else if (type == "DC") {
      const auto r = OpenAirRadius(value);
      if (!r) throw fail("bad radius " + value);
      if (!haveCentre) throw fail("DC without a centre");
      e.letter = 'C';
      e.latitude = centreLat;
      e.longitude = centreLon;
      e.radius = *r;
      a.elements.push_back(e);
      direction = '+';
    } else if (type == "DB" || type == "DA") {
      if (!haveCentre) throw fail(type + " without a centre");
      SimCtrElement from, to;
      if (type == "DB") {
        // The search starts at the first longitude's E or W, because a comma before it can be a
        // decimal comma within the coordinates. With no such letter the search finds nothing and
        // the arc is refused.
        const std::size_t comma = value.find(',', value.find_first_of("EWew"));
        std::size_t p = 0, q = 0;
        if (comma == std::string::npos || !OpenAirPosition(value.substr(0, comma), p, from.latitude, from.longitude) ||
            !OpenAirPosition(value.substr(comma + 1), q, to.latitude, to.longitude)) {
          throw fail("bad arc " + value);
        }
      } else {
        const auto parts = Split(value, ',');
        if (parts.size() != 3) throw fail("bad arc " + value);
        const auto r = OpenAirRadius(parts[0]);
        char* s1 = nullptr;
        char* s2 = nullptr;
        const std::string b1 = Trim(parts[1]), b2 = Trim(parts[2]);
        const double start = std::strtod(b1.c_str(), &s1), end = std::strtod(b2.c_str(), &s2);
        // The radius must be checked here, before it is dereferenced below. Empty angles need
        // their own test, as strtod alone would read them as a complete 0.
        if (!r || b1.empty() || b2.empty() || *s1 != '\0' || *s2 != '\0') throw fail("bad arc " + value);
        Destination(centreLat, centreLon, start, *r, from.latitude, from.longitude);
        Destination(centreLat, centreLon, end, *r, to.latitude, to.longitude);
      }
      e.letter = 'X';
      e.latitude = centreLat;
      e.longitude = centreLon;
      from.letter = 'T';
      to.letter = 'Z';
      from.direction = to.direction = direction;
      // Centre, start, end, without a gap: OpenAirText takes the two elements after an X as its
      // ends.
      a.elements.insert(a.elements.end(), {e, from, to});
    } else {
      throw fail("record type " + type + " is not one the instrument keeps");
    }
  }
  if (!out.empty() && out.back().elements.empty()) throw SimError(what + ": the last airspace has no outline");
  for (const SimAirspace& a : out) {
    if (a.name.empty()) throw SimError(what + ": an airspace without a name");
    // The name and floor sentences count too, so 997 elements make 999 sentences, the most that
    // three digits can number.
    if (a.elements.size() + 2 > 999) throw SimError(what + ": " + a.name + " has more than 997 elements");
  }
  return out;
}

// Writes records that ParseOpenAir reads back; the warning distance goes out as a comment, which
// that reader skips. An X too near the end to have two followers writes nothing, nor does a T or Z
// met on its own.
std::string OpenAirText(const std::vector<SimAirspace>& airspaces) {
  std::string s = "* The airspaces kestrix-sim received\n";
  for (const SimAirspace& a : airspaces) {
    s += "\nAN " + TrimRight(a.name) + "\n";
    if (!TrimRight(a.floor).empty()) s += "AL " + TrimRight(a.floor) + "\n";
    s += "* warning distance " + std::to_string(a.warning) + " m\n";
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
      const SimCtrElement& e = a.elements[i];
      const std::string pos = OpenAirPositionText(e.latitude, e.longitude);
      if (e.letter == 'P') {
        s += "DP " + pos + "\n";
      } else if (e.letter == 'C') {
        char r[32];
        // Whole kilometres and the remaining metres: 850 becomes "0.850 km", which OpenAirRadius
        // turns back into 850.
        std::snprintf(r, sizeof r, "%d.%03d km", e.radius / 1000, e.radius % 1000);
        s += "V X=" + pos + "\nDC " + r + "\n";
      } else if (e.letter == 'X' && i + 2 < a.elements.size()) {
        const SimCtrElement& from = a.elements[i + 1];
        const SimCtrElement& to = a.elements[i + 2];
        // The direction is written for every arc, even when unchanged, because a point or circle
        // in between resets it for the reader.
        s += std::string("V D=") + to.direction + "\nV X=" + pos + "\nDB " +
             OpenAirPositionText(from.latitude, from.longitude) + " , " + OpenAirPositionText(to.latitude, to.longitude) +
             "\n";
        // The start and end are already written as part of the DB record.
        i += 2;
      }
    }
  }
  return s;
}

// Each sentence carries the total and its own index from 000. A single circle gives three: 000
// with name and warning distance, 001 with the floor, 002 with the circle.
std::vector<std::string> AirspaceSentences(const SimAirspace& a) {
  const std::size_t count = a.elements.size() + 2;
  const std::string head = "PBRCTRW," + Number3(count) + ",";
  char warning[16];
  std::snprintf(warning, sizeof warning, ",%04d", a.warning);
  std::vector<std::string> out = {head + "000," + Padded(a.name, kNameWidth) + warning,
                                  head + "001," + Padded(a.floor, kNameWidth)};
  for (const SimCtrElement& e : a.elements) {
    // out.size() is the index of the sentence being built, so it must be read before the push. The
    // sign of a position travels as the hemisphere letter.
    std::string body = head + Number3(out.size()) + "," + e.letter + "," + FormatMinutes(e.latitude, 2) + "," +
                       (e.latitude < 0 ? "S" : "N") + "," + FormatMinutes(e.longitude, 3) + "," +
                       (e.longitude < 0 ? "W" : "E");
    if (e.letter == 'C') {
      char r[16];
      std::snprintf(r, sizeof r, ",%05d", e.radius);
      body += r;
    } else if (e.letter == 'T' || e.letter == 'Z') {
      body += std::string(",") + e.direction;
    }
    out.push_back(body);
  }
  return out;
}

// Sentences must come in sending order, because the place in the list, not the index field, tells
// name, floor and elements apart. Fewer than three means no outline and gives false.
bool AirspaceFromSentences(const std::vector<std::string>& bodies, SimAirspace& out) {
  if (bodies.size() < 3) return false;
  SimAirspace a;
  const auto head = Split(bodies[0], ',');
  if (head.size() != 5) return false;
  // Names and floors keep their blank filling here; the text writers trim it.
  a.name = head[3];
  a.warning = std::atoi(head[4].c_str());
  // Everything after the third comma is the floor, commas included. In "PBRCTRW,003,001,GND" the
  // search from 8 finds the comma at 11, the next is at 15, and the floor starts at 16.
  const std::size_t floorAt = bodies[1].find(',', bodies[1].find(',', 8) + 1);
  a.floor = floorAt == std::string::npos ? "" : bodies[1].substr(floorAt + 1);
  for (std::size_t i = 2; i < bodies.size(); ++i) {
    const auto f = Split(bodies[i], ',');
    // Eight fields reach up to the east or west letter; a ninth holds the radius of a C or the
    // direction of a T or Z. Without it the element keeps its defaults.
    if (f.size() < 8 || f[3].size() != 1) return false;
    SimCtrElement e;
    e.letter = f[3][0];
    const auto lat = SentenceMinutes(f[4], 2);
    const auto lon = SentenceMinutes(f[6], 3);
    if (!lat || !lon) return false;
    e.latitude = f[5] == "S" ? -*lat : *lat;
    e.longitude = f[7] == "W" ? -*lon : *lon;
    if (e.letter == 'C' && f.size() == 9) e.radius = std::atoi(f[8].c_str());
    if ((e.letter == 'T' || e.letter == 'Z') && f.size() == 9 && !f[8].empty()) e.direction = f[8][0];
    a.elements.push_back(e);
  }
  // Assigned only once everything has parsed, so out is untouched when the result is false.
  out = std::move(a);
  return true;
}

// Binary mode keeps line ends as they are in the file. An empty file gives an empty text, not an
// error.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw SimError("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SimError("cannot read " + path);
  return text.str();
}

// The temporary file lies beside the target, so the rename stays within one folder. The inner
// block closes the stream before the rename.
void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) throw SimError("cannot write " + temporary + ": " + std::strerror(errno));
    out << text;
    // Output is buffered, so a full disk may show only at the flush; the test has to come after
    // it.
    out.flush();
    if (!out) throw SimError("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Copied before std::remove, which can change errno.
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    throw SimError("cannot rename " + temporary + " to " + path + ": " + why);
  }
}

}  // namespace kx::sim
