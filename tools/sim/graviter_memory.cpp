/*
 * Builds an instrument's memory image with flights laid into a ring. Lay passes each fix to
 * EncodeFix, which writes bit-packed records, mostly as small differences from the values kept in
 * State, and RingCursor puts a header and those records into the ring, wrapping at its end. The
 * pointers that chain the flights are filled in last. A flight's fixes must be encoded in order
 * from a fresh State, since each record builds on the ones before.
 */
#include "sim/graviter_memory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim/sim_error.h"

namespace kx::sim {

namespace {

constexpr double kPiValue = 3.14159265358979323846;

std::uint32_t NextInRing(std::uint32_t a) { return a == kGraviterRingLast ? kGraviterRingFirst : a + 1; }

// Bits least significant first, records padded to a byte.
class BitWriter {
 public:
  // used_ counts the bits taken in the last byte; at 0 the next bit opens a new zeroed byte, so
  // padding is zero. Put(5, 3) then Put(1, 1) gives 0x0D.
  void Put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      if (value >> i & 1u) bytes_.back() = static_cast<char>(static_cast<std::uint8_t>(bytes_.back()) | 1u << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  std::string Take() {
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  int used_ = 0;
};

// What the instrument's decoder will hold after each record.
struct State {
  std::int64_t a = 0, b = 0, c = 0, d = 0, t = 0, f = 0;
  float lat = 0, lon = 0;
};

float StepCoordinate(float acc, std::uint32_t steps, bool down) {
  const double step = static_cast<double>(steps) * static_cast<double>(1e-7f);
  return static_cast<float>(down ? static_cast<double>(acc) - step : static_cast<double>(acc) + step);
}

// A coordinate towards target: a 7-bit step when one lands within a step of
// it, else the new value.
void EncodeCoordinate(float target, float& acc, std::uint32_t& flags, int newBit, int signBit, std::uint32_t& value,
                      int& bits) {
  const double steps = std::round((static_cast<double>(target) - acc) / 1e-7);
  // 127 steps, the most that 7 bits hold, are about 1.27e-5 rad, some 80 m along a meridian.
  if (std::fabs(steps) <= 127) {
    const auto n = static_cast<std::uint32_t>(std::fabs(steps));
    const float next = StepCoordinate(acc, n, steps < 0);
    // Above 2 rad neighbouring floats lie about 2.4e-7 apart, so a rounded step can miss the
    // target by more than this; then the full value is written.
    if (std::fabs(static_cast<double>(next) - target) <= 1e-7) {
      if (steps < 0) flags |= 1u << signBit;
      acc = next;
      value = n;
      bits = 7;
      return;
    }
  }
  flags |= 1u << newBit;
  if (target < 0) flags |= 1u << signBit;
  const float magnitude = std::fabs(target);
  std::memcpy(&value, &magnitude, sizeof value);
  bits = 32;
  acc = target;
}

// One position record for a fix; every tenth fix is preceded by a record
// without a position that sets the values the program does not keep.
std::string EncodeFix(const DigiflyFix& fix, std::int64_t seconds, State& s, int index) {
  std::string out;
  if (index % 10 == 9) {
    BitWriter w;
    // The signs travel in flags, so the magnitudes must fit 8, 8 and 6 bits. Index 9 gives -37, 27
    // and -9.
    const int b = (index * 7) % 200 - 100, c = (index * 3) % 100, d = -(index % 30);
    std::uint32_t flags = 0x0E | (b < 0 ? 1u << 5 : 0) | (d < 0 ? 1u << 7 : 0);
    w.Put(flags, 10);
    w.Put(0, 3);                           // A unchanged
    w.Put(static_cast<std::uint32_t>(std::abs(b)), 8);
    w.Put(static_cast<std::uint32_t>(c), 8);
    w.Put(static_cast<std::uint32_t>(std::abs(d)), 6);
    w.Put(0, 3);                           // T unchanged
    s.b = b;
    s.c = c;
    s.d = d;
    out += w.Take();
  }
  std::uint32_t flags = 1u << 9;
  // A
  std::uint32_t aValue;
  int aBits;
  // From 812 to 809 the difference of -3 takes 3 bits, with the sign in flag bit 4; from 812 to
  // 820 it is too large, so 820 itself goes out in 16 bits with flag bit 0 set.
  const std::int64_t dA = fix.gnss - s.a;
  if (std::llabs(dA) <= 7) {
    aValue = static_cast<std::uint32_t>(std::llabs(dA));
    aBits = 3;
    if (dA < 0) flags |= 1u << 4;
  } else {
    if (std::abs(fix.gnss) > 65535) throw SimError("an altitude beyond 65535 m");
    aValue = static_cast<std::uint32_t>(std::abs(fix.gnss));
    aBits = 16;
    flags |= 1u;
    if (fix.gnss < 0) flags |= 1u << 4;
  }
  s.a = fix.gnss;
  // T
  std::uint32_t tValue;
  int tBits;
  const std::int64_t dT = seconds - s.t;
  // The short form has no sign, so a fix earlier than the last, or more than 7 seconds later,
  // carries the whole 17-bit count of seconds since midnight of the flight's first day.
  if (dT >= 0 && dT <= 7) {
    tValue = static_cast<std::uint32_t>(dT);
    tBits = 3;
  } else {
    if (seconds < 0 || seconds > 131071) throw SimError("a flight longer than the instrument's clock counts");
    tValue = static_cast<std::uint32_t>(seconds);
    tBits = 17;
    flags |= 1u << 8;
  }
  s.t = seconds;
  // F: a new value now and then, else no change.
  const bool newF = index % 25 == 0;
  if (newF) flags |= 1u << 11;
  std::uint32_t latValue, lonValue;
  int latBits, lonBits;
  EncodeCoordinate(static_cast<float>(fix.latitude * kPiValue / 180.0), s.lat, flags, 12, 15, latValue, latBits);
  EncodeCoordinate(static_cast<float>(fix.longitude * kPiValue / 180.0), s.lon, flags, 13, 16, lonValue, lonBits);

  BitWriter w;
  // The flags lead the record, so every value had to be chosen before this. They alone tell the
  // width of each field.
  w.Put(flags & 0x3FF, 10);
  w.Put(flags >> 10 & 0xFF, 8);
  w.Put(aValue, aBits);
  w.Put(0, 4);  // B, C, D unchanged
  w.Put(0, 3);
  w.Put(0, 2);
  w.Put(tValue, tBits);
  w.Put(newF ? static_cast<std::uint32_t>(index % 200) : 0u, newF ? 8 : 3);
  w.Put(latValue, latBits);
  w.Put(lonValue, lonBits);
  return out + w.Take();
}

struct Civil {
  int year, month, day;
};
// Turns days since 1970-01-01 into a date. The shift counts from 1 March of year 0, so a leap day
// ends its year and 146097 days make a 400-year era; January and February then need the year
// raised by one.
Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Lays bytes into the ring from `at` on.
class RingCursor {
 public:
  RingCursor(std::vector<std::uint8_t>& bytes, std::uint32_t at) : bytes_(bytes), at_(at) {}
  std::uint32_t At() const { return at_; }
  void Put(std::string_view s) {
    for (char c : s) {
      if (++used_ > kGraviterRingSize) throw SimError("the flights do not fit into the instrument's memory");
      bytes_[at_] = static_cast<std::uint8_t>(c);
      at_ = NextInRing(at_);
    }
  }
  // Three bytes, highest first: 131071 becomes 01 FF FF. It fills places already set aside, so
  // used_ does not count them.
  void PutPointer(std::uint32_t at, std::uint32_t value) {
    for (int i = 2; i >= 0; --i) {
      bytes_[at] = static_cast<std::uint8_t>(value >> (8 * i));
      at = NextInRing(at);
    }
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint32_t at_;
  std::uint32_t used_ = 0;
};

// 13 bytes: the 3-byte pointer, eight single-byte values and the 16-bit count, high byte first.
// The start day is byte 3, which Lay replaces when firstDayByte is set.
std::string Header(const GraviterStart& start, const GraviterStart& end, int format, int records) {
  std::string h(3, '\0');  // the pointer, set once the next record's place is known
  for (int v : {start.day, start.month, start.year - 2000, start.hour, start.minute, end.hour, end.minute, format}) {
    h.push_back(static_cast<char>(v));
  }
  h.push_back(static_cast<char>(records >> 8));
  h.push_back(static_cast<char>(records & 0xFF));
  return h;
}

}  // namespace

GraviterMemory::GraviterMemory() : bytes_(kGraviterMemorySize, 0xFF) {
  bytes_[kGraviterImageFirst] = 'y';
  for (std::uint32_t name = kGraviterNameFirst; name < kGraviterNameFirst + 20; ++name) bytes_[name] = ' ';
}

void GraviterMemory::Lay(const std::vector<std::vector<DigiflyFix>>& flights, const std::vector<GraviterStart>& empty,
                         const GraviterLayout& layout) {
  if (layout.firstFlight < kGraviterRingFirst || layout.firstFlight > kGraviterRingLast) {
    throw SimError("the first flight must lie in the ring (1700 to 131071)");
  }
  places_.clear();
  RingCursor cursor(bytes_, layout.firstFlight);
  std::vector<std::uint32_t> starts;
  for (const std::vector<DigiflyFix>& fixes : flights) {
    // The double remainder rounds down before 1970 too: time -1 gives 86399 and so midnight of
    // 1969-12-31. Each flight needs at least one fix.
    const std::int64_t dayStart = fixes.front().time - ((fixes.front().time % 86400) + 86400) % 86400;
    const Civil date = CivilFromDays(dayStart / 86400);
    const std::int64_t first = fixes.front().time - dayStart, last = fixes.back().time - dayStart;
    const GraviterStart start{date.year, date.month, date.day, static_cast<int>(first / 3600), static_cast<int>(first / 60 % 60)};
    // After midnight last exceeds 86400: 90000 is hour 25, written as 1.
    const GraviterStart end{0, 0, 0, static_cast<int>(last / 3600 % 24), static_cast<int>(last / 60 % 60)};
    std::string records;
    State s;
    int count = 0;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      const std::string one = EncodeFix(fixes[i], fixes[i].time - dayStart, s, static_cast<int>(i));
      // EncodeFix writes two records for every tenth fix, so 10 fixes count as 11.
      count += static_cast<int>(i % 10 == 9) + 1;
      records += one;
      if (layout.repeatRecords) {
        // The same position again: every value unchanged.
        BitWriter w;
        w.Put(1u << 9, 10);
        w.Put(0, 8);
        // These 32 zero bits are the short forms of all the fields; with 18 flag bits they make
        // 50, padded to 7 bytes.
        w.Put(0, 3 + 4 + 3 + 2 + 3 + 3 + 7 + 7);
        records += w.Take();
        ++count;
      }
    }
    if (count > 0xFFFF) throw SimError("a flight of more records than its count can say");
    starts.push_back(cursor.At());
    places_.push_back({cursor.At(), 0, count, static_cast<int>(fixes.size())});
    std::string header = Header(start, end, 3, count);
    if (places_.size() == 1 && layout.firstDayByte >= 0) header[3] = static_cast<char>(layout.firstDayByte);
    cursor.Put(header);
    cursor.Put(records);
  }
  for (const GraviterStart& e : empty) {
    starts.push_back(cursor.At());
    places_.push_back({cursor.At(), 0, 0, 0});
    std::string header = Header(e, e, 2, 0);
    if (places_.size() == 1 && layout.firstDayByte >= 0) header[3] = static_cast<char>(layout.firstDayByte);
    cursor.Put(header);
  }
  const std::uint32_t endMark = cursor.At();
  cursor.Put(std::string(3, '\xFF'));
  // A pointer can be set only once the next start is known. The last one leads to the end mark, or
  // back to the first entry when listLoops is set, so following the chain then meets no end.
  for (std::size_t i = 0; i < places_.size(); ++i) {
    places_[i].next = i + 1 < places_.size() ? starts[i + 1] : endMark;
    if (i + 1 == places_.size() && layout.listLoops) places_[i].next = starts.front();
    cursor.PutPointer(places_[i].at, places_[i].next);
  }
  cursor.PutPointer(kGraviterImageFirst + 1, places_.empty() ? kGraviterEndMark : starts.front());
}

std::string GraviterMemory::Bytes(std::uint32_t first, std::uint32_t last) const {
  return std::string(bytes_.begin() + first, bytes_.begin() + last + 1);
}

// An address past the end is ignored. places_ keeps describing what Lay laid, even when a header
// byte is overwritten.
void GraviterMemory::Write(std::uint32_t address, std::uint8_t byte) {
  if (address < bytes_.size()) bytes_[address] = byte;
}

}  // namespace kx::sim
