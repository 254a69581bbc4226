/*
 * Turns typed fields into values and stored values into texts, keeping no state of its own. The
 * coordinate and distance functions check their fields one after another and return at the first
 * ToolError, so later fields are not looked at and the result texts are filled after the last
 * check. The ends of the distance tool live in the caller's DistanceToolState: ChooseDistanceEnds
 * sets them, ShowDistanceEnd words one of them, and ComputeDistanceFromTexts works from texts
 * alone without writing back. The two CSV functions make the same round trip against Settings.
 */
#include "shell/tool_dialogs.h"

#include <cstdio>

#include "core/coordinates.h"
#include "core/geodesy.h"

namespace kx {

namespace {

ToolError Error(std::string text, std::string caption) { return {std::move(text), std::move(caption)}; }

// One field of a check list: the caption names it, the two texts say what
// is wrong with it.
struct FieldCheck {
  // The pointers are not owned: the tables here fill them with string literals, and Error copies
  // the chosen ones into the strings of the ToolError.
  const char* missing;
  const char* bad;
  const char* caption;
};

// The readers answer 0 for success, so any other value becomes the "bad" text. An empty optional
// means that the value was read, which lets callers assign the answer to r.error and test it in
// one condition.
std::optional<ToolError> CheckZone(std::string_view text, const FieldCheck& c, int* zone, char* band) {
  if (text.empty()) return Error(c.missing, c.caption);
  if (ReadUtmZone(text, zone, band) != 0) return Error(c.bad, c.caption);
  return std::nullopt;
}

std::optional<ToolError> CheckDecimal(std::string_view text, const FieldCheck& c, double* value) {
  if (text.empty()) return Error(c.missing, c.caption);
  if (ReadDecimal(text, value) != 0) return Error(c.bad, c.caption);
  return std::nullopt;
}

std::optional<ToolError> CheckAngle(std::string_view text, bool latitude, const FieldCheck& c, double* radians) {
  if (text.empty()) return Error(c.missing, c.caption);
  if (ReadLatLonText(text, latitude, radians) != 0) return Error(c.bad, c.caption);
  return std::nullopt;
}

// The longest distance on the earth, about 20 million metres, takes 11 characters here, and
// snprintf cuts rather than overruns.
std::string TwoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

DegreesOrError ConvertUtmTextToDegrees(std::string_view zone, std::string_view easting, std::string_view northing) {
  DegreesOrError r;
  UtmPosition utm;
  if ((r.error = CheckZone(zone, {"Missing input", "Bad input", "Decoding zone string"}, &utm.zone, &utm.band)))
    return r;
  if ((r.error = CheckDecimal(easting, {"Missing input", "Bad input", "Decoding easting string"}, &utm.easting)))
    return r;
  if ((r.error = CheckDecimal(northing, {"Missing input", "Bad input", "Decoding northing string"}, &utm.northing)))
    return r;
  const LatLonRad p = UtmToLatLon(utm);
  r.texts.latitude = FormatDmsFine(p.lat, true);
  r.texts.longitude = FormatDmsFine(p.lon, false);
  return r;
}

UtmOrError ConvertDegreesTextToUtm(std::string_view latitude, std::string_view longitude, std::string_view zone) {
  UtmOrError r;
  LatLonRad p;
  if ((r.error = CheckAngle(latitude, true, {"Missing input", "Bad latitude input", "Decoding latitude string"}, &p.lat)))
    return r;
  if ((r.error =
           CheckAngle(longitude, false, {"Missing input", "Bad longitude input", "Decoding longitude string"}, &p.lon)))
    return r;
  // Zone 0 leaves the choice to LatLonToUtm, so a blank field simply keeps this start value. The
  // band is read because ReadUtmZone delivers it, but it is not passed on.
  int zoneNumber = 0;
  char band = 0;
  if (!zone.empty() && ReadUtmZone(zone, &zoneNumber, &band) != 0) {
    r.error = Error("Bad zone input", "Decoding zone string");
    return r;
  }
  const UtmPosition utm = LatLonToUtm(p.lat, p.lon, zoneNumber);
  r.texts.zone = FormatUtmZone(utm.zone, utm.band);
  // Four decimals in twelve characters with leading zeros: 500000 m reads 0500000.0000.
  r.texts.easting = FormatFixed(utm.easting, 4, 12, true);
  r.texts.northing = FormatFixed(utm.northing, 4, 12, true);
  return r;
}

DistanceEndTexts ShowDistanceEnd(LatLonSemi position, bool utm) {
  DistanceEndTexts t;
  if (utm) {
    const LatLonRad p = SemicirclesToRadians(position);
    const UtmPosition u = LatLonToUtm(p.lat, p.lon, 0);
    t.zone = FormatUtmZone(u.zone, u.band);
    // The fraction of a metre is dropped from the text, so a position read back from these fields
    // can differ slightly from the stored one.
    t.first = FormatWholeMetres(u.easting);
    t.second = FormatWholeMetres(u.northing);
  } else {
    // From here the LatLonSemi holds hundredths of an arc second, not semicircles; it suits
    // FormatDms but must not go to a function that expects a position in semicircles.
    const LatLonSemi c = SemicirclesToCentiArcSeconds(position);
    t.first = FormatDms(c.lat, true);
    t.second = FormatDms(c.lon, false);
  }
  return t;
}

DistanceOrError ComputeDistanceFromTexts(const DistanceEndTexts& from, const DistanceEndTexts& to, bool utm) {
  DistanceOrError r;
  LatLonRad ends[2];
  const DistanceEndTexts* texts[2] = {&from, &to};
  if (!utm) {
    // The first index is the end, FROM then TO, and the second the field, in the order in which
    // the loop checks them.
    static const FieldCheck kChecks[2][2] = {
        {{"Missing input", "Bad latitude input", "Reading FROM latitude"},
         {"Missing input", "Bad longitude input", "Reading FROM longitude"}},
        {{"Missing input", "Bad latitude input", "Reading TO latitude"},
         {"Missing input", "Bad longitude input", "Reading TO longitude"}},
    };
    for (int i = 0; i < 2; ++i) {
      if ((r.error = CheckAngle(texts[i]->first, true, kChecks[i][0], &ends[i].lat))) return r;
      if ((r.error = CheckAngle(texts[i]->second, false, kChecks[i][1], &ends[i].lon))) return r;
    }
  } else {
    // The TO zone's complaint is the plain "Bad input", unlike the FROM one.
    static const FieldCheck kChecks[2][3] = {
        {{"Missing input", "Bad zone input", "Reading FROM zone"},
         {"Missing input", "Bad input", "Reading FROM easting"},
         {"Missing input", "Bad input", "Reading FROM northing"}},
        {{"Missing input", "Bad input", "Reading TO zone"},
         {"Missing input", "Bad input", "Reading TO easting"},
         {"Missing input", "Bad input", "Reading TO northing"}},
    };
    for (int i = 0; i < 2; ++i) {
      UtmPosition u;
      if ((r.error = CheckZone(texts[i]->zone, kChecks[i][0], &u.zone, &u.band))) return r;
      if ((r.error = CheckDecimal(texts[i]->first, kChecks[i][1], &u.easting))) return r;
      if ((r.error = CheckDecimal(texts[i]->second, kChecks[i][2], &u.northing))) return r;
      // Each end is converted with its own zone, so the two may lie in different zones: the
      // distances are taken between geographic positions, not between grid coordinates.
      ends[i] = UtmToLatLon(u);
    }
  }
  double metres = 0.0;
  // A failed ellipsoid calculation is no ToolError: the word "Error" takes the place of the
  // number, r.error stays empty and the sphere distance is still given.
  r.distance = EllipsoidDistance(ends[0], ends[1], &metres) == 0 ? TwoDecimals(metres) : std::string("Error");
  r.fai = TwoDecimals(SphereDistance(ends[0], ends[1]));
  return r;
}

void ChooseDistanceEnds(DistanceToolState& tool, const std::vector<LatLonSemi>& waypoints,
                        const std::vector<LatLonSemi>& selectedTrackPoints) {
  if (!waypoints.empty()) tool.from = tool.to = waypoints.front();
  // Runs second so that a selection overrides the waypoint. A single selected point becomes both
  // ends, and with both lists empty the tool keeps the ends it had.
  if (!selectedTrackPoints.empty()) {
    tool.from = selectedTrackPoints.front();
    tool.to = selectedTrackPoints.back();
  }
}

// Windows opens ports from COM10 up only through the device prefix, which the escaped literal
// spells as \\.\COM.
std::string ComPortName(int number) { return (number < 10 ? "COM" : "\\\\.\\COM") + std::to_string(number); }

PortOrError ChoosePortName(std::string_view typed, std::string_view listed) {
  PortOrError r;
  if (typed.empty()) {
    if (listed.empty()) r.error = Error("Dialog box error", kSelectPortCaption);
    else r.name = std::string(listed);
    return r;
  }
  // A device path names the port itself: a pseudo-terminal, a by-id link.
  if (typed.front() == '/') {
    r.name = std::string(typed);
    return r;
  }
  long value = 0;
  // Digits alone are accepted, so a sign or a blank is an input error, while leading zeros do no
  // harm: "007" gives 7.
  for (const char c : typed) {
    if (c < '0' || c > '9') {
      r.error = Error("User port input error", kSelectPortCaption);
      return r;
    }
    // The cap keeps a long number from overflowing: "123456" stops growing at 1234, still out of
    // range. The loop runs on to the end, so "99999x" is reported as bad input and not as a range
    // error.
    if (value < 1000) value = value * 10 + (c - '0');  // past 20 the size no longer matters
  }
  if (value < 1 || value > 20) {
    r.error = Error("User port out of range (1-20)", kSelectPortCaption);
    return r;
  }
  r.name = ComPortName(static_cast<int>(value));
  return r;
}

PortListRows PortRows(const std::vector<std::string>& found, std::string_view current) {
  PortListRows rows;
  rows.names = found;
  if (rows.names.empty()) {
    rows.names.push_back("COM1");
    rows.fallback = true;
  }
  // Without a match the selection stays on row 0; if a name occurs twice, the later row wins.
  for (std::size_t i = 0; i < rows.names.size(); ++i)
    if (rows.names[i] == current) rows.selected = static_cast<int>(i);
  return rows;
}

namespace {

// Blank is 0; otherwise blanks, decimal digits and blanks.
bool ReadSeconds(std::string_view text, std::int32_t* value) {
  // Only the space character counts as blank, and *value is left alone when the text is refused.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::int64_t v = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so v never grows past about ten times the 32-bit limit and cannot
    // overflow its 64 bits.
    if (v > 2147483647) return false;
    ++i;
    ++digits;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Anything left over refuses the text: "3 0" stops at the 0 and "-5" at the sign, while " 30 "
  // reads as 30.
  if (i != text.size()) return false;
  *value = digits == 0 ? 0 : static_cast<std::int32_t>(v);
  return true;
}

// Mirrors ReadSeconds, where a blank field reads as 0, so an unused column shows an empty field
// and not a zero.
std::string SecondsText(std::int32_t v) { return v == 0 ? std::string() : std::to_string(v); }

}  // namespace

CsvParameterTexts CsvParametersOf(const Settings& s) {
  CsvParameterTexts t;
  // Any nonzero flag reads as true, and ApplyCsvParameters writes back just 0 or 1.
  t.absTime = s.CsvAbsTime != 0;
  t.relTime = s.CsvRelTime != 0;
  t.relDist = s.CsvRelDist != 0;
  t.accDist = s.CsvAccDist != 0;
  t.units400 = s.Csv400deg != 0;
  t.speed = SecondsText(s.CsvSpeed);
  t.vario = SecondsText(s.CsvVario);
  t.bearing = SecondsText(s.CsvBearing);
  return t;
}

std::optional<ToolError> ApplyCsvParameters(const CsvParameterTexts& t, Settings& s) {
  constexpr char kCaption[] = "Check csv parameters";
  // The numbers go into locals first; storing each as it is read would leave the settings half
  // changed when a later field is bad.
  std::int32_t bearing = 0, speed = 0, vario = 0;
  if (!ReadSeconds(t.bearing, &bearing)) return Error("Bad bearing input", kCaption);
  if (!ReadSeconds(t.speed, &speed)) return Error("Bad speed input", kCaption);
  if (!ReadSeconds(t.vario, &vario)) return Error("Bad vario input", kCaption);
  s.CsvAbsTime = t.absTime ? 1 : 0;
  s.CsvRelTime = t.relTime ? 1 : 0;
  s.CsvRelDist = t.relDist ? 1 : 0;
  s.CsvAccDist = t.accDist ? 1 : 0;
  s.Csv400deg = t.units400 ? 1 : 0;
  s.CsvBearing = bearing;
  s.CsvSpeed = speed;
  s.CsvVario = vario;
  return std::nullopt;
}

}  // namespace kx
