/*
 * Converts waypoints, fixes and track names to and from the bytes of Garmin records, reads a track
 * from IGC text and writes received records as GPX. Waypoint types fall into two families: fixed
 * layouts described by a table, and variable ones with a binary head followed by NUL-terminated
 * texts. Angles travel as semicircles and times as seconds from kGarminEpoch, while fixes hold
 * degrees and Unix seconds. The decoders return nothing for data that is too short or of a type
 * they do not know, whereas the IGC reader throws. Nothing is kept between calls.
 */
#include "sim/sim_text.h"
#include "sim/garmin_records.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "sim/garmin_link.h"
#include "sim/sim_error.h"

namespace kx::sim {

namespace {

// Fills float fields that have no value. The decoders know it by its size alone and turn such an
// altitude into 0.
constexpr float kUnknownFloat = 1.0e25f;

// Plain ASCII digits only: a sign, a space or an empty text fails. It guards Number, which checks
// nothing.
bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The caller must have checked the digits. The longest field read here has five, so an int cannot
// overflow.
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::int64_t DaysFromCivil(int y, int m, int d) {
  // Howard Hinnant's days-from-civil, for dates without the local zone.
  y -= m <= 2;
  // Rounds toward the earlier era for negative years too, where plain division would round toward
  // zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The year is counted from March, so the leap day comes last and month lengths fit one formula:
  // 1 March is day 0 and 1 January day 306.
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day 0 to 1 January 1970. For that date the shifted year is 1969, era 4 and
  // doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Changes ASCII letters only; other bytes stay as they are, whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Cuts a longer text and pads a shorter one with spaces, so an empty text blanks the field. It
// writes in place: data must already reach at + width.
void PutFixed(std::string& data, std::size_t at, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) data[at + i] = i < text.size() ? text[i] : ' ';
}

// Accepts fields ended by a NUL as well as those padded with spaces. Callers check the record's
// size first.
std::string GetFixed(std::string_view data, std::size_t at, std::size_t width) {
  std::string s(data.substr(at, width));
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The texts of a variable-length waypoint: ident, comment and four more,
// each NUL-terminated.
std::vector<std::string> GetTexts(std::string_view data, std::size_t at) {
  std::vector<std::string> texts;
  while (at < data.size()) {
    const std::size_t nul = data.find('\0', at);
    // A last text without its NUL runs to the end of the data. A closing NUL adds no empty text:
    // "A", NUL, "B", NUL gives two.
    const std::size_t end = nul == std::string_view::npos ? data.size() : nul;
    texts.emplace_back(data.substr(at, end - at));
    at = end + 1;
  }
  return texts;
}

// Only what differs between the fixed types. Ident at 0, latitude at 6, longitude at 10 and
// comment at 18 are the same in all of them and stand in the code.
struct FixedLayout {
  int type;
  std::size_t size;
  int symbolAt;     // -1: none
  int symbolBytes;  // 1 or 2
  int classAt;      // D15x waypoint class, -1: none
  int classValue;
  bool altitude;    // 16-bit at 118
};

// The shortest, D100, ends with its comment: 18 + 40 is 58 bytes.
const FixedLayout kFixed[] = {
    {100, 58, -1, 0, -1, 0, false},  {101, 63, 62, 1, -1, 0, false},  {102, 64, 62, 2, -1, 0, false},
    {103, 60, 58, 1, -1, 0, false},  {104, 65, 62, 2, -1, 0, false},  {107, 65, 58, 1, -1, 0, false},
    {151, 124, -1, 0, 123, 2, true}, {152, 124, -1, 0, 123, 4, true}, {154, 126, 124, 2, 123, 4, true},
    {155, 127, 124, 2, 123, 4, true},
};

// Null means a variable-length type or an unknown one, so callers try this first.
const FixedLayout* Fixed(int type) {
  for (const FixedLayout& l : kFixed) {
    if (l.type == type) return &l;
  }
  return nullptr;
}

// Where the texts of a variable-length type start.
std::size_t TextsAt(int type) { return type == 108 ? 48 : type == 109 ? 52 : 62; }

}  // namespace

// Walks the lines once: a date header sets the day, a B record adds a fix, other lines are passed
// over. A malformed B record is skipped, but a bad date throws, as does a text without a date or
// without any usable fix; `what` opens those messages.
GarminTrackLog ReadIgcTrack(std::string_view text, const std::string& what, const std::string& name) {
  GarminTrackLog log;
  log.name = name;
  std::optional<std::int64_t> day;  // Unix day of the date header
  long lastSecond = -1;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("HFDTE")) {
      std::string_view date = line.substr(5);
      // Takes both forms of the header. "HFDTE010203" has no colon; "HFDTEDATE:010203,01" is cut
      // after it, and six digits remain either way: day 1, month 2, year 2003.
      const std::size_t colon = date.find(':');
      if (colon != std::string_view::npos) date = date.substr(colon + 1);
      date = date.substr(0, 6);
      if (!Digits(date) || date.size() != 6) throw SimError(what + ": bad HFDTE date");
      day = DaysFromCivil(2000 + Number(date.substr(4, 2)), Number(date.substr(2, 2)), Number(date.substr(0, 2)));
      continue;
    }
    // A B record needs 1 letter, 6 digits of time, 8 characters of latitude, 9 of longitude, 1 for
    // validity and two altitudes of 5, which makes 35. Longer lines are fine; the rest is not
    // read.
    if (line.size() < 35 || line[0] != 'B') continue;
    if (!day) throw SimError(what + ": no HFDTE date before the fixes");
    if (!Digits(line.substr(1, 6)) || !Digits(line.substr(7, 7)) || (line[14] != 'N' && line[14] != 'S') ||
        !Digits(line.substr(15, 8)) || (line[23] != 'E' && line[23] != 'W') || !Digits(line.substr(25, 5)) ||
        !Digits(line.substr(30, 5))) {
      continue;
    }
    const long second = Number(line.substr(1, 2)) * 3600L + Number(line.substr(3, 2)) * 60L + Number(line.substr(5, 2));
    // The records hold only the time of day, so a step back means midnight has passed: 23:59:58 is
    // 86398 and 00:00:02 is 2, and the day goes up by one. The first fix has nothing to compare
    // with.
    if (lastSecond >= 0 && second < lastSecond) ++*day;
    lastSecond = second;
    GarminFix f;
    // Two digits of degrees, then minutes in thousandths, 60000 to a degree: 4730000 is 47 + 30000
    // / 60000, or 47.5. Longitude is the same with three digits of degrees.
    f.latitude = Number(line.substr(7, 2)) + Number(line.substr(9, 5)) / 60000.0;
    if (line[14] == 'S') f.latitude = -f.latitude;
    f.longitude = Number(line.substr(15, 3)) + Number(line.substr(18, 5)) / 60000.0;
    if (line[23] == 'W') f.longitude = -f.longitude;
    const int gps = Number(line.substr(30, 5));
    // The GPS altitude comes second in the record; 0 there counts as missing, and the pressure
    // altitude is used instead.
    f.altitude = gps != 0 ? gps : Number(line.substr(25, 5));
    f.time = *day * 86400 + second;
    log.fixes.push_back(f);
  }
  if (!day) throw SimError(what + ": no HFDTE date");
  if (log.fixes.empty()) throw SimError(what + ": no usable B record");
  return log;
}

