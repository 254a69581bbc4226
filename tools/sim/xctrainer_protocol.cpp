/*
 * Writes flights and waypoints out as the byte streams of the instrument, and checks and stores
 * the waypoints uploaded to it. When the line has been open long enough, OnLineOpen starts one
 * transfer per session: a log goes out whole, waypoints item by item, released by "@@OK" unless
 * waiting is switched off. OnReceive feeds TakeUploadByte, which recognises those replies and
 * uploaded records. The builders ask the Link about each checksum they make, while the public text
 * getters pass no Link and so leave the fault count alone. mutex_ guards the reply count and the
 * uploaded list, which other threads may read.
 */
#include "sim/xctrainer_protocol.h"

#include <cmath>
#include <cstdio>

#include "sim/flytec_files.h"

namespace kx::sim {

namespace {

// Counts from March, so that the leap day falls at the end of the counted year and month lengths
// follow one formula. 2007-08-10 gives era 5, year 7 of it and day 162 of that year, which comes
// to 2778 days.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 730425;  // days since 2000-01-01
}

// The inverse of DaysFromCivil: 2778 becomes 2007-08-10 again.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 730425;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + static_cast<unsigned>(era) * 400) + (m <= 2);
}

// A non-digit or the end of the text gives -1, so callers may ask for columns a short line does
// not have.
int Digits(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The width given to snprintf is a minimum, so longer numbers are cut to their low digits
// afterwards: 0x1A at width 4 is "001A", 0x12345 is "2345".
std::string Hex(std::uint32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, v);
  return std::string(buf).substr(std::string(buf).size() - static_cast<std::size_t>(width));
}

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string XorHex(std::string_view text, Link* link) {
  unsigned x = 0;
  for (char c : text) x ^= static_cast<unsigned char>(c);
  // Asked once for each frame, in the order the frames are built, since the answer also advances
  // the count. Flipping some bits of x makes the sum certain to differ.
  if (link && link->NextFrameChecksumBad()) x ^= 0x5A;
  return Hex(x & 0xFFu, 2);
}

// Rounds to the nearest unit and keeps 24 bits of two's complement: -1 degree at 6000 units is
// -6000, or FFE890. Even 180 degrees at 24000 units stays within the signed 24-bit range.
std::uint32_t Units24(double degrees, double perDegree) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(degrees * perDegree))) & 0xFFFFFFu;
}

// Negative altitudes become 16-bit two's complement: -5 is FFFB.
std::uint32_t Word(int v) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) & 0xFFFFu; }

// The fix at or before t (the first before it starts).
const XctFix& FixAt(const std::vector<XctFix>& fixes, std::int64_t t, std::size_t& cursor) {
  while (cursor + 1 < fixes.size() && fixes[cursor + 1].time <= t) ++cursor;
  // The cursor only moves forward, so calls must come with rising t. The list must not be empty.
  return fixes[cursor];
}

// 120 fixes one second apart from 10:00:00, which fill exactly four TNCM blocks of 30 lines.
std::vector<XctFix> DemoFlight() {
  std::vector<XctFix> fixes;
  const std::int64_t start = DaysFromCivil(2007, 8, 10) * 86400 + 10 * 3600;
  for (int i = 0; i < 120; ++i) {
    fixes.push_back({start + i, 46.5577 + i * 0.0001, 7.9025 + i * 0.0002, 1580 - i, 1590 - i});
  }
  return fixes;
}

}  // namespace

