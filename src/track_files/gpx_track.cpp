#include "track_files/gpx_track.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>


#include "core/coordinates.h"
#include "core/files.h"
#include "core/utf8.h"
#include "track_files/igc_writer.h"
#include "track_files/kml_format.h"
#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"

namespace kx {

namespace {

constexpr const char* kHomePage = "https://kestrix.example/";
// Our own namespace for what GPX has no element for (the pilot and glider
// of an IGC file); readers that do not know it skip the extension.
constexpr const char* kHeaderNamespace = "urn:kestrix:gpx:header:1";

constexpr std::size_t kHugePage = kHugePageSize;

// The zero-terminated private copy the XML walker writes into, aligned to
// huge pages when it spans at least one.
class WalkerCopy {
 public:
  explicit WalkerCopy(std::string_view text) {
    const std::size_t size = text.size() + 1;
    if (size >= kHugePage) {
      const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
      data_ = static_cast<char*>(std::aligned_alloc(kHugePage, rounded));
      if (data_ == nullptr) throw std::bad_alloc();
      AdviseHugePages(data_, rounded);
    } else {
      data_ = static_cast<char*>(std::malloc(size));
      if (data_ == nullptr) throw std::bad_alloc();
    }
    std::memcpy(data_, text.data(), text.size());
    data_[text.size()] = '\0';
  }
  ~WalkerCopy() { std::free(data_); }
  WalkerCopy(const WalkerCopy&) = delete;
  WalkerCopy& operator=(const WalkerCopy&) = delete;

  char* data() { return data_; }

 private:
  char* data_ = nullptr;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits of v < 100.
char* PutPair(char* p, unsigned v) {
  std::memcpy(p, kDigitPairs + 2 * v, 2);
  return p + 2;
}

template <std::size_t N>
char* PutLiteral(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// The longest texts the pieces below write: "-180.000000", "-214748364.8"
// and "65535-12-31T23:59:59Z".
constexpr std::size_t kDegreesMax = 11;
constexpr std::size_t kDecimetresMax = 12;
constexpr std::size_t kTimeMax = 21;

// The fixed text of a trkpt, around its latitude, longitude, height and time.
constexpr char kPointOpen[] = "      <trkpt lat=\"";
constexpr char kPointLon[] = "\" lon=\"";
constexpr char kPointEle[] = "\">\r\n        <ele>";
constexpr char kPointTime[] = "</ele>\r\n        <time>";
constexpr char kPointClose[] = "</time>\r\n      </trkpt>\r\n";

// A trkpt with the longest of each piece, the room kept per point.
constexpr std::size_t kRecordMax = sizeof kPointOpen + sizeof kPointLon + sizeof kPointEle + sizeof kPointTime +
                                   sizeof kPointClose - 5 + 2 * kDegreesMax + kDecimetresMax + kTimeMax;

// "%.6f" of the degrees. Whole millionths through integers where the
// product cannot sit on the other side of a half from the exact value (a
// track has tens of thousands of these); the exact conversion otherwise.
char* PutDegrees(char* p, std::int32_t semicircles) {
  const double degrees = SemicirclesToDegrees(semicircles);
  const double scaled = degrees * 1e6;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) {
    const auto r = std::to_chars(p, p + kDegreesMax, degrees, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) return r.ptr;
    *p = '0';
    return p + 1;
  }
  long long millionths = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
  if (millionths < 0) {
    *p++ = '-';
    millionths = -millionths;
  } else if (degrees < 0) {
    *p++ = '-';  // "-0.000000", as printf rounds a small negative value
  }
  const auto m = static_cast<unsigned long long>(millionths);
  p = std::to_chars(p, p + 4, static_cast<unsigned>(m / 1000000)).ptr;
  const auto f = static_cast<unsigned>(m % 1000000);
  *p++ = '.';
  p = PutPair(p, f / 10000);
  p = PutPair(p, f / 100 % 100);
  return PutPair(p, f % 100);
}

void AppendDegrees(std::string& out, std::int32_t semicircles) {
  char buf[kDegreesMax];
  out.append(buf, static_cast<std::size_t>(PutDegrees(buf, semicircles) - buf));
}

void AppendDigits2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// "%d-%02d-%02dT%02d:%02d:%02d" of t, with 'Z' when zulu.
void AppendTime(std::string& out, TrackTime t, bool zulu) {
  const CalendarTime c = TrackTimeToCalendar(t);
  AppendInt(out, c.year);
  out += '-';
  AppendDigits2(out, c.month);
  out += '-';
  AppendDigits2(out, c.day);
  out += 'T';
  AppendDigits2(out, c.hour);
  out += ':';
  AppendDigits2(out, c.minute);
  out += ':';
  AppendDigits2(out, c.second);
  if (zulu) out += 'Z';
}

// AppendTime(t, true) for the points of a track, which mostly share a day:
// the date is worked out again only when the day changes.
class ZuluTimes {
 public:
  char* Put(char* p, TrackTime t) {
    // The calendar's own day count, so the days break where it breaks them.
    const std::uint32_t s = t + 31449600u;
    const std::uint32_t day = s / 86400u;
    if (!valid_ || day != day_) {
      const CalendarTime c = TrackTimeToCalendar(t);
      char* d = std::to_chars(date_, date_ + 5, static_cast<unsigned>(c.year)).ptr;
      *d++ = '-';
      d = PutPair(d, c.month % 100u);
      *d++ = '-';
      d = PutPair(d, c.day % 100u);
      *d++ = 'T';
      dateLength_ = static_cast<std::size_t>(d - date_);
      day_ = day;
      valid_ = true;
    }
    std::memcpy(p, date_, dateLength_);
    p += dateLength_;
    const std::uint32_t sod = s % 86400u;
    p = PutPair(p, sod / 3600);
    *p++ = ':';
    p = PutPair(p, sod / 60 % 60);
    *p++ = ':';
    p = PutPair(p, sod % 60);
    *p++ = 'Z';
    return p;
  }