// 180 degrees are 2^31 semicircles, so 90 becomes 1073741824. The range is -180 up to but not
// including 180, which would be one past the largest 32-bit value.
std::int32_t ToSemicircles(double degrees) {
  return static_cast<std::int32_t>(std::llround(degrees * (2147483648.0 / 180.0)));
}

double FromSemicircles(std::int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }

bool TrackPointTypeKnown(int type) { return type == 300 || type == 301 || type == 302 || type == 304; }

// Position and time fill the first 12 bytes of every type, and the rest depends on it. The single
// bytes are appended, so they must come after the floats before them. The sizes are 13, 21, 25 and
// 23 bytes for D300, D301, D302 and D304, the same that DecodeTrackPoint asks for.
std::string EncodeTrackPoint(int type, const GarminFix& fix, bool newTrack) {
  std::string d;
  PutI32(d, 0, ToSemicircles(fix.latitude));
  PutI32(d, 4, ToSemicircles(fix.longitude));
  PutU32(d, 8, static_cast<std::uint32_t>(fix.time - kGarminEpoch));
  const char flag = newTrack ? 1 : 0;
  switch (type) {
    case 300:
      d.push_back(flag);
      break;
    case 301:
      PutFloat(d, 12, static_cast<float>(fix.altitude));
      PutFloat(d, 16, kUnknownFloat);  // depth
      d.push_back(flag);
      break;
    case 302:
      PutFloat(d, 12, static_cast<float>(fix.altitude));
      PutFloat(d, 16, kUnknownFloat);  // depth
      PutFloat(d, 20, kUnknownFloat);  // temperature
      d.push_back(flag);
      break;
    // This type has no place for the new-track flag; its tracks are told apart by their headers
    // alone.
    case 304:
      PutFloat(d, 12, static_cast<float>(fix.altitude));
      PutFloat(d, 16, kUnknownFloat);  // distance
      d.push_back(static_cast<char>(0xFF));  // no heart rate
      d.push_back(static_cast<char>(0xFF));  // no cadence
      d.push_back(0);                        // no sensor
      break;
    default:
      break;
  }
  return d;
}