std::vector<XctFix> ReadIgcFixes(std::string_view text, const std::string& what) {
  std::vector<XctFix> fixes;
  std::int64_t day = -1;
  std::int64_t lastTime = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) == "HFDTE") {
      std::size_t at = 5;
      // Accepts both "HFDTE100807" and "HFDTEDATE:100807".
      if (line.substr(5, 5) == "DATE:") at = 10;
      const int dd = Digits(line, at, 2), mm = Digits(line, at + 2, 2), yy = Digits(line, at + 4, 2);
      if (dd > 0 && mm > 0) day = DaysFromCivil(2000 + yy, mm, dd);
      continue;
    }
    // The GNSS altitude ends at column 34, counted from 0, hence 35 characters. B records before
    // the first date are skipped, as they cannot be placed in time.
    if (line.size() < 35 || line[0] != 'B' || day < 0) continue;
    const int hh = Digits(line, 1, 2), mi = Digits(line, 3, 2), ss = Digits(line, 5, 2);
    const int latD = Digits(line, 7, 2), latM = Digits(line, 9, 5);
    const int lonD = Digits(line, 15, 3), lonM = Digits(line, 18, 5);
    const int p = Digits(line, 26, 4), g = Digits(line, 31, 4);
    if (hh < 0 || mi < 0 || ss < 0 || latD < 0 || latM < 0 || lonD < 0 || lonM < 0) continue;
    // The date stays that of the header after midnight, so a time that runs backwards is moved on
    // by whole days: 23:59:59 followed by 00:00:01 ends up two seconds later.
    std::int64_t t = day * 86400 + hh * 3600 + mi * 60 + ss;
    while (t < lastTime) t += 86400;  // past midnight
    lastTime = t;
    XctFix f;
    f.time = t;
    // The five minute digits are thousandths of a minute, 60000 to the degree: 4633463N is 46 +
    // 33463 / 60000 = 46.557717.
    f.latitude = (latD + latM / 60000.0) * (line[14] == 'S' ? -1 : 1);
    f.longitude = (lonD + lonM / 60000.0) * (line[23] == 'W' ? -1 : 1);
    // The altitude has five columns, the first of which may be a minus sign: "-0012" is -12 and
    // "01580" is 1580. Unreadable digits give 0 and the fix is kept.
    f.pressure = p < 0 ? 0 : (line[25] == '-' ? -p : Digits(line, 25, 5));
    f.gnss = g < 0 ? 0 : (line[30] == '-' ? -g : Digits(line, 30, 5));
    fixes.push_back(f);
  }
  if (fixes.empty()) throw SimError(what + ": no B records with a date");
  return fixes;
}

// The builders take the first and last fix without a check, so an empty flight is replaced here. A
// negative format means none was chosen.
XctProtocol::XctProtocol(XctInstrument instrument) : instrument_(std::move(instrument)) {
  if (instrument_.fixes.empty()) instrument_.fixes = DemoFlight();
  if (instrument_.format < 0) instrument_.format = instrument_.mxp ? 2 : 1;
}

