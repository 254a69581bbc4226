/*
 * Downloads the track log that the instrument sends by itself, in one of two text formats.
 * MxpReadTrack cuts the bytes into lines and checks them here: the first line is the header, the
 * rest are positions, and MxpState carries record number and time from one to the next.
 * TncmReadTrack cuts lines too but leaves their meaning to TncmDecoder. Both open the port,
 * reserve buffers, then let ReceivePush drive a byte consumer that signals through captured flags,
 * which are judged once it has returned. A short MXP log is kept, while a TNCM log without its end
 * is an error.
 */
#include "devices/xctrainer/xctrainer_tracks.h"

#include <cerrno>
#include <new>
#include <vector>

#include "access/serial_port.h"
#include "core/ascii_text.h"
#include "devices/common/download_progress.h"
#include "devices/xctrainer/xctrainer_link.h"
#include "track_files/tncm_log.h"

namespace kx {

namespace {

// One MXP unit is 1/24000 degree: 47 degrees arrives as 1128000 (hex 113640) and becomes 560731841
// semicircles.
constexpr double kMxpToSemicircle = 497.102696296;  // 2^31 / (180 * 24000)
constexpr std::size_t kMxpLineMax = 100;
constexpr std::chrono::milliseconds kMxpSilence{2000};
// The TNCM log has no silence limit of its own; once it flows, this long
// without a byte means the instrument stopped before its end.
constexpr std::chrono::milliseconds kTncmSilence{10000};
constexpr const char* kDecodeCaption = "Decode track log sentence";

// Empty text gives 0, so callers check the line's length first; they pass 2, 4 or 6 digits, which
// fit 32 bits.
std::optional<std::uint32_t> Hex(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

std::optional<int> Dec(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads the low bits as two's complement: with 24 bits, 0xFFFFFF is 16777215 - 16777216 = -1, and
// 0x7FFFFF stays 8388607. No bit above that width may be set.
std::int32_t Signed(std::uint32_t v, int bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return v & sign ? static_cast<std::int32_t>(v) - static_cast<std::int32_t>(sign << 1) : static_cast<std::int32_t>(v);
}

// XOR of the characters before at, against the two hex digits at it.
int CheckXor(std::string_view line, std::size_t at) {
  // The caller must have checked that two characters stand at this place; it gets 3 for digits
  // that are not hex and 4 for a sum that differs.
  const auto given = Hex(line.substr(at, 2));
  if (!given) return 3;
  unsigned x = 0;
  for (std::size_t i = 0; i < at; ++i) x ^= static_cast<unsigned char>(line[i]);
  return x == *given ? 0 : 4;
}

// Called with an assumed format before the port is opened and again when the header tells the real
// one, so the job's flags are set even if no header comes. Format 1 has no pressure altitude.
void Finish(AccessJob& job, int format) {
  job.SourceKind = kSourceTopNavigator;
  job.GRecordAllowed = 1;
  job.TimesAreUtc = 0;
  job.HasPressureAltitude = format == 1 ? 0 : 1;
}

// The log as received, or empty on a memory failure already reported.
bool StartBuffers(AccessJob& job, std::string& raw, std::size_t points) {
  // Reserves room for the expected points and the first 1000 raw bytes. False means the error has
  // been shown, so callers return -1 without a message of their own.
  try {
    job.points.reserve(points);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E200 Track log memory allocation", ENOMEM);
    return false;
  }
  try {
    raw.reserve(1000);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E200 Log buffer allocation", ENOMEM);
    return false;
  }
  return true;
}

void StartTrackJob(AccessJob& job) {
  ReportProduct(job, "");
  // Neither instrument carries the pilot's identity waypoints.
  job.competitionIdFound = -1;
  job.civlIdFound = -1;
}

// What one position line needs to know of the lines before it. expectedRecord is -1 until the
// first position has been accepted; complete is set when the announced number of positions is in,
// or at once when the header announces none.
struct MxpState {
  bool headerSeen = false;
  MxpHeader header;
  bool topNav = false;
  std::int32_t utcOffset = 0;
  std::int64_t expectedRecord = -1;
  std::uint32_t lastTimeValue = 0;
  std::int64_t days = 0;
  bool complete = false;
};

int ParseMxpPosition(std::string_view line, MxpState& s, TrackPoint& p) {
  const int format = s.header.format;
  // Characters before the check digits: record number 4, time 4, validity 2, latitude 6, longitude
  // 6, height 4, which makes 26; format 2 adds a second height of 4 and makes 30.
  const std::size_t checkAt = format == 2 ? 30 : 26;
  if (line.size() < checkAt + 2) return 2;
  if (const int c = CheckXor(line, checkAt); c != 0) return c;
  const auto record = Hex(line.substr(0, 4));
  if (!record) return 11;
  // Numbering may start at 0 or 1; after that each number must be one above the last, so a lost
  // line ends the download with code 12.
  if (s.expectedRecord < 0 ? *record > 1 : *record != s.expectedRecord) return 12;
  const auto timeValue = Hex(line.substr(4, 4));
  if (!timeValue) return 13;
  if (!Hex(line.substr(8, 2))) return 18;
  const auto lat = Hex(line.substr(10, 6));
  const auto lon = Hex(line.substr(16, 6));
  if (!lat || !lon) return 14;
  const auto first = Hex(line.substr(22, 4));
  if (!first) return 15;
  std::optional<std::uint32_t> second = 0u;
  if (format == 2) second = Hex(line.substr(26, 4));
  if (!second) return 15;
  // State moves on from here, once all fields have been read, so a rejected line leaves s as it
  // was.
  if (s.expectedRecord >= 0 && *timeValue < s.lastTimeValue) s.days += 1;
  s.expectedRecord = static_cast<std::int64_t>(*record) + 1;
  s.lastTimeValue = *timeValue;
  // Seconds throughout: the header's start plus this line's time value, less the UTC offset on a
  // Top Navigator. A sum below zero is stored as 0.
  const std::int64_t t = static_cast<std::int64_t>(s.header.start) + *timeValue + s.days * 86400 -
                         (s.topNav ? s.utcOffset : 0);
  p = TrackPoint{};
  p.time = static_cast<TrackTime>(t < 0 ? 0 : t);
  p.latitude = RoundHalfAway(Signed(*lat, 24) * kMxpToSemicircle);
  p.longitude = RoundHalfAway(Signed(*lon, 24) * kMxpToSemicircle);
  // The GNSS height is kept times ten, the pressure height as read: 04D2 (1234) becomes altitude
  // 12340 in format 1 but pressureAltitude 1234 in formats 0 and 2.
  const std::int32_t a = Signed(*first, 16);
  if (format == 1) {
    p.altitude = a * 10;
  } else {
    p.pressureAltitude = a;
    if (format == 2) p.altitude = Signed(*second, 16) * 10;
  }
  return 0;
}

std::string DecimalText(long long v) { return std::to_string(v); }

}  // namespace

std::string MxpErrorText(int code) {
  switch (code) {
    case 1: return "E202 Too long line";
    case 2: return "E202 Too short line";
    case 3: return "E202 Bad checksum format";
    case 4: return "E202 Bad checksum";
    case 5: return "E202 Bad identifier";
    case 6: return "E202 Bad start time entry";
    case 7: return "E202 Bad start time value";
    case 8: return "E202 Bad geodetic ID";
    case 9: return "E202 Bad track positions entry";
    case 10: return "E202 Bad interval entry";
    case 11: return "E202 Bad record number entry";
    case 12: return "E202 Bad record number sequence";
    case 13: return "E202 Bad position time entry";
    case 14: return "E202 Bad position value entry";
    case 15: return "E202 Bad height entry";
    case 16: return "E202 Memory allocation error";
    case 17: return "E202 Bad S/N entry";
    case 18: return "E202 Bad GPS pos. valid entry";
    default: return "E202 Unknown error";
  }
}

// Reads fixed columns: identifier at 0, version at 3, serial at 7, date and time at 13, datum at
// 25, position count at 27, interval at 31, format at 33, check digits at 36. Columns 11, 12, 34
// and 35 count in the checksum but are not looked at. The checksum comes before the identifier, so
// a damaged line gives 3 or 4 and an intact one from the other instrument gives 5.
MxpHeaderRead ParseMxpHeader(std::string_view line, std::string_view id) {
  MxpHeaderRead r;
  if (line.size() < 38) return {{}, 2};
  if (const int c = CheckXor(line, 36); c != 0) return {{}, c};
  if (line.substr(0, 3) != id) return {{}, 5};
  const auto yy = Dec(line.substr(13, 2)), mo = Dec(line.substr(15, 2)), dd = Dec(line.substr(17, 2));
  const auto hh = Dec(line.substr(19, 2)), mi = Dec(line.substr(21, 2)), ss = Dec(line.substr(23, 2));
  if (!yy || !mo || !dd || !hh || !mi || !ss) return {{}, 6};
  if (*mo < 1 || *mo > 12 || *dd < 1 || *dd > 31 || *hh > 24 || *mi > 59 || *ss > 59) return {{}, 7};
  const auto datum = Hex(line.substr(25, 2));
  if (!datum || *datum != 1) return {{}, 8};
  const auto count = Hex(line.substr(27, 4));
  if (!count) return {{}, 9};
  if (!Hex(line.substr(31, 2))) return {{}, 10};
  const auto serial = Hex(line.substr(7, 4));
  if (!serial) return {{}, 17};
  MxpHeader& h = r.header;
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(2000 + *yy);
  c.month = static_cast<std::uint16_t>(*mo);
  c.day = static_cast<std::uint16_t>(*dd);
  // Hour 24 is midnight at the end of the day: the calendar takes hours
  // below 24 only, so the hours are added to the day's start.
  h.start = CalendarToTrackTime(c) + static_cast<TrackTime>(*hh * 3600 + *mi * 60 + *ss);
  h.serial = *serial;
  h.positions = *count;
  // Any other character counts as format 0, pressure altitude only.
  h.format = line[33] == '1' ? 1 : line[33] == '2' ? 2 : 0;
  const std::string a(1, line[3]), b(1, line[4]), cc(1, line[5]), d(1, line[6]);
  if (id == "@tn") {
    h.version = "Top Navigator V" + a + "." + b + cc + d + ", S/N " + DecimalText(h.serial);
  } else {
    h.version = "XC Trainer V" + a + "." + b + "-" + cc + d + ", S/N " + DecimalText(h.serial);
  }
  return r;
}

int MxpReadTrack(AccessJob& job) {
  MxpState s;
  s.topNav = job.protocolId == kProtocolTopNavigatorMxp;
  s.utcOffset = job.settings.UtcOffsetForTN;
  job.DeviceModel = s.topNav ? "TopNav" : "XcTrainer";
  StartTrackJob(job);
  Finish(job, 0);
  if (OpenSerialPort(job, kXctTrackBaud, s.topNav ? 0 : 1) != 0) return -1;
  ReportStatus(job, "Waiting for data");
  std::string raw;
  if (!StartBuffers(job, raw, 1000)) return -1;

  DownloadProgress progress(job);
  std::string line;
  std::size_t lineBytes = 0;
  bool textEnded = false;
  int code = 0;
  bool memoryFailed = false;
  // Returns 0 or an error code. The first line has to be the header, and an empty line is not
  // skipped: its length fails the check and gives code 2.
  const auto handleLine = [&]() -> int {
    if (!s.headerSeen) {
      const MxpHeaderRead h = ParseMxpHeader(line, s.topNav ? "@tn" : "@xc");
      if (h.code != 0) return h.code;
      s.header = h.header;
      s.headerSeen = true;
      job.DeviceDescription = s.header.version;
      job.DeviceIdentity = job.DeviceModel + ": " + DecimalText(s.header.serial);
      ReportProduct(job, s.header.version);
      Finish(job, s.header.format);
      progress.Begin(0, s.header.positions);
      // Without this an empty log would wait for positions until the silence passed.
      if (s.header.positions == 0) s.complete = true;
      return 0;
    }
    TrackPoint p;
    if (const int c = ParseMxpPosition(line, s, p); c != 0) return c;
    if (job.points.empty()) p.flags = kTrackPointStart;
    try {
      job.points.push_back(p);
    } catch (const std::bad_alloc&) {
      return 16;
    }
    const std::int64_t count = progress.AddPoint(p);
    if (count % 100 == 0) {
      progress.ReportPositionOfTotal("Track position % of % (%m %s)");
      progress.NotifyProgress();
    }
    if (static_cast<std::uint64_t>(count) >= s.header.positions) s.complete = true;
    return 0;
  };

  Receiver rx(job, ReceiveOptions{true, kXctChunk});
  const PushEnd end = ReceivePush(
      job, rx, kMxpSilence,
      [&](std::uint8_t byte) {
        if (!KeepLogByte(job, raw, byte)) {
          memoryFailed = true;
          return false;
        }
        if (byte == '\n') {
          code = handleLine();
          line.clear();
          lineBytes = 0;
          textEnded = false;
          return code == 0 && !s.complete;
        }
        if (++lineBytes > kMxpLineMax) {
          code = 1;
          return false;
        }
        // The CR ends the text; bytes between it and the LF still count towards the line limit but
        // stay out of the line that is parsed.
        if (byte == '\r') textEnded = true;
        if (!textEnded) line.push_back(static_cast<char>(byte));
        return true;
      },
      kXctTrackCaption);
  switch (end) {
    case PushEnd::kNoPush:
    case PushEnd::kAborted:
      return -1;
    case PushEnd::kReadError:
      ReportError(job, "E201 COM port read error", kXctTrackCaption);
      return -1;
    case PushEnd::kDone:
      if (memoryFailed) return -1;
      if (code != 0) {
        ReportError(job, MxpErrorText(code), kDecodeCaption);
        return -1;
      }
      break;
    // Silence is no error by itself: the count below decides whether the log is whole, short or
    // empty.
    case PushEnd::kSilence:
      break;
  }
  if (!s.headerSeen) {
    ReportError(job, "No valid response from GPS", kXctTrackCaption);
    return -1;
  }
  const auto count = static_cast<long long>(job.points.size());
  if (!s.complete) {
    // The transfer stopped short of what the header announced: what came
    // is kept, but never as if it were the whole flight.
    const std::string shortText = FillPlaceholders("% of % announced positions received", count, s.header.positions);
    ReportStatus(job, shortText);
    SendNotify(job, shortText);
    if (count == 0) {
      ReportError(job, shortText, kXctTrackCaption);
      return -1;
    }
  } else {
    ReportStatus(job, FillPlaceholders("% points received", count));
  }
  if (!job.session) job.rawNative = std::move(raw);
  return 0;
}

int TncmReadTrack(AccessJob& job) {
  const bool topNav = job.protocolId == kProtocolTopNavigator;
  job.DeviceModel = topNav ? "TopNav" : "XcTrainer";
  job.DeviceDescription = job.DeviceModel;
  StartTrackJob(job);
  Finish(job, 1);
  if (topNav ? OpenSerialPort(job, kTopNavBaud, 0) != 0 : OpenSerialPort(job, kXctTrackBaud, 1) != 0) return -1;
  ReportProduct(job, topNav ? "Top Navigator" : "XC Trainer");
  ReportStatus(job, "Waiting for data");
  std::string raw;
  if (!StartBuffers(job, raw, 100)) return -1;

  DownloadProgress progress(job);
  progress.Begin(0, 0);
  TncmDecoder decoder(topNav ? job.settings.UtcOffsetForTN : 0);
  // Lends the decoder the reserved vector; the second swap below hands it back filled, before the
  // outcome is judged. Until then the received points are in decoder.points, not in the job.
  decoder.points.swap(job.points);
  decoder.onPoint = [&](const TrackPoint& p) { progress.AddPoint(p); };
  decoder.onBlock = [&] {
    ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(decoder.points.size())));
    progress.NotifyProgress();
  };
  std::string line;
  bool tooLong = false;
  bool memoryFailed = false;
  int code = 0;
  Receiver rx(job, ReceiveOptions{true, kXctChunk});
  PushEnd end;
  // KeepLogByte catches its own failure, so this guards other allocations, such as growing line.
  // The catch returns before the swap back, and the points go with the decoder.
  try {
    end = ReceivePush(
        job, rx, kTncmSilence,
        [&](std::uint8_t byte) {
          if (!KeepLogByte(job, raw, byte)) {
            memoryFailed = true;
            return false;
          }
          if (byte != '\n') {
            line.push_back(static_cast<char>(byte));
            if (line.size() >= kTncmLineMax) {
              tooLong = true;
              return false;
            }
            return true;
          }
          if (!line.empty() && line.back() == '\r') line.pop_back();
          code = decoder.Line(line);
          line.clear();
          return code == 0 && !decoder.Ended();
        },
        kXctTrackCaption);
  } catch (const std::bad_alloc&) {
    ReportSystemError(job, "E200 Track log memory allocation", ENOMEM);
    return -1;
  }
  job.points.swap(decoder.points);
  if (decoder.Header()) {
    job.DeviceIdentity = job.DeviceModel + ": " + DecimalText(decoder.Header()->serial);
    Finish(job, decoder.Header()->format);
  }
  switch (end) {
    case PushEnd::kNoPush:
    case PushEnd::kAborted:
      return -1;
    case PushEnd::kReadError:
      ReportError(job, "E201 COM port read error", kXctTrackCaption);
      return -1;
    case PushEnd::kDone:
      if (memoryFailed) return -1;
      if (tooLong) {
        ReportError(job, "E203 Too long sentence", kXctTrackCaption);
        return -1;
      }
      if (code != 0) {
        ReportError(job, FillPlaceholders("E202 Format error %", code), kXctTrackCaption);
        return -1;
      }
      break;
    // Unlike the MXP log, this one has an end record, so silence means a cut transfer and the
    // download fails even with points in hand.
    case PushEnd::kSilence:
      ReportError(job, decoder.HeaderSeen() ? "Missing end-of-file record" : "Missing start record",
                  kXctTrackCaption);
      return -1;
  }
  if (!job.session) job.rawNative = std::move(raw);
  ReportStatus(job, FillPlaceholders("% points received", static_cast<long long>(job.points.size())));
  // Damaged blocks are reported but the rest of the log stands, so the result is still 0.
  if (decoder.BlocksWithErrors() > 0) {
    ReportError(job, FillPlaceholders("Error(s) in % block(s) ignored", decoder.BlocksWithErrors()),
                kXctTrackCaption);
  }
  return 0;
}

}  // namespace kx
