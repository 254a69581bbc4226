/*
 * Moves waypoints between the job and an instrument, in two wire forms. The XC Trainer sends fixed
 * binary records, which the Encode and Decode functions translate; the Top Navigator sends text
 * lines up to @EOF, which ParseTopNavWaypointLine takes apart. Both readers let ReceivePush feed a
 * byte consumer that stores a waypoint first and answers @@OK after, so an entry that could not be
 * kept is not acknowledged. The writer sends the binary record to either instrument and paces
 * itself by a pause, as it reads no answer.
 */
#include "devices/xctrainer/xctrainer_waypoints.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/xctrainer/xctrainer_link.h"
#include "track_files/tncm_log.h"

namespace kx {

namespace {

// Records count in 1/6000 degree: 47 degrees is 282000, or 560731841 semicircles.
constexpr double kRecordToSemicircle = 1988.410785185;        // 2^31 / (180 * 6000)
constexpr double kSemicircleToRecord = 0.0005029141902924;    // 6000 * 180 / 2^31
constexpr double kArcSecondToSemicircle = 2147483648.0 / (180.0 * 3600.0);
constexpr std::chrono::milliseconds kRecordSilence{10000};
// The Top Navigator's list has no silence limit of its own; once it flows,
// this long without a line means it stopped before its end.
constexpr std::chrono::milliseconds kLineSilence{10000};
constexpr std::uint64_t kRecordPauseMs = 400;
constexpr const char* kWriteCaption = "Write GPS waypoints";

std::int32_t Signed24(std::uint32_t v) {
  return v & 0x800000u ? static_cast<std::int32_t>(v) - 0x1000000 : static_cast<std::int32_t>(v);
}

// What the instrument's names hold: letters, digits and "-"; anything else
// would be shown as rubbish or taken for a control byte.
char NameCharacter(char c) {
  const char u = AsciiUpper(c);
  if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-') return u;
  return ' ';
}

std::string TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// Splits at each single blank, so two blanks in a row leave an empty field and change the count.
// The views point into line, which has to outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    out.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return out;
    start = blank + 1;
  }
}

// Seven digits at most keep the value inside an int. Empty text or a sign alone gives nullopt, and
// a sign is refused where allowSign is false.
std::optional<int> Number(std::string_view s, bool allowSign) {
  bool negative = false;
  if (allowSign && !s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 7) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

bool SendOk(AccessJob& job) {
  if (WriteSerialText(job, "@@OK") == 0) return true;
  ReportError(job, "COM port write error", kXctWaypointCaption);
  return false;
}

bool AddWaypoint(AccessJob& job, const Waypoint& w) {
  try {
    if (job.waypoints.capacity() == 0) job.waypoints.reserve(30);
    job.waypoints.push_back(w);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E303 Waypoint memory allocation", ENOMEM);
    return false;
  }
  ReportStatus(job, FillPlaceholders("% waypoints received", static_cast<long long>(job.waypoints.size())));
  return true;
}

}  // namespace

// Fills bytes 0 to 30. The altitude goes high byte first and is clamped to 0..65535; the positions
// go low byte first, so latitude 282000 (hex 044D90) is sent as 90 4D 04. Bytes 4 and 18 to 21 are
// the same in every record.
XctRecord EncodeXctRecord(const Waypoint& w) {
  XctRecord r{};
  r[0] = r[1] = '@';
  r[2] = 'W';
  r[3] = 'P';
  r[4] = 0x81;
  const std::int32_t alt = w.altitude < 0 ? 0 : (w.altitude > 0xFFFF ? 0xFFFF : w.altitude);
  r[5] = static_cast<std::uint8_t>(alt >> 8);
  r[6] = static_cast<std::uint8_t>(alt);
  const std::string_view id = w.Identifier();
  for (std::size_t i = 0; i < 11; ++i) r[7 + i] = static_cast<std::uint8_t>(i < id.size() ? NameCharacter(id[i]) : ' ');
  r[18] = 'N';
  r[19] = 'O';
  r[20] = 0x06;
  r[21] = 0x00;
  // The cast to unsigned keeps the two's complement bits of a southern or western position, and
  // the loop sends the low 24: -1 goes out as FF FF FF.
  const auto lat = static_cast<std::uint32_t>(RoundHalfAway(w.latitude * kSemicircleToRecord));
  const auto lon = static_cast<std::uint32_t>(RoundHalfAway(w.longitude * kSemicircleToRecord));
  for (int i = 0; i < 3; ++i) {
    r[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lat >> (8 * i));
    r[25 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lon >> (8 * i));
  }
  std::uint8_t x = 0;
  // Covers the W up to the last position byte; the two @ before and the CR LF after are outside
  // it. DecodeXctRecord sums the same range, so change both together.
  for (std::size_t i = 2; i <= 27; ++i) x ^= r[i];
  r[28] = x;
  r[29] = '\r';
  r[30] = '\n';
  return r;
}