namespace {

// The header is the first checksummed frame and each fix line the next one, so --bad-checksum 2
// spoils the first fix.
std::string BuildMxp(const XctInstrument& in, Link* link) {
  const std::int32_t offset = in.topNav ? in.utcOffset : 0;
  const std::int64_t start = in.fixes.front().time + offset;
  std::int64_t dayNumber = start / 86400;
  int secondOfDay = static_cast<int>(start % 86400);
  int hour = secondOfDay / 3600;
  // 00:15:00 is written as 24:15:00 of the day before. The fix lines are unaffected, as their
  // times count from `start`.
  if (in.hour24 && hour == 0) {
    dayNumber -= 1;
    hour = 24;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(dayNumber, y, m, d);
  const std::size_t total = in.fixes.size();
  std::string header = std::string(in.topNav ? "@tn" : "@xc") + (in.firmware + "0000").substr(0, 4) +
                       Hex(in.serial, 4) + "00" + Two(y % 100) + Two(m) + Two(d) + Two(hour) +
                       Two(secondOfDay / 60 % 60) + Two(secondOfDay % 60) + "01" +
                       Hex(static_cast<std::uint32_t>(total), 4) + "01" +
                       std::string(1, static_cast<char>('0' + in.format)) + "00";
  header += XorHex(header, link);
  std::string text = header + "\r\n";
  // The header has already announced `total`, so a cut here leaves the log shorter than promised.
  // 0, or a count not below the total, sends everything.
  const std::size_t send = in.stopAfter > 0 && in.stopAfter < total ? in.stopAfter : total;
  for (std::size_t i = 0; i < send; ++i) {
    const XctFix& f = in.fixes[i];
    // Lines are numbered from 1, and the time is in seconds since the first fix, modulo 65536 to
    // fit four digits.
    std::string line = Hex(static_cast<std::uint32_t>(i + 1), 4) +
                       Hex(static_cast<std::uint32_t>(f.time + offset - start) & 0xFFFFu, 4) + "01" +
                       Hex(Units24(f.latitude, 24000), 6) + Hex(Units24(f.longitude, 24000), 6);
    // Format 1 carries the GNSS altitude alone, format 0 the pressure altitude alone, and format 2
    // both, pressure first.
    line += Hex(Word(in.format == 1 ? f.gnss : f.pressure), 4);
    if (in.format == 2) line += Hex(Word(f.gnss), 4);
    line += XorHex(line, link);
    text += line + "\r\n";
  }
  return text;
}

// Samples the flight once a second and puts a time line before each block of 30 positions. The
// lines have no checksum, so no Link is needed.
std::string BuildTncm(const XctInstrument& in) {
  const std::int32_t offset = in.topNav ? in.utcOffset : 0;
  const std::int64_t first = in.fixes.front().time;
  const std::int64_t last = in.fixes.back().time;
  int y = 0, m = 0, d = 0;
  CivilFromDays((first + offset) / 86400, y, m, d);
  std::string header = "@TN" + std::string(1, static_cast<char>('0' + in.format)) + Hex(in.serial, 4) + "000000" +
                       Two(y % 100) + Two(m) + Two(d) + "00000000" + std::string(13, '0') + std::string(28, 'A') +
                       "00" + std::string(6, 'F') + "0";
  std::string text = "; a line before the log\r\n" + header + "\r\n";
  // Coordinates take 12 characters and each altitude 4; 14 zeros fill up the rest in every format,
  // 20 + 14 or 16 + 14.
  const std::size_t length = in.format == 2 ? 34 : 30;
  std::size_t cursor = 0;
  std::size_t positionLine = 0;
  std::size_t block = 0;
  for (std::int64_t t = first; t <= last; t += 30) {
    ++block;
    std::int64_t shown = t + offset;
    // Only the displayed time moves, not the positions. With shortGap 2 the third block, due at 60
    // s, shows 50 s, and the fourth shows 90 s again.
    if (in.shortGap > 0 && block == in.shortGap + 1) shown = t - 30 + 20 + offset;
    const int s = static_cast<int>(shown % 86400);
    text += Two(s / 3600) + Two(s / 60 % 60) + Two(s % 60) + "0000" + "0" + "AC" + "0" + "\r\n";
    for (std::int64_t k = 0; k < 30 && t + k <= last; ++k) {
      // Where the flight has a gap the last fix is repeated: fixes at 0 and 5 s give five equal
      // lines and then the new one.
      const XctFix& f = FixAt(in.fixes, t + k, cursor);
      ++positionLine;
      std::string line;
      if (positionLine == in.garble) {
        // As long as a good line but without a hex digit in it. The count runs on across blocks,
        // so 31 is the first line of the second block.
        line = std::string(length, 'G');
      } else {
        line = Hex(Units24(f.latitude, 6000), 6) + Hex(Units24(f.longitude, 6000), 6);
        line += Hex(Word(in.format == 1 ? f.gnss : f.pressure), 4);
        if (in.format == 2) line += Hex(Word(f.gnss), 4);
        line += std::string(length - line.size(), '0');
      }
      text += line + "\r\n";
    }
  }
  if (!in.noEof) text += "@EOF\r\n";
  return text;
}

// Makes 31 bytes at fixed places: mark 0-3, 0x01 at 4, altitude 5-6, name 7-17, constants 18-21,
// latitude 22-24, longitude 25-27, checksum 28, CR LF 29-30. TakeUploadByte reads uploads by the
// same places, so a change here has to be matched there.
std::string Record(const SimWaypoint& w, Link* link) {
  std::string r = "@@WP";
  r.push_back(static_cast<char>(0x01));
  // The altitude goes high byte first, 1580 as 06 2C, and below sea level it becomes 0. The
  // coordinates further down go low byte first.
  const int alt = w.altitude < 0 ? 0 : w.altitude;
  r.push_back(static_cast<char>((alt >> 8) & 0xFF));
  r.push_back(static_cast<char>(alt & 0xFF));
  std::string name = w.id.substr(0, 11);
  // A shorter or longer name would shift the fields behind it.
  name.resize(11, ' ');
  r += name;
  r += "NO";
  r.push_back(static_cast<char>(0x06));
  r.push_back('\0');
  const std::uint32_t lat = Units24(w.latitude, 6000), lon = Units24(w.longitude, 6000);
  for (int i = 0; i < 3; ++i) r.push_back(static_cast<char>((lat >> (8 * i)) & 0xFF));
  for (int i = 0; i < 3; ++i) r.push_back(static_cast<char>((lon >> (8 * i)) & 0xFF));
  unsigned x = 0;
  for (std::size_t i = 2; i < 28; ++i) x ^= static_cast<unsigned char>(r[i]);
  if (link && link->NextFrameChecksumBad()) x ^= 0x5A;
  r.push_back(static_cast<char>(x));
  r += "\r\n";
  return r;
}

std::string DegreesMinutesSeconds(double degrees, int width) {
  // Rounding to whole seconds before splitting lets a carry reach the minutes and degrees, so 60
  // is not shown as seconds. 46.557722 is 167608 seconds, or "46 33 28". The sign is dropped; the
  // caller writes N, S, E or W.
  const long total = std::lround(std::fabs(degrees) * 3600);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld %02ld %02ld", width, total / 3600, total / 60 % 60, total % 60);
  return buf;
}

// The demo summit becomes "TOP___ 1 TPT N 46 34 38 E 007 56 41 2340 m".
std::string TopNavLine(const SimWaypoint& w) {
  std::string id = w.id.substr(0, 6);
  id.resize(6, '_');
  return id + " 1 TPT " + (w.latitude < 0 ? "S " : "N ") + DegreesMinutesSeconds(w.latitude, 2) +
         (w.longitude < 0 ? " W " : " E ") + DegreesMinutesSeconds(w.longitude, 3) + " " +
         std::to_string(w.altitude) + " m\r\n";
}

// Each item is what one "@@OK" releases, the opening comment and "@EOF" included. Checksums are
// made here for the whole list, so their faults are settled before the first item leaves.
std::vector<std::string> BuildWaypointItems(const XctInstrument& in, Link* link) {
  std::vector<std::string> items;
  if (in.topNav) {
    items.push_back("; Top Navigator waypoints\r\n");
    for (const SimWaypoint& w : in.waypoints) items.push_back(TopNavLine(w));
    if (!in.noEof) items.push_back("@EOF\r\n");
  } else {
    for (const SimWaypoint& w : in.waypoints) items.push_back(Record(w, link));
  }
  return items;
}

}  // namespace

std::string XctProtocol::MxpText() const { return BuildMxp(instrument_, nullptr); }
std::string XctProtocol::TncmText() const { return BuildTncm(instrument_); }
std::vector<std::string> XctProtocol::WaypointItems() const { return BuildWaypointItems(instrument_, nullptr); }

std::size_t XctProtocol::OkCount() const {
  std::lock_guard lock(mutex_);
  return oks_;
}

std::vector<SimWaypoint> XctProtocol::UploadedWaypoints() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}

