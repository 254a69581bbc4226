/*
 * Reads recorded flights from IGC text and holds the simulated memory that flights and waypoints
 * are written into. ReadDigiflyIgc yields dated fixes; AddFlight encodes them as fixed-size
 * records, and returns the entry that locates the flight. Waypoints go through their own encoder
 * and come back through DecodeWaypointRecord. The encoders fix the byte layout, so a changed field
 * width must be matched by the record-size constants and, for waypoints, by the decoder's offsets.
 */
#include "sim/digifly_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sim_error.h"

namespace kx::sim {

namespace {

constexpr double kPiValue = 3.14159265358979323846;

void PutLe32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// High byte first, with negative values in two's complement: -5 becomes 0xFF 0xFB.
void PutBe16(std::string& s, int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  s.push_back(static_cast<char>(u >> 8));
  s.push_back(static_cast<char>(u & 0xFF));
}
// Narrows to a 32-bit float and copies its bit pattern; memcpy does so without breaking the
// aliasing rules.
void PutFloat(std::string& s, double v) {
  const float f = static_cast<float>(v);
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutLe32(s, bits);
}
// The caller must make sure that four bytes follow `at`, since the index is not checked.
double GetFloat(std::string_view s, std::size_t at) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + i])) << (8 * i);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
std::string Padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}
std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// False when the field runs past the end or holds a non-digit; v may then hold a partial value, so
// use it on success only.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int& v) {
  if (at + n > s.size()) return false;
  v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to a civil date.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Counts years from March, which puts the leap day last. For 2024-03-01 the era is 5, the year
  // in it 24 and the day of the year 0, so 730485 + 8766 - 719468 gives day 19783.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool WaypointPage(int page) { return page >= kDigiflyCompArea && page < kDigiflyUserArea + 2; }

}  // namespace

std::vector<DigiflyFix> ReadDigiflyIgc(std::string_view text, const std::string& what) {
  std::vector<DigiflyFix> fixes;
  std::int64_t dateBase = -1;
  std::int64_t dayShift = 0;
  int previous = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first readable date counts. The short form has its digits at column 5, as in
    // HFDTE150724, the long form after the colon, as in HFDTEDATE:150724; an unreadable one leaves
    // the search open for a later line.
    if (line.substr(0, 5) == "HFDTE" && dateBase < 0) {
      const std::size_t colon = line.find(':');
      const std::size_t at = colon == std::string_view::npos ? 5 : colon + 1;
      int d, m, y;
      if (Digits(line, at, 2, d) && Digits(line, at + 2, 2, m) && Digits(line, at + 4, 2, y)) {
        dateBase = DaysFromCivil(2000 + y, m, d) * 86400;
      }
      continue;
    }
    // Both altitudes end at column 35, so a shorter line cannot hold a full fix.
    if (line.size() < 35 || line[0] != 'B') continue;
    int hh, mi, ss, latD, latM, latF, lonD, lonM, lonF;
    if (!Digits(line, 1, 2, hh) || !Digits(line, 3, 2, mi) || !Digits(line, 5, 2, ss) || !Digits(line, 7, 2, latD) ||
        !Digits(line, 9, 2, latM) || !Digits(line, 11, 3, latF) || !Digits(line, 15, 3, lonD) ||
        !Digits(line, 18, 2, lonM) || !Digits(line, 20, 3, lonF)) {
      continue;
    }
    if (dateBase < 0) throw SimError(what + ": a fix before the date record");
    DigiflyFix f;
    const int t = hh * 3600 + mi * 60 + ss;
    // 23:59:50 followed by 00:00:05 adds a day, as 86390 is at least 5 + 3600. A step back of ten
    // minutes stays on the same day, which leaves the fixes out of order.
    if (previous >= 0 && previous >= t + 3600) dayShift += 86400;
    previous = t;
    f.time = dateBase + dayShift + t;
    // The minutes come as two digits and three decimals: 47, 30 and 500 mean 47 degrees 30.500
    // minutes, or 47.50833.
    f.latitude = latD + latM / 60.0 + latF / 60000.0;
    if (line[14] == 'S') f.latitude = -f.latitude;
    f.longitude = lonD + lonM / 60.0 + lonF / 60000.0;
    if (line[23] == 'W') f.longitude = -f.longitude;
    try {
      // std::stoi accepts a minus sign, so -0012 is read as -12; a field with no number throws,
      // and the fix is skipped.
      f.pressure = std::stoi(std::string(line.substr(25, 5)));
      f.gnss = std::stoi(std::string(line.substr(30, 5)));
    } catch (const std::exception&) {
      continue;
    }
    fixes.push_back(f);
  }
  if (dateBase < 0) throw SimError(what + ": no HFDTE date record");
  if (fixes.empty()) throw SimError(what + ": no fix");
  return fixes;
}

