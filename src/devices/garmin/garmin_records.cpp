/*
 * Reads track and waypoint records by byte offset, low byte first, and builds the same waypoint
 * records for sending. Both decoders check type and size before they touch a field, then fill a
 * local object that reaches the caller only on success, so the small readers do no bounds checks
 * of their own. Waypoint offsets for reading come from kLayouts, while EncodeGarminWaypoint writes
 * them as literals, so a changed offset has to be changed in both. Texts are trimmed and
 * upper-cased on the way in and reduced to a small character set on the way out.
 */
#include "devices/garmin/garmin_records.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "core/ascii_text.h"

namespace kx {

namespace {

// The bytes are combined one by one, so neither the host's byte order nor the alignment of at
// matters: 78 56 34 12 gives 0x12345678. The caller must know that at + 3 lies inside the record.
std::uint32_t U32(const std::uint8_t* d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::int32_t I32(const std::uint8_t* d, std::size_t at) { return static_cast<std::int32_t>(U32(d, at)); }
std::uint16_t U16(const std::uint8_t* d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}
float F32(const std::uint8_t* d, std::size_t at) {
  const std::uint32_t bits = U32(d, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Decimetres, or 0 for the value the units send for none (1.0e25) and for
// any other that no altitude can be (beyond what decimetres hold).
std::int32_t TrackAltitude(float metres) {
  // The test is written in the negative because NaN fails both comparisons and so also gives 0;
  // std::lround has no specified result for it. The limit of 1e7 m makes 1e8 decimetres, well
  // inside 32 bits, and -12.36 m becomes -124.
  if (!(metres >= -1e7f && metres <= 1e7f)) return 0;
  // Half away from zero, so a height below the sea rounds as one above it.
  return static_cast<std::int32_t>(std::lround(static_cast<double>(metres) * 10.0));
}

std::int32_t WaypointAltitude(float metres) {
  const double m = metres;
  if (!(m >= -20000.0 && m <= 20000.0)) return 0;
  return RoundHalfAway(m);
}

// Upper case, at most max characters, trailing blanks removed; a text of
// blanks keeps its first.
std::string IdentifierText(std::string_view raw, std::size_t max) {
  // The cut comes before the trimming: with max 6, "FIELD EAST" is cut to "FIELD " and ends as
  // "FIELD". Three blanks leave one blank, and an empty text stays empty.
  std::string text = AsciiUpper(raw.substr(0, std::min(max, raw.size())));
  const std::size_t last = text.find_last_not_of(' ');
  text.resize(last == std::string::npos ? std::min<std::size_t>(text.size(), 1) : last + 1);
  return text;
}

// A fixed-width field, up to its first NUL.
std::string_view FixedText(const std::uint8_t* d, std::size_t at, std::size_t width) {
  const char* p = reinterpret_cast<const char*>(d + at);
  std::size_t n = 0;
  while (n < width && p[n] != '\0') ++n;
  return {p, n};
}

// A NUL-terminated text from at, never beyond end; at moves past its NUL
// (to end when there is none).
std::string_view VariableText(const std::uint8_t* d, std::size_t& at, std::size_t end) {
  const std::size_t from = at;
  while (at < end && d[at] != 0) ++at;
  const std::string_view text(reinterpret_cast<const char*>(d + from), at - from);
  // Without a NUL at is already end, and one more step would let the next call start outside the
  // record. As it is, that call returns an empty text.
  if (at < end) ++at;
  return text;
}

struct Layout {
  std::uint16_t type;
  // For the variable types this is also where the texts start, so a record with no text bytes at
  // all still passes the size check and gives empty texts.
  std::size_t minimum;
  std::size_t latitude;
  std::size_t identifier;   // fixed types
  std::size_t comment;      // fixed types; for the variable ones the texts' start
  bool variable;
  int symbolAt;             // -1: never an airfield
  int altitude16At;         // -1: none (or the float of the variable types)
};

// D154, for example, needs 126 bytes and has its identifier at 0, position at 6 and 10, comment at
// 18, altitude at 118 and symbol at 124. A type without a row, such as 105, is answered with
// kBadPacket.
constexpr Layout kLayouts[] = {
    {100, 58, 6, 0, 18, false, -1, -1},  {101, 63, 6, 0, 18, false, -1, -1},
    {102, 64, 6, 0, 18, false, 62, -1},  {103, 60, 6, 0, 18, false, -1, -1},
    {104, 65, 6, 0, 18, false, 62, -1},  {107, 65, 6, 0, 18, false, -1, -1},
    {108, 48, 24, 0, 48, true, 4, -1},   {109, 52, 24, 0, 52, true, 4, -1},
    {110, 62, 24, 0, 62, true, 4, -1},   {150, 115, 9, 0, 75, false, -1, 17},
    {151, 124, 6, 0, 18, false, -1, 118}, {152, 124, 6, 0, 18, false, -1, 118},
    {154, 126, 6, 0, 18, false, 124, 118}, {155, 127, 6, 0, 18, false, 124, 118},
};

}  // namespace

bool DecodeGarminTrackPoint(std::uint16_t type, const std::uint8_t* d, std::size_t size, TrackPoint& point) {
  static constexpr std::size_t kMinimum[] = {13, 21, 25, 17, 23};
  // The range test has to stand first, since type - 300 indexes the table. The minimums cover the
  // last byte read below: D302 needs 25 because its new-track byte is at 24.
  if (type < 300 || type > 304 || size < kMinimum[type - 300]) return false;
  TrackPoint p;
  p.latitude = I32(d, 0);
  p.longitude = I32(d, 4);
  p.time = U32(d, 8);
  if (p.time == 0xFFFFFFFFu || p.time == 0x7FFFFFFFu) p.time = 0;
  bool newTrack = false;
  switch (type) {
    case 300:
      newTrack = d[12] != 0;
      break;
    case 301:
    case 302:
      p.altitude = TrackAltitude(F32(d, 12));
      p.depth = F32(d, 16);
      newTrack = d[type == 301 ? 20 : 24] != 0;
      break;
    // D303 and D304: no new-track byte is read, so the start flag is not set here.
    // ReadGarminTrackLog sets it on the first point of a log whatever its type.
    default:
      p.altitude = TrackAltitude(F32(d, 12));
      break;
  }
  if (newTrack) p.flags |= kTrackPointStart;
  point = p;
  return true;
}

GarminWaypointDecode DecodeGarminWaypoint(std::uint16_t type, const std::uint8_t* d, std::size_t size,
                                          TrackTime downloadTime, Waypoint& waypoint) {
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts) {
    if (l.type == type) layout = &l;
  }
  if (layout == nullptr || size < layout->minimum) return GarminWaypointDecode::kBadPacket;
  if (type == 109 && (d[0] != 1 || d[3] != 0x70)) return GarminWaypointDecode::kBadContent;
  if (type == 110 && (d[0] != 1 || d[3] != 0x80)) return GarminWaypointDecode::kBadContent;

  Waypoint w;
  w.latitude = I32(d, layout->latitude);
  w.longitude = I32(d, layout->latitude + 4);
  w.time = type == 110 ? U32(d, 56) : downloadTime;
  if (layout->variable) {
    w.altitude = WaypointAltitude(F32(d, 32));
    // VariableText moves at along, so the order of the two calls decides which text is which:
    // HOME, NUL, FIELD, NUL gives the identifier HOME and the comment FIELD.
    std::size_t at = layout->comment;
    const std::string_view identifier = VariableText(d, at, size);
    const std::string_view comment = VariableText(d, at, size);
    w.SetIdentifier(IdentifierText(identifier, kWaypointIdMax));
    w.SetComment(IdentifierText(comment, kWaypointCommentMax));
  } else {
    if (layout->altitude16At >= 0) {
      // The detour through int16 restores the sign: 0xFFFB becomes -5, not 65531.
      w.altitude = static_cast<std::int16_t>(U16(d, static_cast<std::size_t>(layout->altitude16At)));
    }
    w.SetIdentifier(IdentifierText(FixedText(d, layout->identifier, kWaypointIdMax), kWaypointIdMax));
    w.SetComment(IdentifierText(FixedText(d, layout->comment, kWaypointCommentMax), kWaypointCommentMax));
  }
  // The sign test comes first because -1 cast to size_t would be a huge offset.
  const bool airfield =
      layout->symbolAt >= 0 && U16(d, static_cast<std::size_t>(layout->symbolAt)) == 0x4000;
  w.type = airfield ? kWaypointAirfield : kWaypointPoint;
  waypoint = w;
  return GarminWaypointDecode::kOk;
}

namespace {

void PutU16(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, std::uint16_t v) {
  d[at] = static_cast<std::uint8_t>(v);
  d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutF32(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(d, at, bits);
}
void PutPosition(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, std::int32_t lat, std::int32_t lon) {
  PutU32(d, at, static_cast<std::uint32_t>(lat));
  PutU32(d, at + 4, static_cast<std::uint32_t>(lon));
}
// A blank-padded field of width characters.
void PutFixed(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) d[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}
// A NUL-terminated text at at; the offset after its NUL.
std::size_t PutText(std::array<std::uint8_t, kGarminRecordMax>& d, std::size_t at, std::string_view text) {
  for (char c : text) d[at++] = static_cast<std::uint8_t>(c);
  d[at++] = 0;
  return at;
}

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char UpperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string GarminIdentifierChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char u = UpperOf(c);
    // One character goes out for each that comes in, so a text cut to its field width still fits:
    // "Lake_1" becomes "LAKE 1".
    out.push_back(Upper(u) || Digit(u) || u == ' ' || u == '-' ? u : ' ');
  }
  return out;
}

std::string GarminCommentChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char u = UpperOf(c);
    out.push_back(Upper(u) || Digit(u) || u == ' ' ? u : '-');
  }
  return out;
}

std::size_t EncodeGarminWaypoint(std::uint16_t type, const Waypoint& w,
                                 std::array<std::uint8_t, kGarminRecordMax>& d) {
  // Clears what a former record left in the caller's buffer and gives each field not written below
  // the value 0.
  d.fill(0);
  const std::string id = GarminIdentifierChars(w.Identifier().substr(0, kWaypointIdMax));
  const std::string_view rawComment = w.Comment().substr(0, kWaypointCommentMax);
  const bool airfield = w.type == kWaypointAirfield;
  const std::uint16_t symbol = airfield ? 0x4000 : 18;
  const float altitude = static_cast<float>(w.altitude);
  switch (type) {
    case 100: case 101: case 102: case 103: case 104: case 107: {
      PutFixed(d, 0, kWaypointIdMax, id);
      PutPosition(d, 6, w.latitude, w.longitude);
      PutFixed(d, 18, kWaypointCommentMax, GarminCommentChars(rawComment));
      switch (type) {
        case 100: return 58;
        case 101: d[62] = 18; return 63;
        case 102: PutU16(d, 62, symbol); return 64;
        case 103: return 60;  // symbol and display 0
        case 104: PutU16(d, 62, symbol); return 65;  // display 0
        default: return 65;   // D107: symbol, display and colour 0
      }
    }
    case 108: case 109: case 110: {
      std::size_t textsAt = 48;
      if (type == 108) {
        d[1] = 0xFF;
        d[3] = 0x60;
      } else {
        d[0] = 1;
        d[2] = 0x1F;
        d[3] = type == 109 ? 0x70 : 0x80;
        textsAt = type == 109 ? 52 : 62;
        if (type == 110) PutU32(d, 56, w.time);
      }
      PutU16(d, 4, symbol);
      PutPosition(d, 24, w.latitude, w.longitude);
      PutF32(d, 32, altitude);
      // The texts lie back to back and their end is the record size: in D108, HOME with an empty
      // comment ends at 48 + 5 + 1 = 54.
      std::size_t end = PutText(d, textsAt, id);
      end = PutText(d, end, GarminIdentifierChars(rawComment));
      return end;
    }
    case 150:
      PutFixed(d, 0, kWaypointIdMax, id);
      PutPosition(d, 9, w.latitude, w.longitude);
      PutU16(d, 17, static_cast<std::uint16_t>(static_cast<std::int16_t>(w.altitude)));
      PutFixed(d, 75, kWaypointCommentMax, GarminCommentChars(rawComment));
      return 115;
    case 151: case 152: case 154: case 155:
      PutFixed(d, 0, kWaypointIdMax, id);
      PutPosition(d, 6, w.latitude, w.longitude);
      PutFixed(d, 18, kWaypointCommentMax, GarminCommentChars(rawComment));
      PutU16(d, 118, static_cast<std::uint16_t>(static_cast<std::int16_t>(w.altitude)));
      if (type == 151 || type == 152) return 124;
      PutU16(d, 124, symbol);
      return type == 154 ? 126 : 127;  // D155: display byte 0
    default:
      return 0;
  }
}

std::size_t EncodeGarminUploadPoint(std::uint16_t trackProtocol, std::int32_t latitude, std::int32_t longitude,
                                    std::array<std::uint8_t, kGarminRecordMax>& d) {
  d.fill(0);
  PutPosition(d, 0, latitude, longitude);
  // The sizes are the minimums that DecodeGarminTrackPoint asks of D300, D301 and D302. Time,
  // altitude and the new-track byte go out as 0.
  return trackProtocol == 300 ? 13 : trackProtocol == 301 ? 21 : 25;
}

}  // namespace kx