// Half-received bytes and unsent items are dropped, and the pilot will press the key again. The
// reply count and the uploaded waypoints carry over to the next session.
void XctProtocol::OnNewSession() {
  pushed_ = false;
  items_.clear();
  nextItem_ = 0;
  okBuffer_.clear();
  record_.clear();
}

double XctProtocol::OnLineOpen(Link& link, double secondsOpen) {
  if (pushed_ || instrument_.push == XctInstrument::Push::kNothing) return -1;
  // Too early: returning the due time asks the wire to call again then.
  if (secondsOpen < instrument_.pushAfter) return instrument_.pushAfter;
  pushed_ = true;
  link.Note("the pilot starts the transfer");
  if (instrument_.push == XctInstrument::Push::kTrack) {
    if (instrument_.mxp) {
      link.Send(BuildMxp(instrument_, &link), Traffic::kTrack);
    } else {
      // Noise falls on the line before the header, which the log skips.
      link.SendNoiseOnce("\r\n@");
      // The noise has no line end, so it runs into the comment line at the start of the log and
      // the header still begins a line of its own.
      link.Send(BuildTncm(instrument_), Traffic::kTrack);
    }
    return -1;
  }
  items_ = BuildWaypointItems(instrument_, &link);
  nextItem_ = 0;
  if (instrument_.waitForOk) {
    // The first item goes out unasked; the rest follow from TakeUploadByte.
    SendNextItem(link);
  } else {
    while (nextItem_ < items_.size()) SendNextItem(link);
  }
  return -1;
}

