#include "devices/graviter/graviter_memory.h"

#include <cstring>
#include <new>

namespace kx {

int CheckGraviterImage(std::span<const std::uint8_t> image) {
  const std::size_t n = image.size();
  if (n < 21) return 1;
  if (image[0] != 'y' || image[n - 4] != '*' || image[n - 2] != '\r' || image[n - 1] != '\n') return 2;
  std::uint8_t check = 0;
  for (std::size_t i = 1; i < n - 4; ++i) check ^= image[i];
  return check == image[n - 3] ? 0 : 3;
}

bool GraviterBitReader::ReadByte(std::uint8_t& value) {
  if (at_ == end_ || at_ >= memory_.size()) return false;
  value = memory_[at_];
  at_ = GraviterNextAddress(at_);
  return true;
}

bool GraviterBitReader::Read(int bits, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < bits; ++i) {
    if (bitsLeft_ == 0) {
      std::uint8_t b;
      if (!ReadByte(b)) return false;
      current_ = b;
      bitsLeft_ = 8;
    }
    value |= (current_ & 1u) << i;
    current_ >>= 1;
    --bitsLeft_;
  }
  return true;
}

namespace {

std::uint32_t Pointer(std::span<const std::uint8_t> memory, std::uint32_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    v = v << 8 | (at < memory.size() ? memory[at] : 0u);
    at = GraviterNextAddress(at);
  }
  return v;
}

bool InRing(std::uint32_t a) { return a >= kGraviterRingFirst && a <= kGraviterRingLast; }

bool Bit(std::uint32_t flags, int n) { return (flags >> n & 1u) != 0; }

// A new value of `bits` or a delta of `deltaBits`, negated by the sign flag.
bool Field(GraviterBitReader& r, bool isNew, int bits, int deltaBits, bool negative, std::int64_t& acc) {
  std::uint32_t v;
  if (!r.Read(isNew ? bits : deltaBits, v)) return false;
  const std::int64_t s = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  acc = isNew ? s : acc + s;
  return true;
}

// A coordinate: a new single-precision value or a 7-bit step of 1e-7,
// taken in higher precision and kept in single precision.
bool Coordinate(GraviterBitReader& r, bool isNew, bool negative, float& acc) {
  std::uint32_t v;
  if (!r.Read(isNew ? 32 : 7, v)) return false;
  if (isNew) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    acc = negative ? -f : f;
  } else {
    const double step = static_cast<double>(v) * static_cast<double>(1e-7f);
    acc = static_cast<float>(negative ? static_cast<double>(acc) - step : static_cast<double>(acc) + step);
  }
  return true;
}

struct Accumulators {
  std::int64_t a = 0, b = 0, c = 0, d = 0, t = 0, f = 0;
  float lat = 0, lon = 0;
};

// One position record; 0, or the code of the field that ran out.
int ReadRecord(GraviterBitReader& r, Accumulators& acc, std::uint32_t& flags) {
  r.Align();
  if (!r.Read(10, flags)) return 20;
  if (Bit(flags, 9)) {
    std::uint32_t more;
    if (!r.Read(8, more)) return 21;
    flags |= more << 10;
  }
  if (!Field(r, Bit(flags, 0), 16, 3, Bit(flags, 4), acc.a)) return Bit(flags, 0) ? 23 : 22;
  if (!Field(r, Bit(flags, 1), 8, 4, Bit(flags, 5), acc.b)) return Bit(flags, 1) ? 25 : 24;
  if (!Field(r, Bit(flags, 2), 8, 3, Bit(flags, 6), acc.c)) return Bit(flags, 2) ? 27 : 26;
  if (!Field(r, Bit(flags, 3), 6, 2, Bit(flags, 7), acc.d)) return Bit(flags, 3) ? 29 : 28;
  if (!Field(r, Bit(flags, 8), 17, 3, false, acc.t)) return Bit(flags, 8) ? 31 : 30;
  if (!Bit(flags, 9)) return 0;
  if (!Field(r, Bit(flags, 11), 8, 3, Bit(flags, 14), acc.f)) return Bit(flags, 11) ? 33 : 32;
  if (!Coordinate(r, Bit(flags, 12), Bit(flags, 15), acc.lat)) return Bit(flags, 12) ? 35 : 34;
  if (!Coordinate(r, Bit(flags, 13), Bit(flags, 16), acc.lon)) return Bit(flags, 13) ? 37 : 36;
  return 0;
}