// Returns 0, 2 for a checksum that differs, or 3 to 6 for the first wrong character of @@WP; w is
// left alone on an error. The CR LF and the fixed bytes 4 and 18 to 21 are not compared.
int DecodeXctRecord(const XctRecord& r, Waypoint& w) {
  std::uint8_t x = 0;
  for (std::size_t i = 2; i <= 27; ++i) x ^= r[i];
  if (x != r[28]) return 2;
  const char* mark = "@@WP";
  for (int i = 0; i < 4; ++i) {
    if (r[static_cast<std::size_t>(i)] != static_cast<std::uint8_t>(mark[i])) return 3 + i;
  }
  w = Waypoint{};
  const std::string name(reinterpret_cast<const char*>(r.data() + 7), 11);
  // The 11 characters serve twice: LAUNCH WEST gives the identifier LAUNCH and the whole text as
  // comment.
  w.SetIdentifier(TrimRight(std::string_view(name).substr(0, 6)));
  w.SetComment(TrimRight(name));
  w.altitude = (r[5] << 8) | r[6];
  const std::uint32_t lat = r[22] | (r[23] << 8) | (static_cast<std::uint32_t>(r[24]) << 16);
  const std::uint32_t lon = r[25] | (r[26] << 8) | (static_cast<std::uint32_t>(r[27]) << 16);
  w.latitude = RoundHalfAway(Signed24(lat) * kRecordToSemicircle);
  w.longitude = RoundHalfAway(Signed24(lon) * kRecordToSemicircle);
  w.type = kWaypointPoint;
  return 0;
}

// Takes 13 fields: name, one that is ignored, TPT, N or S with three numbers, E or W with three
// numbers, altitude and m. In "LAKE__ x TPT N 47 30 0 E 8 15 30 1200 m" the name becomes LAKE, the
// latitude 47*3600 + 30*60 = 171000 arc seconds and the longitude 29730.
std::optional<Waypoint> ParseTopNavWaypointLine(std::string_view line) {
  const std::vector<std::string_view> f = Fields(line);
  if (f.size() != 13 || f[2] != "TPT" || f[12] != "m") return std::nullopt;
  if ((f[3] != "N" && f[3] != "S") || (f[7] != "E" && f[7] != "W")) return std::nullopt;
  const auto latD = Number(f[4], false), latM = Number(f[5], false), latS = Number(f[6], false);
  const auto lonD = Number(f[8], false), lonM = Number(f[9], false), lonS = Number(f[10], false);
  const auto alt = Number(f[11], true);
  if (!latD || !latM || !latS || !lonD || !lonM || !lonS || !alt) return std::nullopt;
  if (*latD >= 90 || *latM >= 60 || *latS >= 60 || *lonD >= 180 || *lonM >= 60 || *lonS >= 60) return std::nullopt;
  std::string_view id = f[0].substr(0, 6);
  while (!id.empty() && id.back() == '_') id.remove_suffix(1);
  if (id.empty()) return std::nullopt;
  Waypoint w;
  w.SetIdentifier(id);
  // The sign is applied to the whole sum, so that S 0 30 0 becomes -1800 and stays south of the
  // equator.
  const int latSeconds = (*latD * 3600 + *latM * 60 + *latS) * (f[3] == "S" ? -1 : 1);
  const int lonSeconds = (*lonD * 3600 + *lonM * 60 + *lonS) * (f[7] == "W" ? -1 : 1);
  w.latitude = RoundHalfAway(latSeconds * kArcSecondToSemicircle);
  w.longitude = RoundHalfAway(lonSeconds * kArcSecondToSemicircle);
  w.altitude = *alt < 0 ? 0 : *alt;
  w.type = kWaypointPoint;
  return w;
}