void XctProtocol::SendNextItem(Link& link) {
  // A reply after the last item, or after a track, sends nothing.
  if (nextItem_ >= items_.size()) return;
  link.Send(items_[nextItem_++]);
}

// record_ holds the start of either "@@OK" or "@@WP". The first two bytes fit both and the third
// decides. Once the mark is complete, length alone ends a waypoint record, so its binary bytes may
// have any value.
void XctProtocol::TakeUploadByte(Link& link, std::uint8_t byte) {
  record_.push_back(static_cast<char>(byte));
  static const std::string kOk = "@@OK", kWp = "@@WP";
  const std::size_t n = std::min<std::size_t>(record_.size(), 4);
  const bool okPrefix = record_.compare(0, n, kOk, 0, n) == 0;
  const bool wpPrefix = record_.compare(0, n, kWp, 0, n) == 0;
  if (!okPrefix && !wpPrefix) {
    link.Error("unexpected byte " + Hex(byte, 2) + " outside a record");
    // The bytes gathered so far go too, including this one, and the search for a mark starts
    // afresh.
    record_.clear();
    return;
  }
  if (record_ == kOk) {
    record_.clear();
    link.Request("@@OK");
    {
      std::lock_guard lock(mutex_);
      ++oks_;
    }
    if (pushed_ && instrument_.waitForOk) SendNextItem(link);
    return;
  }
  if (!wpPrefix || record_.size() < 31) return;
  const std::string r = record_;
  // Emptied before the checks, so the next byte starts a new record whatever they find. A record
  // with errors is reported and still stored.
  record_.clear();
  link.Request("waypoint record");
  unsigned x = 0;
  for (std::size_t i = 2; i < 28; ++i) x ^= static_cast<unsigned char>(r[i]);
  if (x != static_cast<unsigned char>(r[28])) link.Error("waypoint record with a wrong checksum");
  // Uploads carry 0x81 where the records sent by Record have 0x01.
  if (static_cast<unsigned char>(r[4]) != 0x81) link.Error("waypoint record without 0x81");
  // The length is given because the last byte is a zero, at which a plain literal would end.
  if (r.substr(18, 4) != std::string("NO\x06\0", 4)) link.Error("waypoint record without N O 06 00");
  if (r.substr(29, 2) != "\r\n") link.Error("waypoint record not ended by CR LF");
  auto s24 = [&](std::size_t at) {
    std::uint32_t v = static_cast<unsigned char>(r[at]) | (static_cast<unsigned char>(r[at + 1]) << 8) |
                      (static_cast<std::uint32_t>(static_cast<unsigned char>(r[at + 2])) << 16);
    // Bit 23 is the sign: FFE890 is 16771216, less 16777216 makes -6000, or -1 degree.
    return v & 0x800000u ? static_cast<int>(v) - 0x1000000 : static_cast<int>(v);
  };
  SimWaypoint w;
  std::string name = r.substr(7, 11);
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ' ')) {
      link.Error("waypoint name with a character the instrument cannot show");
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  w.id = name.substr(0, 6);
  w.name = name;
  w.altitude = (static_cast<unsigned char>(r[5]) << 8) | static_cast<unsigned char>(r[6]);
  w.latitude = s24(22) / 6000.0;
  w.longitude = s24(25) / 6000.0;
  std::vector<SimWaypoint> all;
  {
    std::lock_guard lock(mutex_);
    uploaded_.push_back(w);
    // Copied under the lock so that the file is written without holding up readers. The file is
    // rewritten with the whole list after each record.
    all = uploaded_;
  }
  if (!instrument_.receivedFile.empty()) {
    try {
      ReplaceFile(instrument_.receivedFile, GpxWaypointsText(all));
    } catch (const SimError& e) {
      // A file that cannot be written is no mistake of the program on the line, so it is noted and
      // the session goes on.
      link.Note(e.what());
    }
  }
}

// Going byte by byte lets a record be split over several calls or share one with the next.
void XctProtocol::OnReceive(Link& link, std::string_view bytes, bool /*afterXon*/) {
  for (char c : bytes) TakeUploadByte(link, static_cast<std::uint8_t>(c));
}

}  // namespace kx::sim
