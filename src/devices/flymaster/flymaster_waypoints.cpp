/*
 * Moves waypoints over the serial port, one NMEA sentence each. Both job entry points query the
 * product first, and the upload then takes the software version from the job's data to know which
 * form of answer to expect. A download sends one request and parses each complete line until a
 * second of silence ends the list. An upload is a dialogue: one sentence goes out, its answer is
 * awaited and checked, and a pause follows. A format error stops a download at once, while wrong
 * upload answers are counted and reported at the end.
 */
#include "devices/flymaster/flymaster_waypoints.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "access/nmea.h"
#include "access/receive.h"
#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/downloaded_pilot_id.h"
#include "devices/common/field_text.h"
#include "devices/common/nmea_split.h"
#include "devices/common/notify_messages.h"
#include "devices/flymaster/flymaster_link.h"

namespace kx {

namespace {

constexpr char kReadCaption[] = "Read GPS waypoints";
constexpr std::string_view kListPrefix = "$PFMWPL,";
constexpr std::string_view kAnswerPrefix = "$PFMWPR,";
constexpr std::size_t kListLineMax = 199;
constexpr std::size_t kAnswerLineMax = 49;
constexpr std::size_t kChunk = 200;
constexpr std::chrono::milliseconds kListSilence{1000};
constexpr std::chrono::milliseconds kAnswerSilence{2000};
constexpr std::chrono::milliseconds kAfterWaypoint{100};
constexpr std::size_t kUploadNameWidth = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An unsigned decimal with "." as its point and blanks around it.
std::optional<double> ReadDecimal(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  double value = 0;
  // Zero means no point has been seen yet; afterwards this is the weight of the next digit. In
  // "12.5" the value reaches 12, the point sets 0.1, and the 5 adds 0.5. A second point ends the
  // loop and is refused as a leftover.
  double scale = 0;
  bool digits = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (IsDigit(c)) {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  while (i < field.size() && field[i] == ' ') ++i;
  // At least one digit is needed, so a blank field or a lone point is refused, as is a leading
  // minus sign.
  if (!digits || i != field.size() || value > 1e9) return std::nullopt;
  return value;
}

// Codes of CheckNmeaChecksum as this instrument's format error numbers.
int ChecksumCode(int check) {
  switch (check) {
    case kNmeaNoStar:
      return 4;
    case kNmeaBadChecksumDigit:
      return 1;
    case kNmeaTrailingCharacters:
      return 2;
    case kNmeaChecksumMismatch:
      return 3;
    default:
      return check == 0 ? 0 : 4;
  }
}

// Thousandths of a minute, as "DDMM.mmm,H" or "DDDMM.mmm,H".
std::string Coordinate(double degrees, bool latitude) {
  // Rounding to whole thousandths before splitting lets a carry run on into minutes and degrees,
  // so 60.000 minutes never appears. For 47.5 degrees v is 2850000: v / 60000 gives 47, v / 1000 %
  // 60 gives 30 and v % 1000 gives 0, printed as 4730.000.
  const auto v = static_cast<long long>(std::floor(std::fabs(degrees) * 60000.0 + 0.5));
  const long long whole = v / 60000 * 100 + v / 1000 % 60;
  char text[48];
  std::snprintf(text, sizeof text, latitude ? "%04lld.%03lld,%c" : "%05lld.%03lld,%c", whole, v % 1000,
                degrees < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E'));
  return text;
}

// The comment as one field of exactly 16 characters. Bytes that would end
// the field or the sentence become blanks, so a name cannot break the
// sentence the instrument parses.
std::string UploadName(std::string_view comment) {
  std::string out(comment.substr(0, kUploadNameWidth));
  for (char& c : out) {
    // As unsigned char, bytes from 0x80 up are not negative and so not mistaken for control
    // characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '$' || c == '*' || c == ',') c = ' ';
  }
  out.resize(kUploadNameWidth, ' ');
  return out;
}

// Takes the padded name from the caller, who compares the same text with the answer. The field
// order differs from a received waypoint: an empty field follows the longitude, and the name comes
// before the altitude.
std::string UploadSentence(const Waypoint& w, const std::string& name) {
  const LatLonRad rad = SemicirclesToRadians({w.latitude, w.longitude});
  char altitude[16];
  // Clamping keeps the field at four digits: 12 becomes 0012, and a height below zero becomes
  // 0000.
  std::snprintf(altitude, sizeof altitude, "%04d", std::clamp<int>(w.altitude, 0, 9999));
  std::string body = "PFMWPR," + Coordinate(rad.lat * 180.0 / kPi, true) + "," +
                     Coordinate(rad.lon * 180.0 / kPi, false) + ",," + name + "," + altitude;
  if (w.type == kWaypointAirfield) body += ",1";
  return FlymasterSentence(body, true);
}

// The code of one upload answer (0: right).
int AnswerCode(std::string_view line, const std::string& sent, bool oldSoftware) {
  if (const int check = CheckNmeaChecksum(line); check != 0) return ChecksumCode(check);
  std::vector<std::string_view> fields;
  const int count = SplitNmeaSentence(line, fields, 5);
  // The old software is expected to echo the name unchanged right after the sentence type.
  // Otherwise ACK comes first, then the normalised name: for "Le Mont-1" that is "LE MONT 1" and
  // the padding blanks.
  if (oldSoftware) {
    if (count < 2) return 5;
    return fields[1] == sent ? 0 : 7;
  }
  if (count < 3) return 5;
  if (fields[1] != "ACK") return 6;
  return fields[2] == FlymasterNormalisedName(sent) ? 0 : 7;
}

}  // namespace

std::string FlymasterNormalisedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const char u = AsciiUpper(c);
    // One character out for each one in keeps the length, so the padding of an upload name
    // survives.
    out.push_back((u >= 'A' && u <= 'Z') || IsDigit(u) ? u : ' ');
  }
  return out;
}

// Checks the fields from left to right and returns the number of the first failure. w is assigned
// only after the last check, so a refused sentence leaves it untouched.
int ParseFlymasterWaypoint(std::string_view line, Waypoint& w) {
  if (const int check = CheckNmeaChecksum(line); check != 0) return ChecksumCode(check);
  std::vector<std::string_view> fields;
  const int count = SplitNmeaSentence(line, fields, 8);
  if (count < 7) return 5;
  const std::optional<double> lat = ReadDecimal(fields[1]);
  // Received positions are decimal degrees, unlike the degrees and minutes sent on upload.
  // ReadDecimal yields no negative values, so only the upper bound is tested and the hemisphere
  // letter supplies the sign.
  if (!lat || *lat > 90) return 6;
  if (fields[2] != "N" && fields[2] != "S") return 7;
  const std::optional<double> lon = ReadDecimal(fields[3]);
  if (!lon || *lon > 180) return 8;
  if (fields[4] != "E" && fields[4] != "W") return 9;
  const std::optional<double> altitude = ReadDecimal(fields[5]);
  if (!altitude || *altitude > 99999) return 10;
  const std::string name = TrimFieldText(fields[6]);
  if (name.empty()) return 11;
  const double latDeg = fields[2] == "S" ? -*lat : *lat;
  const double lonDeg = fields[4] == "W" ? -*lon : *lon;
  const LatLonSemi semi = RadiansToSemicircles({latDeg * kPi / 180.0, lonDeg * kPi / 180.0});
  w = Waypoint{};
  w.latitude = semi.lat;
  w.longitude = semi.lon;
  w.altitude = static_cast<std::int32_t>(std::floor(*altitude + 0.5));
  // Only the first word becomes the identifier. Without a blank, find gives npos and the minimum
  // falls back to kWaypointIdMax.
  const std::size_t blank = name.find(' ');
  w.SetIdentifier(AsciiUpper(std::string_view(name).substr(0, std::min<std::size_t>(blank, kWaypointIdMax))));
  w.SetComment(std::string_view(name).substr(0, kWaypointCommentMax));
  w.type = kWaypointPoint;
  if (count == 8) {
    const std::optional<std::int32_t> type = ReadLenientUnsigned(fields[7]);
    // A blank type field stays a plain point, whatever number the lenient reader makes of it.
    if (type && *type == 1 && !TrimFieldText(fields[7]).empty()) w.type = kWaypointAirfield;
  }
  return 0;
}

// Identification mode shares the request and the parsing but passes each waypoint on as a possible
// pilot identity, leaving job.waypoints as it was.
int ReadFlymasterWaypoints(AccessJob& job, bool identificationMode) {
  const auto downloadTime = static_cast<TrackTime>(JobClockOf(job).UnixTimeUtc() - kUnixToTrackTime);
  if (!identificationMode) {
    try {
      job.waypoints.clear();
      job.waypoints.reserve(20);
    } catch (const std::bad_alloc&) {
      ReportError(job, "E300 Waypoint memory allocation", kReadCaption);
      return -1;
    }
  }
  ReportStatus(job, "Requesting waypoints");
  if (WriteSerialText(job, "$PFMWPL,*3c\r\n") != 0) {
    ReportError(job, "E304 COM port write error", kReadCaption);
    return -1;
  }
  Receiver rx(job, ReceiveOptions{false, kChunk});
  FlymasterLines line(LinePolicy{'$', kListLineMax, true});
  bool noMemory = false;
  const auto take = [&](std::string_view text) {
    if (text.substr(0, kListPrefix.size()) != kListPrefix) return true;
    Waypoint w;
    // One refused sentence ends the whole transfer; waypoints stored before it remain in the job.
    if (const int code = ParseFlymasterWaypoint(text, w); code != 0) {
      ReportError(job, FillPlaceholders("E302 Format error %", code), kReadCaption);
      return false;
    }
    if (identificationMode) {
      NoteDownloadedPilotId(job, w.Comment(), {w.latitude, w.longitude});
      return true;
    }
    w.time = downloadTime;
    try {
      job.waypoints.push_back(w);
    } catch (const std::bad_alloc&) {
      noMemory = true;
      return false;
    }
    if (job.waypoints.size() == 1) ReportStatus(job, "Receiving waypoints");
    NotifyWaypointCount(job, static_cast<int>(job.waypoints.size()));
    return true;
  };
  // Reception goes on while the callback returns true: for a byte that completes no line, or for a
  // line that take accepts.
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(kListSilence),
                                    [&](std::uint8_t byte) { return !line.Push(byte) || take(line.Line()); });
  switch (end) {
    // Silence is the normal end here, as no closing sentence is looked for.
    case ReceiveEnd::kSilence:
    case ReceiveEnd::kDeadline:
      break;
    case ReceiveEnd::kAborted:
    case ReceiveEnd::kDone:  // a sentence refused after its message, or no memory
      (void)noMemory;
      return -1;
    case ReceiveEnd::kReadError:
      ReportError(job, "E301 COM port read error", kReadCaption);
      return -1;
  }
  // The silence that ends the list came inside a sentence: a waypoint (or
  // an identity) was lost, and the list is not the instrument's.
  if (line.Open()) {
    ReportError(job, "The instrument fell silent in the middle of a waypoint", kReadCaption);
    return -1;
  }
  if (identificationMode) return 0;
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  // An empty list counts as a failure, told only by the status line.
  return job.waypoints.empty() ? -1 : 0;
}

