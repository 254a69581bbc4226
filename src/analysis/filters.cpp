/*
 * Drops unwanted points from a track held in a caller's array, cuts a track into parts at time
 * gaps, and converts times and numbers to and from the text shown in dialogs. The filters share
 * one pattern: a write index w trails the read index k, and whatever lies behind the returned
 * count is leftover. The speed filter needs several passes, so it marks points before it moves
 * them; the vario and timestamp filters decide in one pass against the last kept point.
 * KeepSelectedParts relies on the ascending order in which FindTrackParts fills the table, with
 * the selected flags set in between.
 */
#include "analysis/filters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/geodesy.h"
#include "ui/settings.h"

namespace kx {

namespace {

// The speed analysis marks the points it keeps here; no other code sees it.
constexpr std::uint32_t kKeepMark = 1u << 31;

// Metres per second from earlier to later, 0 for equal times. The time
// difference is unsigned: a step back in time is a huge interval and so a
// speed near 0, never a negative one.
double Speed(const TrackPoint& earlier, const TrackPoint& later) {
  const std::uint32_t dt = later.time - earlier.time;
  // Equal times would divide by zero. The 0 returned instead counts as a slow step, since the
  // speed filter's limit is at least 1.
  if (dt == 0) return 0.0;
  return EllipsoidDistanceOrZero(PointRadians(earlier), PointRadians(later)) / dt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// At least one digit, value never above max.
bool ReadNumber(std::string_view s, std::size_t& i, std::uint32_t max, std::uint32_t* value) {
  // With 64 bits, v * 10 + 9 cannot overflow, because v never exceeds a 32-bit max before the next
  // digit. With max 12, "13" fails at the 3, and *value is then left unwritten.
  std::uint64_t v = 0;
  const std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > max) return false;
    ++i;
  }
  *value = static_cast<std::uint32_t>(v);
  return i > start;
}

// Moves i only on a match, so a failed call leaves the position where it was.
bool Expect(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::size_t ApplyTrackSpeedFilter(std::span<TrackPoint> p) {
  const std::size_t n = p.size();
  if (n < 20) return n;
  // A mark already present in the input would count as a kept point in the compaction below.
  for (auto& pt : p) pt.flags &= ~kKeepMark;

  // The limit comes from the 95th percentile of the step speeds.
  std::array<std::uint32_t, 100> bins{};
  for (std::size_t k = 1; k < n; ++k) {
    double s = Speed(p[k - 1], p[k]);
    // Capped before the cast, as converting a double too large for the integer type is undefined.
    if (s > 1000000.0) s = 1000000.0;
    const auto bin = static_cast<std::size_t>(s);
    // Bins are 1 m/s wide; the last one takes everything from 99 m/s up.
    ++bins[bin < 100 ? bin : 99];
  }
  // There are n - 1 steps, and for n >= 20 the target never exceeds that: 20 points give a target
  // of 19 for 19 steps, 100 points give 95 for 99.
  std::int64_t target = static_cast<std::int64_t>(n) * 19 / 20;
  std::size_t i = 0;
  for (; i < bins.size(); ++i) {
    target -= bins[i];
    if (target <= 0) break;
  }
  if (i == bins.size()) i = bins.size() - 1;
  // Three times the percentile bin leaves room for real bursts: bin 12 gives a limit of 37 m/s.
  // The added 1 keeps the limit above 0 for a track that hardly moves, where the bin is 0.
  const double limit = 3.0 * static_cast<double>(i) + 1.0;

  // The anchor ends the first run of slow steps: a point the sweeps can
  // trust, so one early bad fix cannot become everyone's reference.
  const std::size_t runLength = n <= 10 ? n - 1 : 10;
  std::size_t run = 0;
  std::size_t anchor = 0;
  bool found = false;
  for (std::size_t k = 1; k < n && !found; ++k) {
    if (Speed(p[k - 1], p[k]) < limit) {
      if (++run == runLength) {
        anchor = k;
        found = true;
      }
    } else {
      run = 0;
    }
  }
  // No mark has been set yet and no point moved, so the caller can go on using its old count.
  if (!found) return 0;

  p[anchor].flags |= kKeepMark;
  std::size_t kept = 1;
  std::size_t ref = anchor;
  // Both sweeps measure from the last kept point, not from the neighbour, so a dropped outlier
  // does not spoil the verdict on the point beyond it. Going backwards, p[j] is the earlier of the
  // two and goes first into Speed. The test before the decrement ends the unsigned index at 0.
  for (std::size_t j = anchor; j-- > 0;) {
    if (Speed(p[j], p[ref]) < limit) {
      p[j].flags |= kKeepMark;
      ref = j;
      ++kept;
    }
  }
  ref = anchor;
  for (std::size_t j = anchor + 1; j < n; ++j) {
    if (Speed(p[ref], p[j]) < limit) {
      p[j].flags |= kKeepMark;
      ref = j;
      ++kept;
    }
  }

  std::size_t w = n;
  if (kept != n) {
    w = 0;
    // w never passes k, so each write lands on a point that has already been read.
    for (std::size_t k = 0; k < n; ++k) {
      if (p[k].flags & kKeepMark) p[w++] = p[k];
    }
  }
  // Covers the whole array, leftovers included, so that the private mark does not leave this
  // function.
  for (auto& pt : p) pt.flags &= ~kKeepMark;
  return w;
}

std::size_t ApplyVarioFilter(std::span<TrackPoint> p, std::int32_t varioLimit) {
  const std::size_t n = p.size();
  // A negative limit would remove every point but the first.
  if (n < 2 || varioLimit <= 0) return n;
  // |dAltitude| / dt >= V, in decimetres and without a division, so a climb
  // of exactly V is caught whatever the binary value of 0.1 is.
  const double dmPerSecond = 10.0 * varioLimit;
  std::size_t w = 1;  // p[w - 1] is the reference: the last kept point
  for (std::size_t k = 1; k < n; ++k) {
    const TrackPoint& ref = p[w - 1];
    const std::uint32_t dt = p[k].time - ref.time;
    const double climb = std::fabs(static_cast<double>(p[k].altitude) - static_cast<double>(ref.altitude));
    // With a limit of 5 and 2 seconds between the points the bound is 100 dm: a change of 99 dm
    // stays, 100 dm goes. A dropped point does not become the reference, so the next one is
    // measured from the same kept point over a longer time.
    if (dt == 0 || climb >= dmPerSecond * dt) continue;
    p[w++] = p[k];
  }
  return w;
}

std::size_t CountBackwardTimestamps(std::span<const TrackPoint> p, std::ptrdiff_t* firstIndex) {
  *firstIndex = -1;
  if (p.empty()) return 0;
  std::size_t count = 0;
  // Holds the highest time so far, which is also the time of the last point
  // RemoveBackwardTimestamps would keep, so this count equals the number that function removes.
  // Times 10, 20, 15, 18, 20 give a count of 2 and a first index of 2.
  TrackTime latest = p[0].time;
  for (std::size_t k = 1; k < p.size(); ++k) {
    if (p[k].time < latest) {
      if (count++ == 0) *firstIndex = static_cast<std::ptrdiff_t>(k);
    } else {
      latest = p[k].time;
    }
  }
  return count;
}

std::size_t RemoveBackwardTimestamps(std::span<TrackPoint> p) {
  const std::size_t n = p.size();
  if (n < 2) return n;
  std::size_t w = 1;
  for (std::size_t k = 1; k < n; ++k) {
    // Equal times stay, so the result is non-decreasing but may hold duplicates.
    if (p[k].time >= p[w - 1].time) p[w++] = p[k];
  }
  return w;
}

CompetitionWindow CompetitionWindowFromSettings(const Settings& s) {
  // The settings hold 32-bit signed numbers; track times use all 32 bits.
  return {static_cast<TrackTime>(s.CompTimeStart), static_cast<TrackTime>(s.CompTimeStop)};
}

void StoreCompetitionWindow(const CompetitionWindow& w, Settings& s) {
  s.CompTimeStart = static_cast<std::int32_t>(w.start);
  s.CompTimeStop = static_cast<std::int32_t>(w.stop);
}

bool InCompetitionWindow(TrackTime t, const CompetitionWindow& w) {
  // Without this case a reversed pair of limits would reject every time.
  if (w.start != 0 && w.stop != 0 && w.start >= w.stop) return true;
  return (w.start == 0 || t >= w.start) && (w.stop == 0 || t <= w.stop);
}

bool IsBadTimestamp(TrackTime t) { return t == 0 || t == 0x7FFFFFFFu || t == 0xFFFFFFFFu; }

std::string NoCompetitionPositionsText(int statusBits) {
  std::string text = "No positions found";
  // Both bits can be set at once, and then both reasons appear, each on its own line.
  if (statusBits & kCompDroppedBadTimestamp) text += "\r\nSome removed due to bad timestamp";
  if (statusBits & kCompDroppedByWindow) text += "\r\nSome removed due to time filtering";
  return text;
}

TrackPartTable FindTrackParts(std::span<const TrackPoint> p, std::int32_t gapSeconds) {
  TrackPartTable t;
  if (p.empty()) return t;
  t.count = 1;
  t.parts[0] = {0, 0, false};
  TrackTime latest = p[0].time;
  for (std::size_t k = 1; k < p.size(); ++k) {
    // Such a point stays in the current part, and latest keeps its value, so the next gap is
    // measured from the highest time seen.
    if (p[k].time <= latest) continue;
    const std::int64_t step = static_cast<std::int64_t>(p[k].time - latest);
    latest = p[k].time;
    if (step > gapSeconds || (p[k].flags & kTrackPointStart)) {
      // A part's end is known only when the next one opens, so last is filled in here, or after
      // the loop for the final part. With a gap of 300, times 0, 10, 20, 2000, 2010 give the parts
      // 0-2 and 3-4.
      t.parts[t.count - 1].last = k - 1;
      t.parts[t.count++] = {k, k, false};
      if (t.count == kMaxTrackParts) break;
    }
  }
  t.parts[t.count - 1].last = p.size() - 1;
  return t;
}

// Needs the parts in ascending order without overlap, as FindTrackParts makes them; otherwise a
// move could overwrite points still to be copied. With parts 0-4, 5-9 and 10-12 and the last two
// selected, points 5-9 go to 0, points 10-12 go to 5, and 8 is returned.
std::size_t KeepSelectedParts(std::span<TrackPoint> p, const TrackPartTable& t) {
  std::size_t w = 0;
  for (int i = 0; i < t.count; ++i) {
    const TrackPart& part = t.parts[i];
    if (!part.selected || part.first > part.last || part.last >= p.size()) continue;
    const std::size_t len = part.last - part.first + 1;
    // The destination never lies after the source: memmove is enough.
    if (w != part.first) std::memmove(&p[w], &p[part.first], len * sizeof(TrackPoint));
    w += len;
  }
  return w;
}

std::string FormatTrackPartRow(std::span<const TrackPoint> p, const TrackPart& part) {
  const CalendarTime c = TrackTimeToCalendar(p[part.first].time);
  const std::uint32_t d = p[part.last].time - p[part.first].time;
  char buf[96];
  // Hours are not folded into days: 90000 seconds show as 25:00:00.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d   %02d:%02d:%02d   %u:%02u:%02u", c.day, c.month, c.year, c.hour,
                c.minute, c.second, d / 3600, (d / 60) % 60, d % 60);
  return buf;
}

std::string SplitDialogCaption(std::string_view portName, std::string_view instrument) {
  std::string caption = "Split track (";
  caption += portName;
  if (!instrument.empty()) {
    caption += ", ";
    caption += instrument;
  }
  caption += ")";
  return caption;
}

int ReadInteger(std::string_view s, std::int32_t* value) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t v = 0;
  if (i < s.size()) {
    if (!ReadNumber(s, i, 2147483647u, &v)) return -1;
    SkipBlanks(s, i);
    // Anything left after the number, such as a letter or a second number, makes the whole text
    // invalid; *value is then unchanged.
    if (i != s.size()) return -1;
  }
  *value = static_cast<std::int32_t>(v);
  return 0;
}

