/*
 * Moves waypoints both ways as semicolon-separated text lines. ReadIqWaypoints asks for the list,
 * parses each line with ParseIqWaypointLine and either appends it to the job or, in identification
 * mode, passes its name and position on as a possible pilot id. IqWriteWaypoints sends the job's
 * waypoints one at a time and waits for a reply line after each before it goes on. Both need the
 * port open, which the product query sees to. Positions are degrees in the text and semicircles in
 * the job.
 */
#include "devices/iqbasic/iqbasic_waypoints.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/field_text.h"
#include "devices/common/notify_messages.h"
#include "devices/iqbasic/iqbasic_link.h"

namespace kx {

namespace {

constexpr char kReadCaption[] = "Read GPS waypoints";
constexpr char kAnswerCaption[] = "Read waypoint upload response";
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr std::chrono::milliseconds kAnswerSilence{1000};
constexpr std::chrono::milliseconds kAfterWaypoint{100};
constexpr std::size_t kFirstList = 50;
constexpr std::size_t kCommentMax = 40;
constexpr std::size_t kIdentifierMax = 6;
constexpr std::size_t kUploadNameWidth = 16;
constexpr std::size_t kFirstErrorMax = 39;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// Leading digits, taken off s, at most limit.
std::optional<int> TakeDigits(std::string_view& s, int limit) {
  int value = 0;
  std::size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) {
    value = value * 10 + (s[n] - '0');
    // Testing after every digit stops a long run of digits before the int can overflow. On failure
    // s is left as it was.
    if (value > limit) return std::nullopt;
    ++n;
  }
  if (n == 0) return std::nullopt;
  s.remove_prefix(n);
  return value;
}

// "H", blanks, degrees, blanks, "'", minutes with an optional fraction,
// nothing after. Degrees in decimal, signed by the hemisphere.
std::optional<double> ReadCoordinate(std::string_view s, char positive, char negative, int maxDegrees) {
  if (s.empty()) return std::nullopt;
  // The letter is accepted in either case. "N  47'30.500" gives 47 + 30.5 / 60, about 47.5083, and
  // the same text with S gives the negative value.
  const char h = AsciiUpper(s.front());
  if (h != positive && h != negative) return std::nullopt;
  s.remove_prefix(1);
  SkipBlanks(s);
  // The limit is one less than maxDegrees, so the result stays below 90 or 180 whatever the
  // minutes are; "N 90'00.000" is refused.
  const auto degrees = TakeDigits(s, maxDegrees - 1);
  if (!degrees) return std::nullopt;
  SkipBlanks(s);
  if (s.empty() || s.front() != '\'') return std::nullopt;
  s.remove_prefix(1);
  const auto minutes = TakeDigits(s, 59);
  if (!minutes) return std::nullopt;
  double fraction = 0.0;
  // The fraction may be missing, and a point with no digits after it counts as zero.
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    double scale = 0.1;
    while (!s.empty() && IsDigit(s.front())) {
      fraction += (s.front() - '0') * scale;
      scale *= 0.1;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  const double value = *degrees + (*minutes + fraction) / 60.0;
  return h == negative ? -value : value;
}

// A signed decimal number with blanks around it, rounded half up; 0 when
// the field is blank.
std::optional<std::int32_t> ReadAltitude(std::string_view s) {
  SkipBlanks(s);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return 0;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value = 0.0;
  std::size_t digits = 0;
  while (!s.empty() && IsDigit(s.front())) {
    value = value * 10 + (s.front() - '0');
    // This bound keeps the value well inside 32 bits; converting a double that does not fit would
    // be undefined.
    if (value > 1e7) return std::nullopt;
    s.remove_prefix(1);
    ++digits;
  }
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    double scale = 0.1;
    while (!s.empty() && IsDigit(s.front())) {
      value += (s.front() - '0') * scale;
      scale *= 0.1;
      s.remove_prefix(1);
      ++digits;
    }
  }
  // At least one digit is required on either side of the point: ".5" passes, while "-" and "." do
  // not.
  if (digits == 0 || !s.empty()) return std::nullopt;
  // The sign is applied before rounding, so halves go upwards on both sides of zero: 12.5 gives 13
  // and -12.5 gives -12.
  return static_cast<std::int32_t>(std::floor((negative ? -value : value) + 0.5));
}

// Fields split at ";", at most max (the last keeps any further ";").
std::vector<std::string_view> SplitFields(std::string_view line, std::size_t max) {
  std::vector<std::string_view> fields;
  // The loop leaves room for the remainder pushed after it. With max 5, "a;b;c;d;e;f" ends in the
  // field "e;f". There is always at least one field.
  while (fields.size() + 1 < max) {
    const std::size_t semi = line.find(';');
    if (semi == std::string_view::npos) break;
    fields.push_back(line.substr(0, semi));
    line.remove_prefix(semi + 1);
  }
  fields.push_back(line);
  return fields;
}

std::string FirstWord(std::string_view text) {
  const std::size_t blank = text.find(' ');
  // Without a blank, find returns npos and the minimum becomes 6: "Startplatz" gives "STARTP". A
  // leading blank would give an empty word, so the caller passes trimmed text.
  return AsciiUpper(text.substr(0, std::min(blank, kIdentifierMax)));
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace

bool IsIqWaypointListEnd(std::string_view text) {
  // The comparison covers the first field and ignores case. A line without ";" is compared whole,
  // because find then returns npos.
  const std::string first = TrimFieldText(text.substr(0, text.find(';')));
  return SameNoCase(first, "No Data") || SameNoCase(first, "Done");
}

// The first fault found decides the code: 2 for fewer than three fields, 1 for an empty name, 4
// for latitude, 5 for longitude and 3 for altitude. The numbers do not follow the order of the
// tests. They are shown to the user, so they should stay as they are.
IqWaypointParse ParseIqWaypointLine(std::string_view text) {
  IqWaypointParse r;
  const std::vector<std::string_view> fields = SplitFields(text, 5);
  if (fields.size() < 3) {
    r.code = 2;
    return r;
  }
  r.line.name = TrimFieldText(fields[0]);
  if (r.line.name.empty()) {
    r.code = 1;
    return r;
  }
  const auto lat = ReadCoordinate(fields[1], 'N', 'S', 90);
  if (!lat) {
    r.code = 4;
    return r;
  }
  const auto lon = ReadCoordinate(fields[2], 'E', 'W', 180);
  if (!lon) {
    r.code = 5;
    return r;
  }
  // The altitude may be left out: a missing or blank fourth field counts as 0. A fifth field is
  // split off but not examined.
  const auto altitude = fields.size() > 3 ? ReadAltitude(fields[3]) : std::optional<std::int32_t>(0);
  if (!altitude) {
    r.code = 3;
    return r;
  }
  r.line.latitude = *lat;
  r.line.longitude = *lon;
  r.line.altitude = *altitude;
  return r;
}

namespace {

LatLonSemi PositionOf(const IqWaypointLine& w) {
  return RadiansToSemicircles({w.latitude * kPi / 180.0, w.longitude * kPi / 180.0});
}

// Appends a waypoint, the list doubling when full. false: no memory.
bool Append(WaypointList& list, const IqWaypointLine& line, TrackTime time) {
  Waypoint w;
  const LatLonSemi semi = PositionOf(line);
  w.latitude = semi.lat;
  w.longitude = semi.lon;
  w.altitude = line.altitude;
  // The identifier is derived from the shortened comment, so both start with the same text.
  const std::string comment = TrimFieldText(line.name, kCommentMax);
  w.SetIdentifier(FirstWord(comment));
  w.SetComment(comment);
  w.type = kWaypointPoint;
  w.time = time;
  try {
    // Capacity grows from 50 to 100, 200 and so on. An allocation failure is turned into false
    // here, so that the receive callback can report it and stop.
    if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(kFirstList, list.capacity() * 2));
    list.push_back(w);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int ReadIqWaypoints(AccessJob& job, bool identificationMode) {
  // The clock is read once, so all waypoints of a download carry the same time, converted from the
  // Unix epoch to that of TrackTime.
  const auto now = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  // Identification mode leaves job.waypoints alone; otherwise the old list is dropped before the
  // request goes out.
  if (!identificationMode) {
    try {
      job.waypoints.clear();
      job.waypoints.reserve(kFirstList);
    } catch (const std::bad_alloc&) {
      ReportError(job, IqMemoryText("E300 Waypoint memory allocation"), kReadCaption);
      return -1;
    }
  }
  ReportStatus(job, "Requesting waypoints");
  if (SendIqCommand(job, "ACT_31_00") != 0) {
    ReportError(job, "E304 COM port write error", kReadCaption);
    return -1;
  }
  Receiver rx(job, ReceiveOptions::OnLine(job, kIqChunk));
  IqLineCollector line;
  bool failed = false;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence), [&](std::uint8_t byte) {
    if (!line.Push(byte)) return true;
    // The end test must come before the parser, which would reject a bare "Done" with code 2 for
    // its missing fields.
    if (IsIqWaypointListEnd(line.Line())) return false;
    const IqWaypointParse parsed = ParseIqWaypointLine(line.Line());
    if (parsed.code != 0) {
      ReportError(job, FillPlaceholders("Waypoint string parse error %", parsed.code), kReadCaption);
      // Returning false gives kDone for the end line and for an error alike; this flag tells them
      // apart after the reception.
      failed = true;
      return false;
    }
    if (identificationMode) {
      NoteDownloadedPilotId(job, TrimFieldText(parsed.line.name, kCommentMax), PositionOf(parsed.line));
      return true;
    }
    if (!Append(job.waypoints, parsed.line, now)) {
      ReportError(job, IqMemoryText("Waypoint memory allocation"), kReadCaption);
      failed = true;
      return false;
    }
    if (job.waypoints.size() == 1) ReportStatus(job, "Receiving waypoints");
    NotifyWaypointCount(job, static_cast<int>(job.waypoints.size()));
    return true;
  });
  switch (end) {
    case ReceiveEnd::kDone:
      if (failed) return -1;
      break;
    // Silence also ends the list normally, so an end line is not required.
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
    case ReceiveEnd::kAborted:
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E301 COM port read error", kReadCaption);
      return -1;
  }
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  // An empty list gives -1 with the status line above as its only message. Identification mode has
  // returned 0 before this, whether or not a pilot id was found.
  return job.waypoints.empty() ? -1 : 0;
}

int IqReadWaypoints(AccessJob& job) {
  // The trace is emptied before the port is opened, so it covers the product query as well. A job
  // may have no trace.
  if (job.trace) job.trace->ClearTrace();
  if (QueryIqProduct(job) != 0) return -1;
  return ReadIqWaypoints(job, false);
}

namespace {

// Whole thousandths of a minute, rounded half up.
long long MilliMinutes(double degrees) {
  // The sign is dropped, since the hemisphere letter carries it. Rounding before the value is
  // split lets 59.9996 minutes carry into the next degree instead of printing as 60.000.
  return static_cast<long long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5));
}

// The name as one field of one line: a ";" or a control byte would split
// it or end the line early, so each becomes a blank.
std::string UploadName(std::string_view comment) {
  // The text is cut before the characters are replaced and padded at the end, so the field is
  // always 16 characters wide.
  std::string out(comment.substr(0, kUploadNameWidth));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == ';' || c == 0x7F) c = ' ';
  }
  out.resize(kUploadNameWidth, ' ');
  return out;
}

}  // namespace