int FlymasterReadWaypoints(AccessJob& job) {
  if (QueryFlymasterProduct(job) != 0) return -1;
  return ReadFlymasterWaypoints(job, false);
}

int FlymasterWriteWaypoints(AccessJob& job) {
  if (QueryFlymasterProduct(job) != 0) return -1;
  const bool oldSoftware = FlymasterDataOf(job).product.software == "1.14";
  const auto total = static_cast<long long>(job.waypoints.size());
  long long sent = 0;
  long long errors = 0;
  int firstCode = 0;
  for (const Waypoint& w : job.waypoints) {
    if (JobAborted(job)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
    const std::string name = UploadName(w.Comment());
    if (WriteSerialText(job, UploadSentence(w, name)) != 0) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent + 1));
      return -1;
    }
    ReportStatus(job, FillPlaceholders("Waypoint % sent", sent + 1));
    NotifyText(job, FillPlaceholders("Sent wpt %/%", sent + 1, total));

    Receiver rx(job, ReceiveOptions{false, kChunk});
    LineCollector line(LinePolicy{'$', kAnswerLineMax, true});
    int code = 0;
    const ReceiveEnd end = rx.ReceiveLines(line, ReceiveLimit::Silence(kAnswerSilence), [&](std::string_view text) {
      // Other sentences are passed over; the first answer ends the wait, right or wrong.
      if (text.substr(0, kAnswerPrefix.size()) != kAnswerPrefix) return true;
      code = AnswerCode(text, name, oldSoftware);
      return false;
    });
    switch (end) {
      case ReceiveEnd::kDone:
        break;
      case ReceiveEnd::kAborted:
        ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
        return -1;
      case ReceiveEnd::kReadError:
        ReportError(job, FillPlaceholders("% waypoints sent, % errors, COM port read error", sent, errors),
                    "Waypoint upload error");
        return -1;
      case ReceiveEnd::kSilence:
      case ReceiveEnd::kDeadline:
        ReportError(job, FillPlaceholders("% waypoints sent, % errors, response timeout", sent, errors),
                    "Waypoint upload error");
        return -1;
    }
    // An answered waypoint counts as sent even if the answer was wrong, and only the first code is
    // kept. Three waypoints with one wrong echo give 3 sent, 1 error, type 7.
    ++sent;
    if (code != 0) {
      if (errors == 0) firstCode = code;
      ++errors;
    }
    if (!JobPause(job, kAfterWaypoint)) {
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
  }
  if (errors > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%lld waypoints sent, %lld errors, first error was type %d", sent, errors,
                  firstCode);
    ReportError(job, text, "Waypoint upload response error");
    return -1;
  }
  ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
  return 0;
}

}  // namespace kx