// The flight record at `at`, whose successor lies at `next`.
int DecodeFlight(std::span<const std::uint8_t> memory, std::uint32_t at, std::uint32_t next,
                 std::vector<TrackPoint>& points, const std::function<void(const GraviterFlightStart&)>& onEmpty) {
  GraviterBitReader r(memory, at, next);
  std::uint8_t header[13];
  for (std::uint8_t& h : header) {
    if (!r.ReadByte(h)) return 11;  // the three pointer bytes first, then the header
  }
  const int day = header[3], month = header[4], year = header[5];
  const int hour = header[6], minute = header[7], hour2 = header[8], minute2 = header[9];
  const int format = header[10];
  const int count = header[11] << 8 | header[12];
  if (day == 0 || day > 31) return 12;
  if (month == 0 || month > 12) return 13;
  if (hour > 23) return 14;
  if (minute >= 60) return 15;
  if (hour2 > 23) return 16;
  if (minute2 >= 60) return 17;
  if (format != 2 && format != 3) return 18;
  CalendarTime date;
  date.year = static_cast<std::uint16_t>(2000 + year);
  date.month = static_cast<std::uint16_t>(month);
  date.day = static_cast<std::uint16_t>(day);
  const TrackTime base = CalendarToTrackTime(date);

  bool stored = false;
  if (format == 3) {
    Accumulators acc;
    for (int n = 0; n < count; ++n) {
      std::uint32_t flags = 0;
      if (const int code = ReadRecord(r, acc, flags); code != 0) return code;
      if (!Bit(flags, 9)) continue;
      TrackPoint p;
      p.time = static_cast<TrackTime>(static_cast<std::int64_t>(base) + acc.t);
      p.altitude = static_cast<std::int32_t>(acc.a * 10);
      p.pressureAltitude = 0;
      const LatLonSemi semi = RadiansToSemicircles({acc.lat, acc.lon});
      p.latitude = semi.lat;
      p.longitude = semi.lon;
      p.flags = stored ? 0u : kTrackPointStart;
      // A record that repeats the point before it says nothing new; the
      // segment mark of a flight's first point does not make its repeat a
      // point of its own (two points of one moment would be kept otherwise).
      if (stored) {
        const TrackPoint& last = points.back();
        if (last.time == p.time && last.latitude == p.latitude && last.longitude == p.longitude) continue;
      }
      try {
        points.push_back(p);
      } catch (const std::bad_alloc&) {
        return kGraviterNoMemory;
      }
      stored = true;
    }
  }
  if (!stored && onEmpty) onEmpty({2000 + year, month, day, hour, minute});
  return kGraviterDecoded;
}

}  // namespace

int DecodeGraviterFlights(std::span<const std::uint8_t> memory, std::uint32_t first, std::vector<TrackPoint>& points,
                          const std::function<void(const GraviterFlightStart&)>& onEmpty) {
  if (first == kGraviterNoFlight) return kGraviterDecoded;
  if (!InRing(first)) return 4;
  // Every record start seen: a list that comes back to one would be read
  // round and round for ever.
  std::vector<bool> seen(kGraviterRingLast + 1, false);
  std::uint32_t at = first;
  while (true) {
    seen[at] = true;
    const std::uint32_t next = Pointer(memory, at);
    if (next == kGraviterNoFlight) return kGraviterDecoded;
    if (!InRing(next)) return 10;
    if (seen[next]) return kGraviterListLoops;
    if (const int code = DecodeFlight(memory, at, next, points, onEmpty); code != kGraviterDecoded) return code;
    at = next;
  }
}

}  // namespace kx