std::string EncodeTrackHeader(const std::string& name) {
  std::string d;
  d.push_back(1);                       // shown
  d.push_back(static_cast<char>(0xFF)); // the default colour
  // A longer name is cut, so a header has at most 2 + 50 + 1 = 53 bytes.
  d += name.substr(0, 50);
  d.push_back('\0');
  return d;
}

std::optional<GarminFix> DecodeTrackPoint(int type, std::string_view data, bool* newTrack) {
  // Least sizes: a longer record is accepted and its extra bytes ignored, while an unknown type
  // ends up with 0 and is refused.
  const std::size_t need = type == 300 ? 13 : type == 301 ? 21 : type == 302 ? 25 : type == 304 ? 23 : 0;
  if (need == 0 || data.size() < need) return std::nullopt;
  GarminFix f;
  f.latitude = FromSemicircles(GetI32(data, 0));
  f.longitude = FromSemicircles(GetI32(data, 4));
  const std::uint32_t t = GetU32(data, 8);
  // These three values count as "no time" and become 0, for which GarminReceivedGpx writes no time
  // element.
  f.time = t == 0 || t == 0xFFFFFFFFu || t == 0x7FFFFFFFu ? 0 : kGarminEpoch + t;
  if (type != 300) {
    const float a = GetFloat(data, 12);
    f.altitude = std::fabs(a) > 1e10f ? 0 : a;
  }
  // The caller may pass null if the flag does not matter. D304 reports false, as it carries none.
  if (newTrack) {
    *newTrack = type == 300 ? data[12] != 0 : type == 301 ? data[20] != 0 : type == 302 ? data[24] != 0 : false;
  }
  return f;
}

// Skips the two bytes for display and colour. A name without a closing NUL runs to the end of the
// data.
std::optional<std::string> DecodeTrackHeader(std::string_view data) {
  if (data.size() < 3) return std::nullopt;
  const std::size_t nul = data.find('\0', 2);
  return std::string(data.substr(2, nul == std::string_view::npos ? std::string_view::npos : nul - 2));
}

bool WaypointTypeKnown(int type) { return Fixed(type) != nullptr || type == 108 || type == 109 || type == 110; }