 private:
  bool valid_ = false;
  std::uint32_t day_ = 0;
  char date_[12];
  std::size_t dateLength_ = 0;
};

// "%.1f" of decimetres as metres, which whole decimetres give exactly.
char* PutDecimetres(char* p, std::int32_t dm) {
  std::int64_t v = dm;
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  p = std::to_chars(p, p + 10, static_cast<std::uint32_t>(v / 10)).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

std::string Numbered(const char* format, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// name == literal, stopping at the first difference: the element names are
// compared a few times a point, and a library call costs more than they do.
template <std::size_t N>
bool NameIs(const char* name, const char (&literal)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name[i] != literal[i]) return false;
  }
  return true;
}

// The local part of a possibly prefixed element name.
std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct HeaderField {
  const char* element;
  std::string TrackHeaderValues::*value;
};
constexpr HeaderField kHeaderFields[] = {
    {"pilot", &TrackHeaderValues::pilot},
    {"competitionId", &TrackHeaderValues::competitionId},
    {"gliderType", &TrackHeaderValues::gliderType},
    {"gliderId", &TrackHeaderValues::gliderId},
    {"competitionClass", &TrackHeaderValues::competitionClass},
    {"site", &TrackHeaderValues::site},
};

std::string Normalized(const char* text) {
  std::string s = text ? text : "";
  NormalizeBlanks(s);
  return s;
}

// Degrees to semicircles; 180 east is the same meridian as 180 west, which
// the signed 32-bit angle can hold.
std::int32_t DegreesToSemicircles(double degrees, bool longitude) {
  if (longitude && degrees >= 180.0) degrees -= 360.0;
  const double radians = degrees * kDegToRad;
  const LatLonSemi s = RadiansToSemicircles({longitude ? 0.0 : radians, longitude ? radians : 0.0});
  return longitude ? s.lon : s.lat;
}

struct PointTexts {
  const char* attributes = nullptr;
  bool hasTime = false;
  const char* time = nullptr;
  bool hasEle = false;
  const char* ele = nullptr;
};

// An element's text with the blanks around it gone. For the numbers and
// times read from it this is what normalising the blanks gives: a blank
// left inside fails them either way.
std::string_view Trimmed(const char* text) { return TrimBlanks(text ? std::string_view(text) : std::string_view()); }

// ParseIsoTime for the points of a track, which nearly all write
// "YYYY-MM-DDThh:mm:ssZ" and share their date with the point before: the
// start of the day of the last such time is kept, and a time of that date
// only adds its time of day. Anything else goes through ParseIsoTime.
class PointTimes {
 public:
  std::optional<TrackTime> Read(std::string_view s) {
    unsigned tod = 0;
    const bool zuluSeconds = TimeOfDay(s, tod);
    if (zuluSeconds && haveDay_ && s.compare(0, 11, date_, 11) == 0) {
      const std::int64_t t = dayStart_ + tod;
      if (t >= 0 && t <= 0xFFFFFFFFLL) return static_cast<TrackTime>(t);
    }
    const auto parsed = ParseIsoTime(s);
    if (!parsed) return std::nullopt;
    if (zuluSeconds && IsDate(s)) {
      std::memcpy(date_, s.data(), 11);
      dayStart_ = static_cast<std::int64_t>(parsed->time) - tod;
      haveDay_ = true;
    }
    return parsed->time;
  }

