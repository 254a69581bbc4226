/*
 * Turns the raw memory image into track points, sector by sector. Each sector's header gives a
 * record count and a format word, whose bits tell ReadRecord which fields a record holds and so
 * how long it is. Separators between records can change the format, and a Holux marker changes the
 * field widths for the rest of the image, so sectors have to be read in order. The first bad
 * header or record stops the parse, with the points found so far left in the vector.
 */
#include "devices/mtk/mtk_log.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace kx {

namespace {

constexpr std::uint32_t kEndMark = 0xFFFFFFFF;
constexpr char kHoluxMarker[] = "HOLUXGR241LOGGER";
// More than the 16 characters compared: the marker takes up 20 bytes in the log.
constexpr std::size_t kHoluxMarkerSkip = 20;
constexpr std::size_t kSeparator = 16;
constexpr int kFieldBits = 20;
constexpr double kDegreesToRadians = 0.0174532925199400;

// Put together byte by byte, low byte first, so neither alignment nor the machine's byte order
// matters.
std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float F32(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
double F64(const std::uint8_t* p) {
  const std::uint64_t bits = static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Widths of the fixed fields, bits 0 to 12 and 17 to 19; 0 for the
// satellite fields, whose width the record itself gives.
constexpr int kWidth[kFieldBits] = {4, 2, 8, 8, 4, 4, 4, 2, 4, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 8};
// Differs in three fields: latitude and longitude are 4-byte floats instead of 8-byte doubles, and
// the height has 3 bytes instead of 4.
constexpr int kHoluxWidth[kFieldBits] = {4, 2, 4, 4, 3, 4, 4, 2, 4, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 8};

bool Bit(std::uint32_t format, int bit) { return (format >> bit & 1u) != 0; }

bool AllFf(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

// Reads up to h[511], so the caller must have at least 512 bytes there.
bool HeaderGood(const std::uint8_t* h) {
  if (U16(h + 10) != 0 || U16(h + 14) != 0 || U16(h + 18) != 0) return false;
  return h[506] == '*' && h[508] == 0xBB && h[509] == 0xBB && h[510] == 0xBB && h[511] == 0xBB;
}

// Bytes 7 to 11 are left out of the comparison; they carry the separator's type and value, which
// ParseMtkLog reads.
bool IsSeparator(const std::uint8_t* p) {
  for (int i = 0; i < 7; ++i) {
    if (p[i] != 0xAA) return false;
  }
  for (int i = 12; i < 16; ++i) {
    if (p[i] != 0xBB) return false;
  }
  return true;
}

// Degrees to semicircles; a value no position can have (not finite, or
// beyond a half turn) gives nothing rather than an undefined conversion.
bool Semicircles(double degrees, std::int32_t& out) {
  if (!std::isfinite(degrees) || std::fabs(degrees) > 180.0) return false;
  // Longitudes go through the latitude member too, which is why one limit of 180 serves both.
  const LatLonSemi s = RadiansToSemicircles({degrees * kDegreesToRadians, 0});
  out = s.lat;
  return true;
}

// Converting a value outside the integer's range is undefined, so it is held at the limits, and a
// value that is not finite gives 0. 123.47 m gives 1234.
std::int32_t Decimetres(float metres) {
  const double dm = static_cast<double>(metres) * 10.0;
  if (!std::isfinite(dm)) return 0;
  if (dm >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (dm <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(dm);  // towards zero
}

// The flags tell a field that is absent from one that is zero.
struct Record {
  bool hasTime = false, hasValidity = false, hasLat = false, hasLon = false, hasHeight = false;
  std::uint32_t time = 0;
  std::uint32_t validity = 0;
  double lat = 0, lon = 0;
  float height = 0;
};

// The record at p (end: the sector's end); its length, or 0 with code set.
std::size_t ReadRecord(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t format, bool holux, Record& r,
                       int& code) {
  const int* width = holux ? kHoluxWidth : kWidth;
  const std::uint8_t* q = p;
  // q never passes end, because each advance is checked here first; the difference can't be
  // negative.
  auto need = [&](std::size_t n) { return static_cast<std::size_t>(end - q) >= n; };
  for (int bit = 0; bit < kFieldBits; ++bit) {
    // Bits 14 to 16 have no field of their own; they only lengthen the satellite entries of bit
    // 13.
    if (!Bit(format, bit) || (bit >= 14 && bit <= 16)) continue;
    if (bit == 13) {
      // The satellite list: the first entry's count says how many follow.
      const std::size_t extra = 2u * (Bit(format, 14) + Bit(format, 15) + Bit(format, 16));
      if (!need(4)) return code = 1, 0;
      const std::uint32_t count = U16(q + 2);
      // With a count of 5 and two of the three bits set, an entry has 8 bytes and the list 40. A
      // count of 0 still takes one entry of 4 bytes.
      const std::size_t entry = 4 + (count > 0 ? extra : 0);
      const std::size_t entries = count > 0 ? (count > 32 ? 32 : count) : 1;
      if (!need(entry * entries)) return code = 1, 0;
      q += entry * entries;
      continue;
    }
    const std::size_t w = static_cast<std::size_t>(width[bit]);
    if (!need(w)) return code = 1, 0;
    switch (bit) {
      case 0:
        r.hasTime = true;
        r.time = U32(q);
        break;
      case 1:
        r.hasValidity = true;
        r.validity = U16(q);
        break;
      case 2:
      case 3: {
        const double v = holux ? static_cast<double>(F32(U32(q))) : F64(q);
        (bit == 2 ? r.lat : r.lon) = v;
        (bit == 2 ? r.hasLat : r.hasLon) = true;
        break;
      }
      case 4:
        r.hasHeight = true;
        // The three stored bytes are the upper ones of a float whose lowest byte is taken as 0: 00
        // C8 42 becomes 0x42C80000, or 100 m.
        r.height = holux ? F32(static_cast<std::uint32_t>(q[0]) << 8 | static_cast<std::uint32_t>(q[1]) << 16 |
                               static_cast<std::uint32_t>(q[2]) << 24)
                         : F32(U32(q));
        break;
      default:
        break;
    }
    q += w;
  }
  // The checksum covers every field byte, including skipped fields, but not the "*" that precedes
  // it in the non-Holux layout. Code 1 is a record running past its sector, 2 a missing "*", 3 a
  // wrong checksum.
  std::uint8_t x = 0;
  for (const std::uint8_t* b = p; b < q; ++b) x ^= *b;
  if (!holux) {
    if (!need(1)) return code = 1, 0;
    if (*q != '*') return code = 2, 0;
    ++q;
  }
  if (!need(1)) return code = 1, 0;
  if (*q != x) return code = 3, 0;
  ++q;
  return static_cast<std::size_t>(q - p);
}

}  // namespace

MtkParseResult ParseMtkLog(std::span<const std::uint8_t> image, std::vector<TrackPoint>& points) {
  // Kept outside the loop: the marker, once seen, holds for all later sectors.
  bool holux = false;
  try {
    for (std::size_t base = 0; base + kMtkSectorHeader <= image.size(); base += kMtkSector) {
      const std::uint8_t* header = image.data() + base;
      // An erased sector is skipped rather than taken as the end, so sectors after it are still
      // read.
      if (AllFf(header, kMtkSectorHeader)) continue;
      if (!HeaderGood(header)) return {MtkParseEnd::kBadHeader, 0};
      std::uint32_t format = U32(header + 2);
      const std::uint32_t count = U16(header);
      if (count == 0) continue;
      std::uint32_t left = count;
      const std::uint8_t* end = image.data() + std::min(image.size(), base + kMtkSector);
      const std::uint8_t* p = header + kMtkSectorHeader;
      // A count of 0xFFFF gives no number of records; reading then goes on to the end mark or the
      // sector's end.
      while (p < end && (count == 0xFFFF || left > 0)) {
        const std::size_t room = static_cast<std::size_t>(end - p);
        // Has to come before ReadRecord, which would take erased bytes for a record and report it
        // as bad.
        if (room >= 4 && U32(p) == kEndMark) break;
        if (room >= 16 && std::memcmp(p, kHoluxMarker, 16) == 0) {
          holux = true;
          p += std::min(room, kHoluxMarkerSkip);
          continue;
        }
        if (room >= kSeparator && IsSeparator(p)) {
          // Only type 2 carries a new format word. It holds for the following records of this
          // sector; the next header sets the format afresh.
          if (p[7] == 2) format = U32(p + 8);
          p += kSeparator;
          continue;
        }
        Record r;
        int code = 0;
        const std::size_t n = ReadRecord(p, end, format, holux, r, code);
        if (n == 0) return {MtkParseEnd::kBadRecord, code};
        p += n;
        // Counts each record read, including those dropped below; markers and separators don't
        // count.
        if (count != 0xFFFF) --left;
        // Records with bit 0 of the validity field set are dropped; a format without that field
        // keeps them all.
        if (r.hasValidity && (r.validity & 1u) != 0) continue;
        TrackPoint t;
        // Widened to a signed type first, so that a time below the offset gives a negative
        // difference instead of wrapping round.
        t.time = static_cast<TrackTime>(static_cast<std::int64_t>(r.time) - kUnixToTrackTime);
        if (r.hasLat && !Semicircles(r.lat, t.latitude)) continue;
        if (r.hasLon && !Semicircles(r.lon, t.longitude)) continue;
        if (r.hasHeight) t.altitude = Decimetres(r.height);
        t.pressureAltitude = 0;
        // Marks the first point kept, not the first record read, and expects the caller to pass an
        // empty vector.
        t.flags = points.empty() ? kTrackPointStart : 0u;
        points.push_back(t);
      }
    }
  } catch (const std::bad_alloc&) {
    return {MtkParseEnd::kNoMemory, 0};
  }
  return {};
}

}  // namespace kx
