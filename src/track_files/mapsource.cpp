/*
 * Writes and reads tracks in the binary MapSource format, a short signature followed by records of
 * length, type letter and body. Writing builds one 'T' body and wraps it between a fixed head and
 * a closing 'V' record. Reading goes through ScanMapSource, which checks the framing of the whole
 * file and lists the records, before the 'T' bodies are decoded into one list of points. The
 * scanned records are views into the caller's buffer, so that must outlive them. Format errors
 * give the offset in the file where reading failed.
 */
#include "track_files/mapsource.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"

namespace kx {

using namespace mapsource;

namespace {

constexpr std::size_t kHeadSize = 6;        // "MsRcd" and a zero
constexpr std::size_t kRecordHead = 5;      // length and type letter
constexpr std::size_t kTrackPointSize = 31;
constexpr char kTrackName[] = "Kestrix track log source   ";

// pos must not exceed data.size(). Comparing length with what is left, instead of adding it to
// pos, keeps a huge length from wrapping round.
bool ReadRecord(std::string_view data, std::size_t pos, MapSourceRecord& r) {
  if (data.size() - pos < kRecordHead) return false;
  const std::uint32_t length = Le32At(data, pos);
  if (data.size() - pos - kRecordHead < length) return false;
  r.type = data[pos + 4];
  r.offset = pos;
  r.data = data.substr(pos + kRecordHead, length);
  return true;
}

TrackFileRead Fail(std::string message) {
  TrackFileRead r;
  r.error = std::move(message);
  r.caption = kMapSourceReadCaption;
  return r;
}

}  // namespace

namespace mapsource {

// Low byte first: 504 is 0x01F8 and goes out as F8 01.
void AppendLe16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void AppendLe32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The bits are copied into an integer so that the shifts set the byte order, whatever the
// machine's own order is.
void AppendLeDouble(std::string& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) out += static_cast<char>((bits >> (8 * k)) & 0xFF);
}

// Needs four bytes from at on; callers check that. Without the cast to unsigned char, bytes from
// 0x80 up could be sign-extended and spoil the higher bits.
std::uint32_t Le32At(std::string_view data, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)]);
  return v;
}

double LeDoubleAt(std::string_view data, std::size_t at) {
  std::uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = bits << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)]);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The files have no mark for a byte the code page lacks; '?' is what the
// writer puts for a character it cannot encode, so it reads back alike.
std::string TextToUtf8(std::string_view raw) { return Utf8OrWindows1252(raw, U'?'); }

std::string Utf8ToText(std::string_view text) {
  // Text that isn't valid UTF-8 passes through byte for byte, without conversion.
  if (!IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text, i);
    out += Windows1252Byte(DecodeUtf8(text, i, n), '?');
    i += n;
  }
  return out;
}

// The result may be shorter than max: "é" takes two bytes, so "aé" cut to 2 leaves just "a".
std::string_view CutUtf8Bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  // Back off over continuation bytes to the start of the character that
  // would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// The length counts the body alone, without itself or the type letter, which is how ReadRecord
// takes it.
void AppendRecord(std::string& out, char type, std::string_view body) {
  AppendLe32(out, static_cast<std::uint32_t>(body.size()));
  out += type;
  out.append(body);
}

void AppendHead(std::string& out) {
  // The explicit lengths here and below matter: the literals contain zeros, at which a plain C
  // string append would stop.
  out.append("MsRcd\0", kHeadSize);
  AppendRecord(out, 'D', std::string_view("i\0", 2));
  std::string a;
  AppendLe16(a, 504);
  a.append("SQA\0", 4);
  a.append("Nov  6 2003\0", 12);
  a.append("16:01:32\0", 9);
  AppendRecord(out, 'A', a);
}

void AppendTail(std::string& out) { AppendRecord(out, 'V', std::string_view("\0\1", 2)); }

}  // namespace mapsource

std::string MapSourceFormatError(std::size_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "File format error at %08xh", static_cast<unsigned>(offset));
  return buf;
}

bool LooksLikeMapSource(std::string_view data) { return data.substr(0, 5) == "MsRcd"; }

MapSourceScan ScanMapSource(std::string_view data) {
  MapSourceScan scan;
  // Drops the records gathered so far, so a failed scan never hands out a partial list.
  const auto fail = [&scan](std::string message) {
    scan.records.clear();
    scan.error = std::move(message);
    return std::move(scan);
  };
  if (!LooksLikeMapSource(data)) return fail("Not a MapSource file");
  MapSourceRecord r;
  std::size_t pos = kHeadSize;
  if (data.size() < kHeadSize || !ReadRecord(data, pos, r) || r.type != 'D' || r.data.empty())
    return fail("Not a MapSource file");
  scan.version = r.data[0];
  if (scan.version < 'd' || scan.version > 'i') return fail("Unsupported MapSource version");
  pos += kRecordHead + r.data.size();
  // The record after 'D' only has to be well framed; its type and content are not examined and it
  // isn't added to the list.
  if (!ReadRecord(data, pos, r)) return fail(MapSourceFormatError(pos));
  pos += kRecordHead + r.data.size();
  // Each pass moves pos on by at least five bytes, so the loop ends at a 'V' record or where no
  // whole record is left. A file without 'V' is therefore an error, as are bytes after it.
  for (;;) {
    if (!ReadRecord(data, pos, r)) return fail(MapSourceFormatError(pos));
    pos += kRecordHead + r.data.size();
    if (r.type == 'V') {
      if (pos != data.size()) return fail(MapSourceFormatError(pos));
      return scan;
    }
    scan.records.push_back(r);
  }
}

