/*
 * Converts between the waypoint list and binary 'W' records. The writer builds each record body
 * field by field in one reused buffer; the reader walks the same layout with a position that
 * TakeText and Skip move forward, checking bounds at each step. Only once a record has proved long
 * enough to its end are the fixed fields picked out by offset. One broken record fails the whole
 * file.
 */
#include "waypoints/mapsource_waypoints.h"

#include <cmath>
#include <cstdint>

#include "track_files/mapsource.h"

namespace kx {

namespace {

WaypointFileRead Fail(std::string message) {
  WaypointFileRead r;
  r.error = std::move(message);
  r.caption = kMapSourceReadCaption;
  return r;
}

// Reads a zero-terminated text at pos and moves past its zero.
bool TakeText(std::string_view d, std::size_t& pos, std::string_view& text) {
  if (pos > d.size()) return false;
  const std::size_t zero = d.find('\0', pos);
  if (zero == std::string_view::npos) return false;
  text = d.substr(pos, zero - pos);
  pos = zero + 1;
  return true;
}

bool Skip(std::string_view d, std::size_t& pos, std::size_t n) {
  // Subtracting after the first test cannot wrap, whereas pos + n could for a large n.
  if (pos > d.size() || d.size() - pos < n) return false;
  pos += n;
  return true;
}

// The bytes between the first text and the position, which grew with the
// program's versions.
std::size_t BeforePositionBytes(char version) {
  if (version == 'd') return 17;
  if (version == 'i') return 22;
  return 18;
}

}  // namespace

std::string WriteMapSourceWaypoints(const WaypointList& waypoints, const WaypointWriteContext& /*context*/) {
  std::string out;
  out.reserve(64 + waypoints.size() * 140);
  mapsource::AppendHead(out);
  std::string body;
  for (const Waypoint& w : waypoints) {
    body.clear();
    body += mapsource::Utf8ToText(w.Identifier());
    body += '\0';
    body.append(4, '\0');
    body += '\0';  // an empty text
    body.append(4, '\0');
    for (int k = 0; k < 3; ++k) mapsource::AppendLe32(body, 0xFFFFFFFFu);
    mapsource::AppendLe16(body, 0);
    mapsource::AppendLe32(body, 0xFFFFFFFFu);
    mapsource::AppendLe32(body, static_cast<std::uint32_t>(w.latitude));
    mapsource::AppendLe32(body, static_cast<std::uint32_t>(w.longitude));
    // Marks the altitude as present; the reader uses the double only if this byte is 1.
    body += '\1';
    mapsource::AppendLeDouble(body, static_cast<double>(w.altitude));
    body += mapsource::Utf8ToText(w.Comment());
    body += '\0';
    // These 17 bytes and the next 4 are the 21 the reader skips after the comment. The last 20
    // serve as three empty texts and the 17 closing bytes.
    body.append(17, '\0');
    mapsource::AppendLe32(body, 18);
    body.append(20, '\0');
    mapsource::AppendRecord(out, 'W', body);
  }
  mapsource::AppendTail(out);
  return out;
}

WaypointFileRead ReadMapSourceWaypoints(std::string_view data, const WaypointReadContext& /*context*/) {
  MapSourceScan scan = ScanMapSource(data);
  if (!scan.error.empty()) return Fail(std::move(scan.error));
  WaypointFileRead out;
  std::size_t count = 0;
  for (const MapSourceRecord& r : scan.records) count += r.type == 'W' ? 1 : 0;
  out.waypoints.reserve(count);
  const std::size_t tailSkip = scan.version == 'd' ? 12 : 17;
  for (const MapSourceRecord& r : scan.records) {
    if (r.type != 'W') continue;
    const std::string_view d = r.data;
    // Turns a position in the record into one in the file for the error message.
    const std::size_t bodyAt = r.offset + 5;
    std::size_t pos = 0;
    std::string_view name, text, comment;
    // Holds pos by reference, and a failed TakeText or Skip leaves pos alone, so the message
    // points at the field that could not be read.
    const auto broken = [&] { return Fail(MapSourceFormatError(bodyAt + pos)); };
    if (!TakeText(d, pos, name) || !Skip(d, pos, 4) || !TakeText(d, pos, text) ||
        !Skip(d, pos, BeforePositionBytes(scan.version)))
      return broken();
    // Latitude 4, longitude 4, the altitude mark 1 and the altitude 8 bytes.
    if (!Skip(d, pos, 17)) return broken();
    const std::size_t at = pos - 17;
    if (!TakeText(d, pos, comment) || !Skip(d, pos, 21)) return broken();
    for (int k = 0; k < 3; ++k)
      if (!TakeText(d, pos, text)) return broken();
    if (!Skip(d, pos, tailSkip)) return broken();

    Waypoint w;
    w.latitude = static_cast<std::int32_t>(mapsource::Le32At(d, at));
    w.longitude = static_cast<std::int32_t>(mapsource::Le32At(d, at + 4));
    if (d[at + 8] == 1) {
      // Cuts towards zero: 512.9 becomes 512 and -3.7 becomes -3.
      const double metres = std::trunc(mapsource::LeDoubleAt(d, at + 9));
      // The negated test refuses NaN as well, and the limit keeps the cast within 32 bits. Setting
      // pos back makes the error point at the altitude.
      if (!(std::fabs(metres) < 2.0e9)) {
        pos = at + 9;
        return broken();
      }
      w.altitude = static_cast<std::int32_t>(metres);
    }
    w.SetIdentifier(mapsource::CutUtf8Bytes(mapsource::TextToUtf8(name), kWaypointIdMax));
    w.SetComment(mapsource::CutUtf8Bytes(mapsource::TextToUtf8(comment), kWaypointCommentMax));
    w.time = 0;
    w.type = kWaypointPoint;
    out.waypoints.push_back(w);
  }
  return out;
}

}  // namespace kx