int XcTrainerReadWaypoints(AccessJob& job) {
  job.DeviceModel = "XC Trainer";
  job.DeviceIdentity = "XC Trainer";
  ReportProduct(job, "");
  // The records are binary: with flow control on the line, a 0x11 or 0x13
  // in a position or a checksum would be taken out of the record.
  if (OpenSerialPort(job, kTopNavBaud, 0) != 0) return -1;
  ReportProduct(job, "XC Trainer");
  ReportStatus(job, "Waiting for data");
  try {
    job.waypoints.reserve(30);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E300 Waypoint memory allocation", ENOMEM);
    return -1;
  }
  // Taken once, before the wait for the pilot, so all waypoints of a download carry the same time.
  const TrackTime now = XctDownloadTime(job);
  XctRecord record{};
  std::size_t have = 0;
  int code = 0;
  bool failed = false;
  Receiver rx(job, ReceiveOptions{false, kXctChunk});
  const PushEnd end = ReceivePush(
      job, rx, kRecordSilence,
      [&](std::uint8_t byte) {
        record[have++] = byte;
        if (have < kXctRecordSize) return true;
        // Reset before decoding, so the next byte starts a new record and have stays inside the
        // array.
        have = 0;
        Waypoint w;
        code = DecodeXctRecord(record, w);
        if (code != 0) return false;
        w.time = now;
        if (!AddWaypoint(job, w) || !SendOk(job)) {
          failed = true;
          return false;
        }
        return true;
      },
      kXctWaypointCaption);
  switch (end) {
    case PushEnd::kNoPush:
    case PushEnd::kAborted:
      return -1;
    case PushEnd::kReadError:
      ReportError(job, "E301 COM port read error", kXctWaypointCaption);
      return -1;
    // The consumer stops only on a failure, as the records have no end mark; a good list ends by
    // silence. With failed set, the error has been shown already.
    case PushEnd::kDone:
      if (!failed) ReportError(job, FillPlaceholders("E302 Format error %", code), kXctWaypointCaption);
      return -1;
    case PushEnd::kSilence:
      break;
  }
  if (job.waypoints.empty()) {
    ReportStatus(job, "Transfer aborted");
    return -1;
  }
  return 0;
}

int TopNavReadWaypoints(AccessJob& job) {
  job.DeviceModel = "Top Navigator";
  ReportProduct(job, "");
  if (OpenSerialPort(job, kTopNavBaud, 0) != 0) return -1;
  ReportProduct(job, "Top Navigator");
  ReportStatus(job, "Waiting for data");
  try {
    job.waypoints.reserve(30);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E300 Waypoint memory allocation", ENOMEM);
    return -1;
  }
  const TrackTime now = XctDownloadTime(job);
  std::string line;
  bool ended = false;
  bool tooLong = false;
  bool failed = false;
  Receiver rx(job, ReceiveOptions{true, kXctChunk});
  const PushEnd end = ReceivePush(
      job, rx, kLineSilence,
      [&](std::uint8_t byte) {
        if (byte != '\n') {
          line.push_back(static_cast<char>(byte));
          if (line.size() >= kTncmLineMax) {
            tooLong = true;
            return false;
          }
          return true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = TrimTncmText(line);
        line.clear();
        // Blank lines get no answer. Comment lines, lines that do not parse and @EOF itself are
        // answered with @@OK, but only a parsed line adds a waypoint.
        if (text.empty()) return true;
        if (text == "@EOF") {
          ended = true;
        } else if (text.front() != ';') {
          if (auto w = ParseTopNavWaypointLine(text)) {
            w->time = now;
            if (!AddWaypoint(job, *w)) {
              failed = true;
              return false;
            }
          }
        }
        if (!SendOk(job)) {
          failed = true;
          return false;
        }
        return !ended;
      },
      kXctWaypointCaption);
  switch (end) {
    case PushEnd::kNoPush:
    case PushEnd::kAborted:
      return -1;
    case PushEnd::kReadError:
      ReportError(job, "E301 COM port read error", kXctWaypointCaption);
      return -1;
    case PushEnd::kDone:
      if (failed) return -1;
      if (tooLong) {
        ReportError(job, "E302 Format error 1", kXctWaypointCaption);
        return -1;
      }
      break;
    // Silence means @EOF did not come, so the list may be cut short and the job fails even with
    // waypoints stored.
    case PushEnd::kSilence:
      ReportError(job, "Missing end-of-file record", kXctWaypointCaption);
      return -1;
  }
  if (job.waypoints.empty()) {
    ReportError(job, "No waypoints found", kXctWaypointCaption);
    return -1;
  }
  return 0;
}

int TopNavWriteWaypoints(AccessJob& job) {
  job.DeviceIdentity = "TopNav";
  ReportProduct(job, "");
  if (OpenSerialPort(job, kTopNavBaud, job.protocolId == kProtocolXcTrainer ? 1 : 0) != 0) return -1;
  const auto total = static_cast<long long>(job.waypoints.size());
  long long sent = 0;
  for (const Waypoint& w : job.waypoints) {
    const XctRecord record = EncodeXctRecord(w);
    if (WriteSerialBytes(job, record.data(), record.size()) != 0) {
      ReportError(job, "COM port write error", kWriteCaption);
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
    // Counted after the write went through, so the number reported after a failure or an abort is
    // that of the records handed to the port.
    ++sent;
    ReportStatus(job, FillPlaceholders("Waypoint % sent", sent));
    SendNotify(job, FillPlaceholders("Sent wpt %/%", sent, total));
    // The pause also follows the last record, and an abort during it returns -1 though that record
    // has gone out.
    if (!JobSleep(job, kRecordPauseMs)) {
      ReportStatus(job, "Transfer aborted");
      ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
      return -1;
    }
  }
  ReportStatus(job, FillPlaceholders("% waypoints sent", sent));
  return 0;
}

}  // namespace kx