 private:
  static bool Two(std::string_view s, std::size_t at, unsigned& v) {
    const unsigned a = static_cast<unsigned>(static_cast<unsigned char>(s[at])) - '0';
    const unsigned b = static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) - '0';
    v = a * 10 + b;
    return a <= 9 && b <= 9;
  }
  // "hh:mm:ssZ" at 11 of a 20-character text, within ParseIsoTime's ranges.
  static bool TimeOfDay(std::string_view s, unsigned& tod) {
    unsigned h = 0, m = 0, sec = 0;
    if (s.size() != 20 || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') return false;
    if (!Two(s, 11, h) || !Two(s, 14, m) || !Two(s, 17, sec) || h > 23 || m > 59 || sec > 60) return false;
    tod = h * 3600 + m * 60 + sec;
    return true;
  }
  // "YYYY-MM-DD" at the start.
  static bool IsDate(std::string_view s) {
    unsigned v = 0;
    return Two(s, 0, v) && Two(s, 2, v) && s[4] == '-' && Two(s, 5, v) && s[7] == '-' && Two(s, 8, v);
  }

  bool haveDay_ = false;
  char date_[11] = {};
  std::int64_t dayStart_ = 0;
};

// One trkpt to a point, or the message for position n.
std::string ReadTrackPoint(const PointTexts& t, int n, PointTimes& times, TrackPoint& p) {
  if (t.attributes == nullptr || !t.hasTime) return Numbered("Missing tag(s) for position %d", n);
  const char* attributes = t.attributes;
  std::string_view time = Trimmed(t.time);
  if (Trimmed(attributes).empty() || time.empty()) return Numbered("Missing data for position %d", n);
  std::string unescaped;
  if (time.find('&') != std::string_view::npos) time = unescaped = XmlUnescaped(time);
  const auto parsed = times.Read(time);
  if (!parsed) return Numbered("Bad time data for position %d", n);
  p.time = *parsed;
  if (t.hasEle) {
    double metres = 0;
    const std::string_view ele = Trimmed(t.ele);
    if (!ReadShortDecimal(ele, metres) && ReadDecimal(ele, &metres) != 0) {
      return Numbered("Bad height data for position %d", n);
    }
    const double dm = metres * 10.0;
    if (!(dm > -2147483648.0 && dm < 2147483648.0)) return Numbered("Bad height data for position %d", n);
    p.altitude = static_cast<std::int32_t>(dm);
  }
  double lat = 0, lon = 0;
  if (GetXmlAttrReal(attributes, "lat", lat) != 0 || !(lat >= -90.0 && lat <= 90.0)) {
    return Numbered("Missing/bad latitude data in position %d", n);
  }
  if (GetXmlAttrReal(attributes, "lon", lon) != 0 || !(lon >= -180.0 && lon <= 180.0)) {
    return Numbered("Missing/bad longitude data in position %d", n);
  }
  p.latitude = DegreesToSemicircles(lat, false);
  p.longitude = DegreesToSemicircles(lon, true);
  return {};
}

std::string SegmentLine(const std::vector<TrackPoint>& segment) {
  const CalendarTime c = TrackTimeToCalendar(segment.front().time);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d   %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

}  // namespace

void GpxBounds::Add(std::int32_t lat, std::int32_t lon) {
  if (!any) {
    minLat = maxLat = lat;
    minLon = maxLon = lon;
    any = true;
    return;
  }
  if (lat < minLat) minLat = lat;
  if (lat > maxLat) maxLat = lat;
  if (lon < minLon) minLon = lon;
  if (lon > maxLon) maxLon = lon;
}

std::string GpxText(std::string_view text) {
  std::string s = Utf8OrWindows1252(text);
  BlankXmlControls(s);
  return XmlEscaped(s);
}

std::string GpxTimeText(TrackTime t, bool zulu) {
  std::string s;
  AppendTime(s, t, zulu);
  return s;
}

std::string CheckGpxOpening(std::string_view text) {
  const std::size_t lt = text.find('<');
  const std::string_view before = TrimBlanks(text.substr(0, lt == std::string_view::npos ? text.size() : lt));
  if (!before.empty() && before != "\xEF\xBB\xBF") return "Unknown BOM before opening tag '<?xml>'";
  if (lt == std::string_view::npos) return "No tags found";
  const std::string_view tag = text.substr(lt + 1);
  if (tag.substr(0, 4) != "?xml" || tag.size() == 4 || !(IsBlank(tag[4]) || tag[4] == '?' || tag[4] == '>')) {
    return "Missing opening tag '<?xml>'";
  }
  return {};
}

void AppendGpxHead(std::string& out, const GpxBounds& bounds, const CalendarTime& now,
                   const TrackHeaderValues& header) {
  const int version = KestrixVersionHundredths();
  char buf[160];
  AppendLine(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  AppendLine(out, "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"");
  std::snprintf(buf, sizeof buf, "     creator=\"Kestrix %d.%02d\"", version / 100, version % 100);
  AppendLine(out, buf);
  AppendLine(out, "     version=\"1.1\"");
  AppendLine(out, "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
  AppendLine(out,
             "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
             "http://www.topografix.com/GPX/1/1/gpx.xsd\">");
  AppendLine(out, "  <metadata>");
  out += "    <link href=\"";
  out += kHomePage;
  AppendLine(out, "\">");
  AppendLine(out, "      <text>Kestrix</text>");
  AppendLine(out, "    </link>");
  std::snprintf(buf, sizeof buf, "    <time>%d-%02d-%02dT%02d:%02d:%02dZ</time>", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  AppendLine(out, buf);
  out += "    <bounds minlat=\"";
  AppendDegrees(out, bounds.minLat);
  out += "\" minlon=\"";
  AppendDegrees(out, bounds.minLon);
  out += "\" maxlat=\"";
  AppendDegrees(out, bounds.maxLat);
  out += "\" maxlon=\"";
  AppendDegrees(out, bounds.maxLon);
  AppendLine(out, "\"/>");
  if (!header.empty()) {
    AppendLine(out, "    <extensions>");
    out += "      <kestrix:header xmlns:kestrix=\"";
    out += kHeaderNamespace;
    AppendLine(out, "\">");
    for (const HeaderField& f : kHeaderFields) {
      const std::string& value = header.*f.value;
      if (value.empty()) continue;
      out += "        <kestrix:";
      out += f.element;
      out += '>';
      out += GpxText(value);
      out += "</kestrix:";
      out += f.element;
      AppendLine(out, ">");
    }
    AppendLine(out, "      </kestrix:header>");
    AppendLine(out, "    </extensions>");
  }
  AppendLine(out, "  </metadata>");
}

std::string WriteGpxTrack(std::span<const TrackPoint> points, const TrackWriteContext& context) {
  GpxBounds bounds;
  for (const TrackPoint& p : points) bounds.Add(p.latitude, p.longitude);
  std::string out;
  std::size_t headerRoom = 0;
  for (const HeaderField& f : kHeaderFields) headerRoom += 6 * (context.header.*f.value).size() + 48;
  const std::size_t room = 1000 + headerRoom + points.size() * kRecordMax;
  // A huge page more than the text needs puts all of it after the first
  // huge page boundary inside the huge pages; the rest is never touched.
  out.reserve(room >= kHugePage ? room + kHugePage : room);
  AdviseHugePages(out.data(), out.capacity());
  AppendGpxHead(out, bounds, context.now, context.header);
  AppendLine(out, "  <trk>");
  AppendLine(out, "    <name>Track 001</name>");
  // Every point goes into the one segment: the segment marks of a track log
  // say where a download began, not where another program should split it.
  AppendLine(out, "    <trkseg>");
  ZuluTimes times;
  for (const TrackPoint& p : points) {
    char record[kRecordMax];
    char* r = PutLiteral(record, kPointOpen);
    r = PutDegrees(r, p.latitude);
    r = PutLiteral(r, kPointLon);
    r = PutDegrees(r, p.longitude);
    r = PutLiteral(r, kPointEle);
    r = PutDecimetres(r, p.altitude);
    r = PutLiteral(r, kPointTime);
    r = times.Put(r, p.time);
    r = PutLiteral(r, kPointClose);
    out.append(record, static_cast<std::size_t>(r - record));
  }
  AppendLine(out, "    </trkseg>");
  AppendLine(out, "  </trk>");
  AppendLine(out, "</gpx>");
  return out;
}

TrackFileRead ReadGpxTrack(std::string_view text, const TrackReadContext& context) {
  auto fail = [](std::string message, const char* caption = kGpxTrackReadCaption) {
    TrackFileRead r;
    r.error = std::move(message);
    r.caption = caption;
    return r;
  };
  if (std::string opening = CheckGpxOpening(text); !opening.empty()) return fail(std::move(opening));

  WalkerCopy buffer(text);
  XmlWalker walker(buffer.data());
  XmlEvent ev;

  TrackHeaderValues header;
  std::vector<std::vector<TrackPoint>> segments;
  std::vector<TrackPoint> segment;
  PointTexts point;
  PointTimes times;
  // Where in gpx > trk > trkseg > trkpt (and gpx > metadata > extensions >
  // header) the open elements stand; each flag is set by the start tag at
  // its level and cleared when that level closes. End tags always match
  // their start, so the level says which element closes.
  bool root = false, track = false, inSegment = false, inPoint = false;
  bool metadata = false, extensions = false, inHeader = false;
  auto finishPoint = [&]() -> std::string {
    inPoint = false;
    TrackPoint p;
    const std::string message = ReadTrackPoint(point, static_cast<int>(segment.size()) + 1, times, p);
    if (!message.empty()) return message;
    if (segment.empty()) {
      p.flags = kTrackPointStart;
      // The first segment is nearly always the whole track: room for as
      // many points as the text could hold at 64 bytes each, which touches
      // no memory it does not fill.
      segment.reserve(segments.empty() ? text.size() / 64 + 1000 : 1000);
    }
    segment.push_back(p);
    return {};
  };
  for (;;) {
    const int r = walker.Next(ev);
    if (r < 0) return fail(walker.Error());
    if (r == 0) break;
    const char* name = ev.name;
    if (ev.kind == XmlEventKind::Start) {
      switch (walker.Depth()) {
        case 1:
          root = NameIs(name, "gpx");
          break;
        case 2:
          track = root && NameIs(name, "trk");
          metadata = root && NameIs(name, "metadata");
          break;
        case 3:
          inSegment = track && NameIs(name, "trkseg");
          if (inSegment) segment.clear();
          extensions = metadata && NameIs(name, "extensions");
          break;
        case 4:
          inPoint = inSegment && NameIs(name, "trkpt");
          if (inPoint) {
            point = PointTexts{};
            point.attributes = ev.attributes;
          }
          inHeader = extensions && LocalName(name) == "header";
          break;
        default:
          break;
      }
      continue;
    }
    if (ev.kind == XmlEventKind::Empty) {
      const int level = walker.Depth() + 1;
      if (level == 4 && inSegment && NameIs(name, "trkpt")) {
        point = PointTexts{};
        point.attributes = ev.attributes;
        if (std::string message = finishPoint(); !message.empty()) return fail(std::move(message));
      } else if (level == 5 && inPoint) {
        if (NameIs(name, "ele")) point.hasEle = true;
        if (NameIs(name, "time")) point.hasTime = true;
      }
      continue;
    }
    switch (walker.Depth() + 1) {
      case 5:
        if (inPoint) {
          if (NameIs(name, "ele")) {
            point.hasEle = true;
            point.ele = ev.text;
          } else if (NameIs(name, "time")) {
            point.hasTime = true;
            point.time = ev.text;
          }
        } else if (inHeader) {
          for (const HeaderField& f : kHeaderFields) {
            if (LocalName(name) == f.element) {
              header.*f.value = Utf8OrWindows1252(XmlUnescaped(Normalized(ev.text)));
            }
          }
        }
        break;
      case 4:
        if (inPoint) {
          if (std::string message = finishPoint(); !message.empty()) return fail(std::move(message));
        }
        inHeader = false;
        break;
      case 3:
        if (inSegment && !segment.empty()) {
          if (segments.size() == static_cast<std::size_t>(kGpxMaxSegments)) return fail("Too many track segments");
          segments.push_back(std::move(segment));
          segment = {};
        }
        inSegment = extensions = false;
        break;
      case 2:
        track = metadata = false;
        break;
      case 1:
        root = false;
        break;
      default:
        break;
    }
  }
  if (segments.empty()) return fail("No tracks found");

  TrackFileRead result;
  std::size_t chosen = 0;
  if (segments.size() >= 2) {
    if (context.chooseTrack) {
      std::vector<std::string> lines;
      lines.reserve(segments.size());
      for (const auto& s : segments) lines.push_back(SegmentLine(s));
      const int picked = context.chooseTrack(lines);
      if (picked == -1) {
        result.cancelled = true;
        return result;
      }
      if (picked < 0 || static_cast<std::size_t>(picked) >= segments.size()) {
        return fail("Dialog box error", "Select track");
      }
      chosen = static_cast<std::size_t>(picked);
    } else {
      result.note = "The first of " + std::to_string(segments.size()) + " track segments was read";
    }
  }
  result.points = std::move(segments[chosen]);
  result.header = std::move(header);
  return result;
}

}  // namespace kx
