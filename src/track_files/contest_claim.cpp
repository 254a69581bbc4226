/*
 * Builds the text of a flight claim, a query string with an optional IGC log behind it, and saves
 * it where the user chooses. WriteOlcFile drives a save: it checks a copy of the typed fields,
 * stores them in the settings, asks for a path, builds the text and writes it. The building step
 * relies on what came before: the fields must have passed CheckOlcUserData, and the claim must
 * index into the same points. An OlcSource travels along and decides the proposed name and whether
 * the log is a stored text or a newly written one.
 */
#include "track_files/contest_claim.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/files.h"
#include "track_files/igc_reader.h"
#include "track_files/igc_save.h"
#include "track_files/igc_writer.h"
#include "ui/file_dialogs.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

// The settings store the text, not the number, so rewording a row makes a stored class fall back
// to the first row.
constexpr OlcClass kClasses[] = {
    {1, "Flexible wing"},      {2, "Rigid wing"},          {3, "Paraglider (open)"},
    {4, "Paraglider (sport)"}, {5, "Paraglider (tandem)"},
};

// The empty code of the first row counts as known, so a claim without a region passes the checks
// and MakeOlcFileText leaves the field out.
constexpr OlcRegion kRegions[] = {
    {"", "   Unknown"},
    {"AF", "AF Africa"},
    {"AR", "AR Argentina"},
    {"AT", "AT Austria / Osterreich"},
    {"AU", "AU Australia"},
    {"BE", "BE Belgium"},
    {"BG", "BG Bulgaria"},
    {"BR", "BR Brazil"},
    {"CA", "CA Canada"},
    {"CH", "CH Switzerland / Schweiz"},
    {"CZ", "CZ Czech Republic"},
    {"DE", "DE Germany / Deutchland"},
    {"DK", "DK Denmark / Danmark"},
    {"ES", "ES Spain / Espana"},
    {"FI", "FI Finland / Suomi"},
    {"FR", "FR France"},
    {"GR", "GR Greece / Ellas or Ellada"},
    {"HR", "HR Croatia / Hrvatska"},
    {"HU", "HU Hungary / Magyarorszag"},
    {"IS", "IS Iceland / Island"},
    {"IT", "IT Italy / Italia"},
    {"JP", "JP Japan"},
    {"KR", "KR Korea"},
    {"LT", "LT Lithuania / Lietuvos Respublik"},
    {"LU", "LU Luxembourg"},
    {"MK", "MK Macedonia / Makedonija"},
    {"MX", "MX Mexico"},
    {"NL", "NL Netherlands / Nederland"},
    {"NO", "NO Norway / Norge"},
    {"PL", "PL Poland / Polska"},
    {"PT", "PT Portugal"},
    {"RU", "RU Russian Federation / Russia"},
    {"SE", "SE Sweden / Sverige"},
    {"SI", "SI Slovenia / Slovenija"},
    {"TR", "TR Turkey / Turkiye"},
    {"UK", "UK United Kingdom"},
    {"US", "US USA"},
    {"ZA", "ZA South Africa / RSA"},
};