std::string WriteMapSourceTrack(std::span<const TrackPoint> points, const TrackWriteContext& /*context*/) {
  std::string body;
  body.reserve(sizeof kTrackName + 9 + points.size() * kTrackPointSize);
  body.append(kTrackName, sizeof kTrackName);  // with its zero
  body.append("\1\0\0\0\0", 5);
  AppendLe32(body, static_cast<std::uint32_t>(points.size()));
  // A point takes 31 bytes: 4 + 4 for the position, 1 + 8 for the height, 1 + 4 for the time and 9
  // zeros. This must stay equal to kTrackPointSize. Flags are not stored; the reader marks the
  // first point of a record itself.
  for (const TrackPoint& p : points) {
    AppendLe32(body, static_cast<std::uint32_t>(p.latitude));
    AppendLe32(body, static_cast<std::uint32_t>(p.longitude));
    body += '\1';
    AppendLeDouble(body, p.altitude * 0.1);
    body += '\1';
    AppendLe32(body, static_cast<std::uint32_t>(p.time + static_cast<std::uint32_t>(kUnixToTrackTime)));
    body.append(9, '\0');
  }
  std::string out;
  out.reserve(body.size() + 64);
  AppendHead(out);
  AppendRecord(out, 'T', body);
  AppendTail(out);
  return out;
}

TrackFileRead ReadMapSourceTrack(std::string_view data, const TrackReadContext& /*context*/) {
  MapSourceScan scan = ScanMapSource(data);
  if (!scan.error.empty()) return Fail(std::move(scan.error));
  // Sized from the bytes present, not from the counts the file claims, so a false count can't
  // cause a huge reservation. The result is never below the number of points accepted later.
  std::size_t total = 0;
  for (const MapSourceRecord& r : scan.records)
    if (r.type == 'T') total += r.data.size() / kTrackPointSize;
  TrackFileRead out;
  out.points.reserve(total);
  for (const MapSourceRecord& r : scan.records) {
    if (r.type != 'T') continue;
    const std::string_view d = r.data;
    const std::size_t bodyAt = r.offset + kRecordHead;
    // The name, its zero, a display byte and a colour word, then the count:
    // the writer above and the length rule agree on these five bytes.
    const std::size_t nameLength = d.find('\0');
    if (nameLength == std::string_view::npos || d.size() - nameLength < 10)
      return Fail(MapSourceFormatError(bodyAt + d.size()));
    const std::uint32_t count = Le32At(d, nameLength + 6);
    // Computed in 64 bits because 31 times a large 32-bit count would wrap. The exact match also
    // guarantees that the point reads below stay inside the record.
    if (std::uint64_t{count} * kTrackPointSize + nameLength + 10 != d.size())
      return Fail(MapSourceFormatError(bodyAt + nameLength + 6));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = nameLength + 10 + std::size_t{i} * kTrackPointSize;
      TrackPoint p;
      // Several 'T' records end up in one list, with a start flag where each begins.
      p.flags = i == 0 ? kTrackPointStart : 0;
      p.latitude = static_cast<std::int32_t>(Le32At(d, at));
      p.longitude = static_cast<std::int32_t>(Le32At(d, at + 4));
      if (d[at + 8] == 1) {
        // Fractions of a metre are cut off: 1234 decimetres are written as 123.4 and come back as
        // 1230.
        const double metres = std::trunc(LeDoubleAt(d, at + 9));
        // The negated comparison also refuses NaN. Below 2.0e8 metres the tenfold value still fits
        // 32 bits.
        if (!(std::fabs(metres) < 2.0e8)) return Fail(MapSourceFormatError(bodyAt + at + 9));
        p.altitude = static_cast<std::int32_t>(metres) * 10;
      }
      if (d[at + 17] == 1) {
        const std::uint32_t unix = Le32At(d, at + 18);
        // A moment before 1990 has no TrackTime; it counts as no time.
        p.time = unix >= kUnixToTrackTime ? static_cast<TrackTime>(unix - kUnixToTrackTime) : 0;
      }
      out.points.push_back(p);
    }
  }
  return out;
}

}  // namespace kx