int ReadDateTime(std::string_view s, CalendarTime* out) {
  std::size_t i = 0;
  SkipBlanks(s, i);
  std::uint32_t year, month, day, hour, minute, second;
  if (!ReadNumber(s, i, 2999, &year) || !Expect(s, i, '-')) return -1;
  if (!ReadNumber(s, i, 12, &month) || month == 0 || !Expect(s, i, '-')) return -1;
  if (!ReadNumber(s, i, 31, &day) || day == 0) return -1;
  // At least one blank must follow the day; SkipBlanks alone would also accept none.
  if (i >= s.size() || s[i] != ' ') return -1;
  SkipBlanks(s, i);
  if (!ReadNumber(s, i, 23, &hour) || !Expect(s, i, ':')) return -1;
  if (!ReadNumber(s, i, 59, &minute) || !Expect(s, i, ':')) return -1;
  if (!ReadNumber(s, i, 59, &second)) return -1;
  SkipBlanks(s, i);
  if (i != s.size()) return -1;
  // Filled only after the whole text has passed, so a failure leaves *out as it was.
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  c.hour = static_cast<std::uint16_t>(hour);
  c.minute = static_cast<std::uint16_t>(minute);
  c.second = static_cast<std::uint16_t>(second);
  *out = c;
  return 0;
}

std::string FormatCompetitionTime(TrackTime t) {
  if (t == 0) return {};
  const CalendarTime c = TrackTimeToCalendar(t);
  char buf[64];
  // The two blanks between date and time are accepted by ReadDateTime, so a limit shown in a form
  // can be read back unedited.
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d  %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

}  // namespace kx