std::string IqWaypointUploadLine(const Waypoint& w) {
  const LatLonRad rad = SemicirclesToRadians({w.latitude, w.longitude});
  const double lat = rad.lat * 180.0 / kPi;
  const double lon = rad.lon * 180.0 / kPi;
  const long long la = MilliMinutes(lat);
  const long long lo = MilliMinutes(lon);
  char text[128];
  // One whole number supplies all three parts: 2850500 gives 2850500 / 60000 = 47 degrees, 2850 %
  // 60 = 30 minutes and 500 thousandths, printed as "N  47'30.500". The altitude is clamped to
  // -2000 to 10000, which fits its six columns.
  std::snprintf(text, sizeof text, "%s;%c  %02lld'%02lld.%03lld;%c %03lld'%02lld.%03lld;%6d;   400\r\n",
                UploadName(w.Comment()).c_str(), lat < 0 ? 'S' : 'N', la / 60000, la / 1000 % 60, la % 1000,
                lon < 0 ? 'W' : 'E', lo / 60000, lo / 1000 % 60, lo % 1000,
                std::clamp<int>(w.altitude, -2000, 10000));
  return text;
}

int IqWriteWaypoints(AccessJob& job) {
  if (QueryIqProduct(job) != 0) return -1;
  const auto total = static_cast<long long>(job.waypoints.size());
  long long done = 0;
  long long good = 0;
  std::string firstError;
  bool anyError = false;
  Receiver rx(job, ReceiveOptions::OnLine(job, kIqChunk));
  for (const Waypoint& w : job.waypoints) {
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", done));
      return -1;
    }
    // Command and waypoint line go out in a single write, and one reply is expected for the pair.
    if (WriteSerialText(job, "ACT_32_00\r\n" + IqWaypointUploadLine(w)) != 0) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", done + 1));
      return -1;
    }
    ++done;
    ReportStatus(job, FillPlaceholders("Waypoint % sent", done));
    NotifyText(job, FillPlaceholders("Sent wpt %/%", done, total));
    // A new collector for every waypoint keeps a partly received reply out of the next one.
    IqLineCollector line;
    switch (ReceiveIqLine(rx, line, kAnswerSilence)) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, "COM port read error", kAnswerCaption);
        return -1;
      // A missing reply ends the upload, whereas a reply other than " Done" is noted and the
      // upload goes on with the next waypoint.
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        ReportError(job, "Missing response", kAnswerCaption);
        return -1;
    }
    // The comparison is exact, with the leading blank and the case as written here.
    if (line.Line() == " Done") {
      ++good;
    } else if (!anyError) {
      anyError = true;
      // The text is copied because Line() is a view into a collector that ends with this turn. The
      // cut to 39 characters keeps the final message within its buffer.
      firstError = std::string(line.Line().substr(0, kFirstErrorMax));
    }
    if (!JobPause(job, kAfterWaypoint)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", done));
      return -1;
    }
  }
  // Refused waypoints make the whole job fail at the end, but those already accepted are not taken
  // back. An empty waypoint list skips the loop and returns 0.
  if (anyError) {
    char text[160];
    std::snprintf(text, sizeof text, "%lld of %lld waypoints ok. First error was \"%s\"", good, total,
                  firstError.c_str());
    ReportError(job, text, "Waypoint upload response error");
    return -1;
  }
  return 0;
}

}  // namespace kx