// The times go low byte first but the offsets high byte first: offset 1000 is written 0x03 0xE8.
std::string EncodeFlightEntry(const DigiflyFlightEntry& e) {
  std::string s;
  PutLe32(s, e.start);
  s.push_back(static_cast<char>(e.first.page));
  s.push_back(static_cast<char>(e.first.offset >> 8));
  s.push_back(static_cast<char>(e.first.offset & 0xFF));
  PutLe32(s, e.end);
  s.push_back(static_cast<char>(e.last.page));
  s.push_back(static_cast<char>(e.last.offset >> 8));
  s.push_back(static_cast<char>(e.last.offset & 0xFF));
  return s;
}

// Adds up to 23 bytes: flag 1, time 4, two angles in radians 4 each, pressure altitude 2, zeros 6,
// GNSS altitude 2.
std::string EncodeTrackRecord(const DigiflyFix& fix, bool segmentStart) {
  std::string s;
  s.push_back(segmentStart ? '\x01' : '\x00');
  PutLe32(s, static_cast<std::uint32_t>(fix.time - kDigiflyEpoch));
  PutFloat(s, fix.latitude * kPiValue / 180.0);
  PutFloat(s, fix.longitude * kPiValue / 180.0);
  PutBe16(s, fix.pressure);
  s.append(6, '\0');
  PutBe16(s, fix.gnss);
  return s;
}

std::string EncodeWaypointRecord(const SimWaypoint& w, bool airfield) {
  std::string s = Padded(w.id, 6);
  PutFloat(s, w.latitude * kPiValue / 180.0);
  PutFloat(s, w.longitude * kPiValue / 180.0);
  // Low byte first, unlike the altitudes of a track record; DecodeWaypointRecord reads it the same
  // way.
  const auto alt = static_cast<std::uint16_t>(static_cast<std::int16_t>(w.altitude));
  s.push_back(static_cast<char>(alt & 0xFF));
  s.push_back(static_cast<char>(alt >> 8));
  s.push_back(airfield ? '\x01' : '\x03');
  s += Padded(w.name, 16);
  s.append(11, '\0');
  return s;
}

// On false, w may already have lost its identifier. The byte at offset 16, which tells an airfield
// from other waypoints, is not read back.
bool DecodeWaypointRecord(std::string_view r, SimWaypoint& w) {
  if (r.size() < kDigiflyWaypointRecord || static_cast<std::uint8_t>(r[0]) == 0xFF) return false;
  w.id = Trimmed(r.substr(0, 6));
  if (w.id.empty()) return false;
  w.latitude = GetFloat(r, 6) * 180.0 / kPiValue;
  w.longitude = GetFloat(r, 10) * 180.0 / kPiValue;
  w.altitude = static_cast<std::int16_t>(static_cast<std::uint8_t>(r[14]) | static_cast<std::uint8_t>(r[15]) << 8);
  w.name = Trimmed(r.substr(17, 16));
  return true;
}