std::string EncodeWaypoint(int type, const SimWaypoint& w) {
  if (const FixedLayout* l = Fixed(type)) {
    // Starts at full size and zeroed because the fields are written in place, some with gaps
    // between them.
    std::string d(l->size, '\0');
    // Only six characters fit, in capitals: "Landing1" goes out as "LANDIN", so ids that differ
    // later than that become the same.
    PutFixed(d, 0, 6, Upper(w.id));
    PutI32(d, 6, ToSemicircles(w.latitude));
    PutI32(d, 10, ToSemicircles(w.longitude));
    PutFixed(d, 18, 40, Upper(w.name));
    if (l->symbolAt >= 0) {
      // Where the symbol has two bytes, the second stays zero from the fill.
      d[static_cast<std::size_t>(l->symbolAt)] = 18;  // a plain waypoint
    }
    if (l->classAt >= 0) d[static_cast<std::size_t>(l->classAt)] = static_cast<char>(l->classValue);
    // Goes through a signed 16-bit value so that heights below zero survive: -5 is stored as
    // 0xFFFB, and the decoder casts it back.
    if (l->altitude) PutU16(d, 118, static_cast<std::uint16_t>(static_cast<std::int16_t>(w.altitude)));
    // These texts are blanked with spaces, not zeros. State ends at 118 and country starts at 120,
    // so the altitude written between them is left intact.
    if (type == 151 || type == 152 || type == 154 || type == 155) {
      PutFixed(d, 62, 30, "");  // facility name
      PutFixed(d, 92, 24, "");  // city
      PutFixed(d, 116, 2, "");  // state
      PutFixed(d, 120, 2, "");  // country
    }
    return d;
  }
  // The head has exactly the length at which DecodeWaypoint looks for the texts, so they can
  // simply be appended.
  std::string d(TextsAt(type), '\0');
  if (type == 108) {
    d[1] = static_cast<char>(0xFF);  // the default colour
    d[3] = 0x60;
  } else {
    // DecodeWaypoint demands this byte and the one at 3, which tells D109 from D110; changing
    // either makes the record unreadable there.
    d[0] = 1;
    d[2] = 0x1F;
    d[3] = type == 109 ? 0x70 : static_cast<char>(0x80);
    PutU32(d, 48, 0xFFFFFFFFu);  // no time en route
  }
  PutU16(d, 4, 18);
  for (std::size_t i = 12; i < 24; ++i) d[i] = static_cast<char>(0xFF);  // subclass of a user waypoint
  PutI32(d, 24, ToSemicircles(w.latitude));
  PutI32(d, 28, ToSemicircles(w.longitude));
  PutFloat(d, 32, static_cast<float>(w.altitude));
  PutFloat(d, 36, kUnknownFloat);  // depth
  PutFloat(d, 40, kUnknownFloat);  // proximity distance
  PutFixed(d, 44, 4, "");          // state and country
  if (type == 110) {
    PutFloat(d, 52, kUnknownFloat);  // temperature
    PutU32(d, 56, 0xFFFFFFFFu);      // no time
  }
  // Unlike the fixed types, id and name keep their case and full length. With the id "A01" and the
  // name "Start" a D108 has 48 + 4 + 6 + 4 = 62 bytes.
  d += w.id;
  d.push_back('\0');
  d += w.name;
  d.push_back('\0');
  d += std::string(4, '\0');  // facility, city, address, cross road
  return d;
}

std::optional<SimWaypoint> DecodeWaypoint(int type, std::string_view data) {
  SimWaypoint w;
  if (const FixedLayout* l = Fixed(type)) {
    if (data.size() < l->size) return std::nullopt;
    w.id = GetFixed(data, 0, 6);
    w.latitude = FromSemicircles(GetI32(data, 6));
    w.longitude = FromSemicircles(GetI32(data, 10));
    w.name = GetFixed(data, 18, 40);
    if (l->altitude) w.altitude = static_cast<std::int16_t>(GetU16(data, 118));
    return w;
  }
  // The type is checked first, since TextsAt gives any other type the offset of D110. At least one
  // byte must follow the head, or there would be no ident.
  if (!WaypointTypeKnown(type) || data.size() <= TextsAt(type)) return std::nullopt;
  if (type != 108 && (data[0] != 1 || static_cast<unsigned char>(data[3]) != (type == 109 ? 0x70 : 0x80))) {
    return std::nullopt;
  }
  w.latitude = FromSemicircles(GetI32(data, 24));
  w.longitude = FromSemicircles(GetI32(data, 28));
  const float a = GetFloat(data, 32);
  // The limit also catches the unknown value, which is far too large for lround to return.
  w.altitude = std::fabs(a) > 20000 ? 0 : static_cast<int>(std::lround(a));
  const std::vector<std::string> texts = GetTexts(data, TextsAt(type));
  if (texts.empty()) return std::nullopt;
  w.id = texts[0];
  // An ident alone is enough; the name then stays empty. Any further texts are ignored.
  if (texts.size() > 1) w.name = texts[1];
  return w;
}

