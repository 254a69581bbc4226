/*
 * Turns SeeYou text into waypoints and back. On reading, a lambda gets one line at a time, splits
 * it into fields, converts name, code, position, elevation and style in that order, and answers
 * whether the line is taken, bad or the end of the list. The waypoint is filled only after every
 * checked field has passed. On writing, positions go from semicircles to thousandths of a minute
 * and then to text, while quoting keeps a comma inside a name from starting a new field.
 */
#include "waypoints/cup_waypoints.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/coordinates.h"
#include "core/int_text.h"
#include "waypoints/waypoint_text.h"

namespace kx {

namespace {

constexpr const char* kCaption = "Decoding SeeYou file";
constexpr std::size_t kMaxFields = 8;
constexpr double kMetresPerFoot = 0.3048;

// Commas inside double quotes belong to the field; the eighth field takes
// the rest of the line.
std::vector<std::string_view> SplitCupFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A doubled quote flips the flag twice, so an escaped quote inside a name leaves the state as
    // it was.
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ',' && !quoted && fields.size() + 1 < kMaxFields) {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string_view Trimmed(std::string_view f) {
  while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
  return f;
}

bool IsQuoted(std::string_view f) { return f.size() >= 2 && f.front() == '"' && f.back() == '"'; }

// The text of a field with its quotes taken off and doubled quotes made
// single again.
std::string Unquoted(std::string_view f) {
  f = Trimmed(f);
  if (!IsQuoted(f)) return std::string(f);
  f = f.substr(1, f.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    out += f[i];
    // Skips the second quote of a pair; a single stray quote is kept as it is.
    if (f[i] == '"' && i + 1 < f.size() && f[i + 1] == '"') ++i;
  }
  return out;
}

// "1234.5m", "-12M", "4000ft": metres, or false.
bool ReadElevation(std::string_view f, std::int32_t& metres) {
  f = Trimmed(f);
  // One character must remain in front of the unit. "4000ft" loses its last two characters and
  // gives 4000 * 0.3048 = 1219.2 before rounding.
  if (f.size() < 2) return false;
  double factor = 1.0;
  if (f.back() == 'm' || f.back() == 'M') {
    f.remove_suffix(1);
  } else if (f.size() >= 3 && (f[f.size() - 2] == 'f' || f[f.size() - 2] == 'F') &&
             (f.back() == 't' || f.back() == 'T')) {
    f.remove_suffix(2);
    factor = kMetresPerFoot;
  } else {
    return false;
  }
  double v = 0;
  if (ReadDecimal(f, &v) != 0) return false;
  metres = NearestMetre(v * factor);
  return true;
}

// Takes thousandths of a minute: -754321 as a latitude is 12 degrees (754321 / 60000), 34 minutes
// (754 % 60) and 321 thousandths, written "1234.321S".
void AppendDdmm(std::string& out, std::int32_t milli, bool latitude) {
  const char letter = latitude ? (milli >= 0 ? 'N' : 'S') : (milli >= 0 ? 'E' : 'W');
  // Widened before the sign is dropped, because the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  const long long b = std::llabs(static_cast<long long>(milli));
  char buf[32];
  std::snprintf(buf, sizeof buf, latitude ? "%02lld%02lld.%03lld%c" : "%03lld%02lld.%03lld%c", b / 60000,
                (b / 1000) % 60, b % 1000, letter);
  out += buf;
}

// The identifier goes unquoted, as the format's own files have it, unless
// it holds what would end or open a field.
std::string CupCode(std::string_view id) {
  if (id.find_first_of(",\" ") == std::string_view::npos) return std::string(id);
  return QuotedCupField(id);
}

}  // namespace

std::string QuotedCupField(std::string_view text) {
  std::string out = "\"";
  for (char c : LineSafe(text)) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

WaypointFileRead ReadCupWaypoints(std::string_view text, const WaypointReadContext& context) {
  // Taken once, so all waypoints of one reading carry the same time.
  const TrackTime now = ReadingTime(context);
  return ReadWaypointLines(text, 1, kCaption, [&](std::string_view line, int number, Waypoint& w) {
    // Tested before splitting: a dash line has no quoted name and would otherwise count as bad.
    if (line.substr(0, 5) == "-----") return LineRead::kEnd;
    const std::vector<std::string_view> f = SplitCupFields(line);
    const std::string_view name = Trimmed(f[0]);
    // A file whose first entry has no quoted name is not one of ours to read.
    if (number == 2 && !IsQuoted(name)) return LineRead::kEnd;
    // The style is the seventh field, so fewer cannot be read. A name of two characters is just an
    // empty pair of quotes.
    if (f.size() < 7 || !IsQuoted(name) || name.size() < 3) return LineRead::kBad;
    const std::string comment = UncleanedComment(Unquoted(name));
    const std::string id = LooseIdentifier(Unquoted(f[1]));
    double lat = 0, lon = 0;
    if (ReadDdmmHemisphere(Trimmed(f[3]), true, &lat) != 0) return LineRead::kBad;
    if (ReadDdmmHemisphere(Trimmed(f[4]), false, &lon) != 0) return LineRead::kBad;
    std::int32_t altitude = 0;
    if (!ReadElevation(f[5], altitude)) return LineRead::kBad;
    int style = 0;
    const std::string_view styleText = Trimmed(f[6]);
    // An empty style stays 0 and gives an ordinary point; a style that is present must be a
    // number.
    if (!styleText.empty()) {
      const std::optional<std::int32_t> s = FileUnsignedInt(styleText);
      if (!s) return LineRead::kBad;
      style = *s;
    }
    // Both 2 and 5 become an airfield, but the writer knows only 2, so a 5 comes back as 2 after
    // saving.
    const int type = style == 2 || style == 5 ? kWaypointAirfield : kWaypointPoint;
    w = MakeWaypoint(id, comment, {lat, lon}, altitude, now, type);
    return LineRead::kTake;
  });
}

std::string WriteCupWaypoints(const WaypointList& waypoints, const WaypointWriteContext&) {
  std::string out(kCupWaypointHeader);
  out += "\r\n";
  for (const Waypoint& w : waypoints) {
    const LatLonSemi milli = SemicirclesToMilliMinutes({w.latitude, w.longitude});
    // The identifier stands in for an empty comment, since the reader refuses an empty quoted
    // name.
    out += QuotedCupField(w.Comment().empty() ? w.Identifier() : w.Comment());
    out += ',';
    out += CupCode(w.Identifier());
    out += ",,";
    AppendDdmm(out, milli.lat, true);
    out += ',';
    AppendDdmm(out, milli.lon, false);
    char buf[48];
    // The four commas after the style leave the header's last four columns empty.
    std::snprintf(buf, sizeof buf, ",%d.0m,%d,,,,\r\n", w.altitude, w.type == kWaypointAirfield ? 2 : 1);
    out += buf;
  }
  return out;
}

}  // namespace kx