// Filled with 0xFF, so waypoint records not yet written decode as empty.
DigiflyMemory::DigiflyMemory() : bytes_(static_cast<std::size_t>(kDigiflyPages) * kDigiflyPage, 0xFF) {}

DigiflyFlightEntry DigiflyMemory::AddFlight(const std::vector<DigiflyFix>& fixes, DigiflyAddress& at,
                                            const std::string& what) {
  DigiflyFlightEntry e;
  bool first = true;
  for (const DigiflyFix& f : fixes) {
    // A page takes 178 records, 4094 bytes; at offset 4094 the next one moves to the following
    // page, and after page 255 to page 0.
    if (at.offset + kDigiflyRecord > kDigiflyPage) at = {(at.page + 1) % kDigiflyPages, 0};
    // Checked before each write, so the waypoint pages stay untouched, but records already laid
    // for this flight remain when it throws.
    if (WaypointPage(at.page)) throw SimError(what + ": the flights would reach the waypoint pages 228 to 231");
    if (first) e.first = at;
    Write(at.page, at.offset, EncodeTrackRecord(f, first));
    // Points at the last byte itself: a single record at 0:0 ends at 0:22.
    e.last = {at.page, at.offset + kDigiflyRecord - 1};
    at.offset += kDigiflyRecord;
    first = false;
  }
  // Needs at least one fix, as front() and back() are undefined on an empty vector.
  e.start = static_cast<std::uint32_t>(fixes.front().time - kDigiflyEpoch);
  e.end = static_cast<std::uint32_t>(fixes.back().time - kDigiflyEpoch);
  return e;
}

// n is the record number, not the waypoint's index: with 0 and 2 skipped, three waypoints land in
// records 1, 3 and 4. Skipped records thus count towards the limit, and they are passed over, not
// cleared.
void DigiflyMemory::SetWaypoints(int basePage, const std::vector<SimWaypoint>& waypoints, const std::vector<int>& skip) {
  int n = 0;
  for (const SimWaypoint& w : waypoints) {
    while (std::find(skip.begin(), skip.end(), n) != skip.end()) ++n;
    if (n >= 2 * kDigiflyWaypointsPerPage) throw SimError("at most 186 waypoints in an area");
    // Record 100 lies on the area's second page, at offset 7 x 44 = 308.
    Write(basePage + n / kDigiflyWaypointsPerPage, n % kDigiflyWaypointsPerPage * kDigiflyWaypointRecord,
          EncodeWaypointRecord(w, false));
    ++n;
  }
}

// Visits all 186 records, so gaps do not end the list; the result no longer shows which record a
// waypoint came from.
std::vector<SimWaypoint> DigiflyMemory::Waypoints(int basePage) const {
  std::vector<SimWaypoint> out;
  for (int n = 0; n < 2 * kDigiflyWaypointsPerPage; ++n) {
    SimWaypoint w;
    const std::string r = Read(basePage + n / kDigiflyWaypointsPerPage, n % kDigiflyWaypointsPerPage * kDigiflyWaypointRecord,
                               kDigiflyWaypointRecord);
    if (DecodeWaypointRecord(r, w)) out.push_back(w);
  }
  return out;
}

// Pages lie back to back, so a read may run on into the next page. The caller must keep the whole
// range inside the memory; the same holds for Write.
std::string DigiflyMemory::Read(int page, int offset, int count) const {
  const std::size_t at = static_cast<std::size_t>(page) * kDigiflyPage + static_cast<std::size_t>(offset);
  return std::string(reinterpret_cast<const char*>(bytes_.data()) + at, static_cast<std::size_t>(count));
}

void DigiflyMemory::Write(int page, int offset, std::string_view bytes) {
  const std::size_t at = static_cast<std::size_t>(page) * kDigiflyPage + static_cast<std::size_t>(offset);
  std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
}

}  // namespace kx::sim