// Hides the number in the position too, one decimal digit each for minutes and seconds. 1234567
// gives latitude 5 degrees 6' 7" from its last three digits and longitude 12 degrees 3' 4" from
// the others. The number must not be negative.
SimWaypoint GarminIdentityWaypoint(const std::string& id, int number) {
  const auto n = static_cast<unsigned>(number);
  SimWaypoint w;
  w.id = id;
  w.name = id + " " + std::to_string(number);
  w.latitude = n / 100 % 10 + (n / 10 % 10) / 60.0 + (n % 10) / 3600.0;
  w.longitude = n / 100000 + (n / 10000 % 10) / 60.0 + (n / 1000 % 10) / 3600.0;
  return w;
}

// Returns false for a product not listed and then leaves `out` untouched.
bool LookUpOldUnit(int productId, int softwareVersion, GarminOldUnit& out) {
  struct Row {
    int product, waypointType;
    bool track;
  };
  static const Row rows[] = {
      {7, 100, false},  {13, 100, true},  {14, 100, false}, {15, 151, false}, {18, 100, true},  {22, 152, true},
      {23, 100, true},  {24, 100, true},  {25, 100, true},  {31, 100, true},  {35, 100, true},  {36, 152, true},
      {39, 151, true},  {41, 100, true},  {42, 100, true},  {44, 101, true},  {45, 152, true},  {47, 100, true},
      {48, 154, true},  {49, 102, true},  {50, 152, true},  {53, 152, true},  {55, 100, true},  {56, 100, true},
      {59, 100, true},  {61, 100, true},  {62, 100, true},  {71, 155, true},  {72, 104, true},  {73, 103, true},
      {74, 100, true},  {76, 102, true},  {87, 103, true},  {88, 102, true},  {95, 103, true},  {96, 103, true},
      {97, 103, true},  {100, 103, true}, {105, 103, true}, {106, 103, true}, {112, 152, true},
  };
  // The two whose waypoints changed with the software.
  if (productId == 29) {
    // Versions are in hundredths: 399 still gives D101, 400 gives D102.
    out = {softwareVersion >= 400 ? 102 : 101, true};
    return true;
  }
  if (productId == 77) {
    // Here the older side includes the limit: 300 gives D100, 301 gives D103.
    out = {softwareVersion <= 300 ? 100 : 103, true};
    return true;
  }
  for (const Row& r : rows) {
    if (r.product == productId) {
      out = {r.waypointType, r.track};
      return true;
    }
  }
  return false;
}

std::string GarminReceivedGpx(const std::vector<SimWaypoint>& waypoints, const std::vector<GarminTrackLog>& tracks) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"kestrix-sim\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  // Holds only numbers and times, whose length is bounded; names of any length are added to the
  // string directly.
  char buf[160];
  for (const SimWaypoint& w : waypoints) {
    std::snprintf(buf, sizeof buf, "  <wpt lat=\"%.7f\" lon=\"%.7f\">\n    <ele>%d</ele>\n", w.latitude, w.longitude,
                  w.altitude);
    s += buf;
    // The short id becomes the GPX name and the longer name its comment, both escaped because they
    // come from the upload.
    s += "    <name>" + XmlEscape(w.id) + "</name>\n";
    s += "    <cmt>" + XmlEscape(w.name) + "</cmt>\n";
    s += "  </wpt>\n";
  }
  for (const GarminTrackLog& t : tracks) {
    s += "  <trk>\n    <name>" + XmlEscape(t.name) + "</name>\n    <trkseg>\n";
    for (const GarminFix& f : t.fixes) {
      std::snprintf(buf, sizeof buf, "      <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>", f.latitude, f.longitude,
                    f.altitude);
      s += buf;
      if (f.time > 0) {
        const std::time_t t = static_cast<std::time_t>(f.time);
        std::tm tm{};
        // UTC, as the Z in the format promises; the local zone must not enter here.
        gmtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "<time>%Y-%m-%dT%H:%M:%SZ</time>", &tm);
        s += buf;
      }
      s += "</trkpt>\n";
    }
    s += "    </trkseg>\n  </trk>\n";
  }
  return s + "</gpx>\n";
}

}  // namespace kx::sim