const OlcClass* ClassOf(int number) {
  for (const OlcClass& c : kClasses) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// The comparison is exact: "DE" is found, "de" is not, and an empty code matches the first row.
bool KnownRegion(std::string_view code) {
  for (const OlcRegion& r : kRegions) {
    if (code == r.code) return true;
  }
  return false;
}

// A plain range test takes negative char values from UTF-8 text, which the standard isdigit must
// not be given.
bool Digit(char c) { return c >= '0' && c <= '9'; }

// DD.MM.YY with a day that exists in that month (29 February only in a
// year divisible by four); the rewritten text, or nothing.
std::optional<std::string> CheckBirthDate(std::string_view s) {
  // The length is tested first, so the indexes after it stay inside the text; "1.2.99" is refused
  // here for its length.
  if (s.size() != 8 || !Digit(s[0]) || !Digit(s[1]) || s[2] != '.' || !Digit(s[3]) || !Digit(s[4]) ||
      s[5] != '.' || !Digit(s[6]) || !Digit(s[7])) {
    return std::nullopt;
  }
  const int day = (s[0] - '0') * 10 + (s[1] - '0');
  const int month = (s[3] - '0') * 10 + (s[4] - '0');
  const int year = (s[6] - '0') * 10 + (s[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return std::nullopt;
  // The two-digit year is enough for the leap day: 29.02.96 passes because 96 % 4 is 0, 29.02.97
  // does not.
  if (month == 2 && (day >= 30 || (day == 29 && year % 4 != 0))) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", day, month, year);
  return std::string(text);
}

// Codes from a file's A record end up in a proposed file name: nothing in
// them may name another folder.
std::string NamePart(std::string_view s) {
  std::string r;
  for (const char c : s) {
    const bool alnum = Digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // One underscore per refused byte keeps the length: "A/B" becomes "A_B", and a two-byte UTF-8
    // letter becomes two underscores.
    r.push_back(alnum ? c : '_');
  }
  return r;
}

// Hours are not wrapped at 24: 90000 seconds give "25:00:00". The finish time of a flight past
// midnight depends on this.
std::string TimeOfDay(std::uint32_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// Thousandths of an arc minute, to the nearest with halves away from zero:
// a semicircle is 10 800 000 / 2^31 of them, exactly 84375 / 2^24.
std::int64_t MilliMinutes(std::int32_t semicircles) {
  // Widened before abs because the lowest 32-bit value has no positive counterpart in 32 bits. The
  // product stays below 2^48, far inside 64 bits.
  const std::int64_t mag = std::abs(static_cast<std::int64_t>(semicircles)) * 84375;
  // Adding half the divisor before the shift rounds to the nearest. A quarter turn, 2^30
  // semicircles, gives 64 * 84375 = 5 400 000, which is 90 degrees of 60 000 thousandths.
  const std::int64_t q = (mag + (std::int64_t{1} << 23)) >> 24;
  return semicircles < 0 ? -q : q;
}

// Splits the angle after rounding, so minutes never reach 60 nor thousandths 1000. With point 0,
// axis 'b' and 2 850 250 thousandths north, it appends "&w0bh=N&w0bg=47&w0bm=30&w0bmd=250". An
// angle that rounds to zero takes the positive letter.
void AppendAngle(std::string& out, int point, char axis, std::int32_t semicircles, char positive, char negative) {
  const std::int64_t v = MilliMinutes(semicircles);
  const std::int64_t mag = v < 0 ? -v : v;
  char text[96];
  std::snprintf(text, sizeof text, "&w%d%ch=%c&w%d%cg=%lld&w%d%cm=%02lld&w%d%cmd=%03lld", point, axis,
                v < 0 ? negative : positive, point, axis, static_cast<long long>(mag / 60000), point, axis,
                static_cast<long long>(mag / 1000 % 60), point, axis, static_cast<long long>(mag % 1000));
  out += text;
}

}  // namespace

// The A record codes are not filled here; OlcIgcFileName uses fixed codes for this kind of source.
OlcSource OlcSourceOfTrackLog(const TrackSource& t) {
  OlcSource s;
  s.igcBuffer = false;
  s.instrument = t.DeviceDescription;
  s.downloadTime = t.DownloadTime;
  s.gRecordAllowed = t.GRecordAllowed;
  return s;
}

// An empty return means success. The positions are replaced either way, but the source is changed
// only when there are positions.
std::string OlcPositionsFromIgcBuffer(std::string_view rawIgc, std::vector<TrackPoint>& positions, OlcSource& source) {
  IgcParse parse = ParseIgcText(rawIgc);
  positions = std::move(parse.points);
  if (positions.empty()) return parse.error.empty() ? std::string("No position(s) selected") : parse.error;
  // Starting from a fresh source drops the instrument, download time and signing state of an
  // earlier track log.
  source = OlcSource{};
  source.igcBuffer = true;
  source.rawIgc.assign(rawIgc);
  source.manufacturer = std::move(parse.manufacturer);
  source.serial = std::move(parse.serial);
  return {};
}

std::span<const OlcClass> OlcClasses() { return kClasses; }
std::span<const OlcRegion> OlcRegions() { return kRegions; }

OlcUserData OlcUserDataFromSettings(const Settings& s) {
  OlcUserData d;
  d.firstName = s.OlcFirstName;
  d.lastName = s.OlcLastName;
  d.birthDate = s.OlcBirthDate;
  // Set before the loop so that a text matching no row still leaves a valid class.
  d.classNumber = kClasses[0].number;
  for (const OlcClass& c : kClasses) {
    if (s.OlcGliderClass == c.text) d.classNumber = c.number;
  }
  d.gliderType = s.OlcGliderType;
  d.callSign = s.OlcCallSign;
  d.startPlace = s.OlcStartPlace;
  d.regionCode = KnownRegion(s.OlcRegion) ? s.OlcRegion : std::string(kRegions[0].code);
  d.flightNumber = "1";
  d.longFileName = s.OlcLongFileName != 0;
  d.addEnl = s.IgcAddEnl != 0;
  return d;
}

// The flight number is not stored, so the window opens with "1" again. A class number outside the
// table leaves the stored class as it was.
void StoreOlcUserData(const OlcUserData& d, Settings& s) {
  s.OlcFirstName = d.firstName;
  s.OlcLastName = d.lastName;
  s.OlcBirthDate = d.birthDate;
  if (const OlcClass* c = ClassOf(d.classNumber)) s.OlcGliderClass = c->text;
  s.OlcGliderType = d.gliderType;
  s.OlcCallSign = d.callSign;
  s.OlcStartPlace = d.startPlace;
  s.OlcRegion = d.regionCode;
  s.OlcLongFileName = d.longFileName ? 1 : 0;
  s.IgcAddEnl = d.addEnl ? 1 : 0;
}

// Nothing is written to d or *flightNumber until the last check has passed, so a refused input
// stays as typed. The call sign is not checked because it may be empty.
std::string CheckOlcUserData(OlcUserData& d, int* flightNumber) {
  if (d.firstName.empty()) return "Missing first name";
  if (d.lastName.empty()) return "Missing last name";
  if (d.birthDate.empty()) return "Missing birth date";
  const std::optional<std::string> birth = CheckBirthDate(d.birthDate);
  if (!birth) return "Bad birth date format";
  if (!ClassOf(d.classNumber)) return "Combo box read error";
  if (d.gliderType.empty()) return "Missing glider type";
  if (d.startPlace.empty()) return "Missing start place";
  if (!KnownRegion(d.regionCode)) return "Combo box read error";
  if (d.flightNumber.empty()) return "Missing flight number";
  const std::optional<long> number = ReadIgcFlightNumber(d.flightNumber);
  if (!number) return "Bad flight number input";
  // 35 is the highest value one character of the short file name can show: 1 to 9, then A to Z.
  if (*number < 1 || *number > 35) return "Flight number out of range";
  d.birthDate = *birth;
  if (flightNumber) *flightNumber = static_cast<int>(*number);
  return {};
}

std::string EncodeOlcValue(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Made unsigned so that bytes from 0x80 up shift to an index between 8 and 15; a negative char
    // would index outside kHex.
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool kept = Digit(ch) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ch == '!' || ch == '$' ||
                      ch == '(' || ch == ')' || ch == '*' || ch == '+' || ch == ',' || ch == '-' || ch == '.' ||
                      ch == '_';
    if (kept) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High half first: byte 0xC3 gives 12 and 3, written "%C3". A space becomes "%20", while '+'
      // stays as it is.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// For a track log flight 2 on 5 July 2024 the long form is "2024-07-05-XKT-000-02" and the short
// one "475X0002". Overlong codes from an A record are cut by the buffer size, not written past it.
std::string OlcIgcFileName(const OlcSource& source, TrackTime firstPosition, int flightNumber, bool longName) {
  const CalendarTime c = TrackTimeToCalendar(firstPosition);
  const std::string manufacturer = source.igcBuffer ? NamePart(source.manufacturer) : "XKT";
  const std::string serial = source.igcBuffer ? NamePart(source.serial) : "000";
  char text[64];
  if (longName) {
    std::snprintf(text, sizeof text, "%d-%02d-%02d-%s-%s-%02d", c.year, c.month, c.day, manufacturer.c_str(),
                  serial.c_str(), flightNumber);
  } else {
    std::snprintf(text, sizeof text, "%d%c%cX%s%c", c.year % 10, IgcBase36Digit(c.month), IgcBase36Digit(c.day),
                  serial.c_str(), IgcBase36Digit(flightNumber));
  }
  return text;
}

// The five entries of claim.at must be valid indexes into points; they are used without a check.
// The order of the fields is fixed by the order of the appends.
OlcFileText MakeOlcFileText(std::span<const TrackPoint> points, const OlcClaim& claim, const OlcUserData& d,
                            int flightNumber, const OlcSource& source, bool withIgc, const IgcSecurityKey* key) {
  OlcFileText file;
  std::string& q = file.text;
  q += "OLCvnolc=" + EncodeOlcValue(d.firstName);
  q += "&na=" + EncodeOlcValue(d.lastName);
  q += "&geb=" + EncodeOlcValue(d.birthDate);
  q += "&gty=" + EncodeOlcValue(d.gliderType);
  q += "&sta=" + EncodeOlcValue(d.startPlace);
  if (!d.regionCode.empty()) q += "&region=" + EncodeOlcValue(d.regionCode);
  q += "&gid=" + EncodeOlcValue(d.callSign);
  q += "&klasse=" + EncodeOlcValue(std::to_string(d.classNumber));
  const TrackTime first = points.empty() ? 0 : points.front().time;
  q += "&igcfn=" + EncodeOlcValue(OlcIgcFileName(source, first, flightNumber, d.longFileName));
  q += "&flugzeug=1";

  const TrackPoint& start = points[static_cast<std::size_t>(claim.at[0])];
  const TrackPoint& finish = points[static_cast<std::size_t>(claim.at[4])];
  // Days since 1601-01-01.
  q += "&ft=" + std::to_string(start.time / 86400 + 142078);
  const std::uint32_t startOfDay = start.time % 86400;
  q += "&s0=" + EncodeOlcValue(TimeOfDay(startOfDay));
  // Entry 0 is the start and entry 4 the finish; 'b' marks latitude and 'l' longitude.
  for (int k = 0; k < 5; ++k) {
    const TrackPoint& p = points[static_cast<std::size_t>(claim.at[k])];
    AppendAngle(q, k, 'b', p.latitude, 'N', 'S');
    AppendAngle(q, k, 'l', p.longitude, 'E', 'W');
  }
  // A flight past midnight finishes on the next day's clock.
  std::uint32_t finishOfDay = finish.time % 86400;
  // A start at 23:50:00 (85800) and a finish at 00:20:00 (1200) give 87600, written as 24:20:00,
  // so the finish stays later than the start.
  if (finishOfDay <= startOfDay) finishOfDay += 86400;
  q += "&s4=" + EncodeOlcValue(TimeOfDay(finishOfDay));
  const int version = KestrixVersionHundredths();
  char software[32];
  // The two-digit remainder keeps its zero: 205 hundredths become "Kestrix205", not "Kestrix25".
  std::snprintf(software, sizeof software, "Kestrix%d%02d", version / 100, version % 100);
  q += "&software=" + EncodeOlcValue(software);

  if (!withIgc) return file;
  // The log follows unencoded, with its own line ends, so it has to be the last thing in the text.
  q += "&IGCigcIGC=";
  if (source.igcBuffer) {
    q += source.rawIgc;
    return file;
  }
  IgcWriteOptions o;
  o.gRecordAllowed = source.gRecordAllowed;
  o.pilot = d.lastName;
  o.gliderType = d.gliderType;
  o.gliderId = d.callSign;
  if (const OlcClass* c = ClassOf(d.classNumber)) o.competitionClass = c->text;
  o.site = d.startPlace;
  o.instrumentText = source.instrument;
  // The same serial that OlcIgcFileName puts into the name of a track log claim; change both
  // together.
  o.frSerial = "000";
  o.downloaded = source.downloadTime;
  o.wantG = true;
  o.addEnl = d.addEnl;
  o.key = key;
  q += WriteIgcText(points, o);
  // Worked out from the inputs, not by searching the text, so it must agree with when the writer
  // signs. It stays false for a stored raw text.
  file.securityRecord = !points.empty() && source.gRecordAllowed == 1;
  return file;
}

// A stored raw text goes out unchanged, so it gets no remark about the record.
std::string OlcWrittenText(const OlcSource& source, bool withIgc, bool securityRecord) {
  if (withIgc && !source.igcBuffer && !securityRecord) return "File written. NO security record";
  return "File written";
}

bool WriteOlcFile(Ui& ui, Settings& settings, const OlcSession& session, const OlcUserData& typed, bool withIgc) {
  if (!OlcSaveAllowed(session) || session.results.claim.type == OlcClaimType::None) return false;
  // The checks rewrite the birth date, so they work on a copy and the caller's fields stay as
  // typed.
  OlcUserData data = typed;
  int flight = 0;
  if (const std::string m = CheckOlcUserData(data, &flight); !m.empty()) {
    ui.ShowError(m, kOlcUserCaption);
    return false;
  }
  // MakeOlcFileText derives the name in the claim from the same four values, so the proposed file
  // name and the claimed one agree.
  const std::string igcName = OlcIgcFileName(session.source, session.points.front().time, flight, data.longFileName);
  // Stored before the dialog opens, so the checked fields are kept even when the user cancels the
  // save.
  StoreOlcUserData(data, settings);

  std::string path = igcName;
  std::string folder = settings.OlcDir;
  SaveMode mode = SaveMode::New;
  if (AskSaveFile(ui, "Save OLC file", "OLC files", ".olc", path, folder, &mode) != 0) return false;
  // Taken over only after the dialog was accepted; a cancelled one leaves the stored folder alone.
  settings.OlcDir = folder;

  const IgcSecurityKey key = IgcSecurityKeyFromSettings(settings, ui);
  OlcFileText file;
  try {
    file = MakeOlcFileText(session.points, session.results.claim, data, flight, session.source, withIgc, &key);
  } catch (const std::bad_alloc&) {
    ui.ShowError("Memory allocation error", kOlcUserCaption);
    return false;
  }
  // The mode comes from the dialog and carries the user's answer about an existing file to the
  // write.
  if (const int err = WriteChosenFile(path, mode, file.text); err != 0) {
    ui.ShowSystemError("File write error", err);
    return false;
  }
  ui.ShowInfo(OlcWrittenText(session.source, withIgc, file.securityRecord), "Save OLC data");
  return true;
}

}  // namespace kx
