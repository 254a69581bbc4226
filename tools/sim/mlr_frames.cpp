/*
 * Builds the byte strings the receivers put on the line and cuts the program's input into lines.
 * Degrees become semicircles, multi-byte numbers go out most significant byte first, and a
 * waypoint record borrows its last 16 bytes from the track record. The builders keep no state;
 * only the line collector holds a partial line between calls, so it needs the bytes in the order
 * they arrived.
 */
#include "sim/mlr_frames.h"

#include <cmath>
#include <cstdio>

#include "sim/digifly_memory.h"

namespace kx::sim {

namespace {

// 180 degrees map to 2^31, so 45 gives 536870912 and the result fits for -180 up to just under
// 180.
std::int32_t Semicircles(double degrees) {
  return static_cast<std::int32_t>(std::llround(degrees * 2147483648.0 / 180.0));
}

// Writes only the low bytes asked for: -10 in three bytes goes out as FF FF F6, still readable as
// two's complement.
void Be(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<PmlrFix> PmlrFixes(const Recording& recording) {
  std::vector<PmlrFix> out;
  for (const DigiflyFix& f : ReadDigiflyIgc(recording.igcText, recording.name)) {
    PmlrFix p;
    p.time = static_cast<std::uint32_t>(f.time - kPmlrEpoch);
    p.latitude = Semicircles(f.latitude);
    p.longitude = Semicircles(f.longitude);
    p.altitude = f.gnss * 10;
    out.push_back(p);
  }
  return out;
}

std::string PmlrFrameBytes(int sequence, char letter, std::uint8_t type, std::string_view body, bool badCheck) {
  std::string out;
  out.push_back(static_cast<char>(0x8B));
  out.push_back(static_cast<char>(sequence & 0xFF));
  out.push_back(letter);
  out.push_back(static_cast<char>(type));
  out.append(body);
  // Summed before the check and CR LF are appended, so it covers 0x8B through the last body byte.
  unsigned sum = 0;
  for (char c : out) sum += static_cast<unsigned char>(c);
  if (badCheck) ++sum;
  Be(out, sum & 0xFFFF, 2);
  out += "\r\n";
  return out;
}

std::string PmlrDataBody(int count, std::string_view records) {
  std::string out(1, '\0');
  out.push_back(static_cast<char>(count & 0xFF));
  out.append(records);
  return out;
}

std::string PmlrTrackRecordBytes(int number, const PmlrFix& fix, std::uint8_t flag) {
  std::string out;
  Be(out, static_cast<std::uint32_t>(number), 2);
  Be(out, fix.time, 4);
  Be(out, static_cast<std::uint32_t>(fix.latitude), 4);
  Be(out, static_cast<std::uint32_t>(fix.longitude), 4);
  Be(out, static_cast<std::uint32_t>(fix.altitude), 3);
  out.push_back(static_cast<char>(flag));
  return out;
}

std::string PmlrWaypointRecordBytes(const SimWaypoint& w) {
  std::string out = w.id.substr(0, 6);
  out.resize(6, ' ');
  PmlrFix f;
  f.latitude = Semicircles(w.latitude);
  f.longitude = Semicircles(w.longitude);
  f.altitude = w.altitude * 10;
  // Dropping the two number bytes leaves 16, which makes the 22-byte record WaypointDump counts
  // on.
  out += PmlrTrackRecordBytes(0, f, 0).substr(2);
  return out;
}

std::string NmeaLine(std::string_view body, bool badChecksum) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  if (badChecksum) x ^= 1;
  char cs[8];
  std::snprintf(cs, sizeof cs, "*%02X\r\n", x & 0xFF);
  return "$" + std::string(body) + cs;
}

// "$PMLR,06,00," sums to 681, or 02A9, the last field of the stop command.
unsigned PmlrCommandCheck(std::string_view upToLastComma) {
  unsigned sum = 0;
  for (char c : upToLastComma) sum += static_cast<unsigned char>(c);
  return sum & 0xFFFF;
}

std::vector<std::string> PmlrLineCollector::Push(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char b : bytes) {
    // A new "$" discards an unfinished line.
    if (b == '$') {
      inLine_ = true;
      line_ = "$";
      continue;
    }
    if (!inLine_) continue;
    if (b == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      lines.push_back(line_);
      inLine_ = false;
      continue;
    }
    // Bytes past 700 are dropped, but the shortened line is still delivered at LF.
    if (line_.size() < 700) line_.push_back(b);
  }
  return lines;
}

}  // namespace kx::sim
