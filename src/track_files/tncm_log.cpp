/*
 * Decodes a text log line by line into track points with absolute times. TncmDecoder works as a
 * state machine: it skips lines until a header parses, then needs a block time line, then collects
 * positions until the next time line or "@EOF" closes the block. Times are given only at closing,
 * because after a damaged line they are counted back from the block's end. ReadTopNavigatorLog
 * splits a whole text into lines, feeds them in and hands over the points only when both the
 * header and the end record were seen.
 */
#include "track_files/tncm_log.h"

#include <new>

#include "core/ascii_text.h"

namespace kx {

namespace {

// Positions come in 1/6000 of a degree, so 540000 is 90 degrees and becomes 2^30 semicircles.
constexpr double kTncmToSemicircle = 1988.410785185;  // 2^31 / (180 * 6000)
constexpr std::size_t kBlockMax = 40;
constexpr std::uint32_t kBlockSpan = 30;  // seconds a block covers, one position a second

bool Decimal(char c) { return c >= '0' && c <= '9'; }

bool AllHex(std::string_view s) {
  for (char c : s) {
    if (HexDigitValue(c) < 0) return false;
  }
  return true;
}

bool AllDecimal(std::string_view s) {
  for (char c : s) {
    if (!Decimal(c)) return false;
  }
  return true;
}

// There is no overflow check; the callers here pass two digits.
std::optional<int> DecimalValue(std::string_view s) {
  if (s.empty() || !AllDecimal(s)) return std::nullopt;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::optional<std::uint32_t> HexValue(std::string_view s) {
  if (s.empty() || !AllHex(s)) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) v = v * 16 + static_cast<std::uint32_t>(HexDigitValue(c));
  return v;
}

// Reads the low bits as two's complement: 0xFFFE with 16 bits is 65534 - 65536 = -2. bits must be
// below 32, or the shift loses the value to subtract.
std::int32_t Signed(std::uint32_t v, int bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return v & sign ? static_cast<std::int32_t>(v) - static_cast<std::int32_t>(sign << 1) : static_cast<std::int32_t>(v);
}

}  // namespace

std::string TrimTncmText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    if (c == ' ') {
      // A blank is only remembered here and written before the next other character, so leading
      // and trailing ones never reach out: "  a  b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::optional<TncmHeader> ParseTncmHeader(std::string_view line) {
  if (line.size() != 78 || line.substr(0, 3) != "@TN") return std::nullopt;
  TncmHeader h;
  // Any character other than '0' and '2' selects format 1.
  h.format = line[3] == '0' ? 0 : line[3] == '2' ? 2 : 1;
  const auto serial = HexValue(line.substr(4, 4));
  const auto yy = DecimalValue(line.substr(14, 2));
  const auto month = DecimalValue(line.substr(16, 2));
  const auto day = DecimalValue(line.substr(18, 2));
  if (!serial || !yy || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // These fields are checked for their digits but their values are not kept.
  if (!AllDecimal(line.substr(20, 8)) || !AllHex(line.substr(41, 28)) || !AllHex(line.substr(71, 6))) {
    return std::nullopt;
  }
  h.serial = *serial;
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(2000 + *yy);
  c.month = static_cast<std::uint16_t>(*month);
  c.day = static_cast<std::uint16_t>(*day);
  h.dateBase = CalendarToTrackTime(c);
  return h;
}

std::optional<std::uint32_t> ParseTncmBlockTime(std::string_view line) {
  if (line.size() != 14) return std::nullopt;
  const auto hh = DecimalValue(line.substr(0, 2));
  const auto mm = DecimalValue(line.substr(2, 2));
  const auto ss = DecimalValue(line.substr(4, 2));
  if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
  if (!AllHex(line.substr(6, 4)) || !Decimal(line[10]) || line.substr(11, 2) != "AC") return std::nullopt;
  // 123015 gives 43200 + 1800 + 15 = 45015.
  return static_cast<std::uint32_t>(*hh * 3600 + *mm * 60 + *ss);
}

// Needs header_ to be set, since the format decides the line length and which altitudes are
// present. The digits after the altitudes must be hexadecimal but are not decoded.
std::optional<TncmDecoder::Entry> TncmDecoder::ParsePosition(std::string_view line) const {
  const int format = header_->format;
  const std::size_t length = format == 2 ? 34 : 30;
  if (line.size() != length || !AllHex(line)) return std::nullopt;
  Entry e;
  e.lat = Signed(*HexValue(line.substr(0, 6)), 24);
  e.lon = Signed(*HexValue(line.substr(6, 6)), 24);
  if (e.lat < -540000 || e.lat > 540000 || e.lon < -1080000 || e.lon > 1080000) return std::nullopt;
  // Format 0 has only the pressure altitude, format 1 only the GNSS one, and format 2 has both
  // with pressure first.
  const std::int32_t first = Signed(*HexValue(line.substr(12, 4)), 16);
  if (format == 0) {
    e.pressure = first;
  } else if (format == 1) {
    e.gnss = first;
  } else {
    e.pressure = first;
    e.gnss = Signed(*HexValue(line.substr(16, 4)), 16);
  }
  e.good = true;
  return e;
}

// Gives every good entry its time, then stores the points. All checks run in the first loop, so a
// block that fails adds no points and makes no callbacks.
int TncmDecoder::CloseBlock(bool last) {
  const std::int64_t base = static_cast<std::int64_t>(header_->dateBase) + dayOffset_ + blockTime_ - utcOffset_;
  const auto n = static_cast<std::int64_t>(block_.size());
  std::vector<std::int64_t> times(block_.size(), -1);
  bool badSeen = false;
  bool goodAfterBad = false;
  for (std::int64_t i = 0; i < n; ++i) {
    const Entry& e = block_[static_cast<std::size_t>(i)];
    if (!e.good) {
      // Only one run of bad entries can be bridged: good entries before it are timed from the
      // start, those after it from the end, and any between two runs would have no anchor.
      if (goodAfterBad) return 11;
      badSeen = true;
      continue;
    }
    if (!badSeen) {
      if (i >= static_cast<std::int64_t>(kBlockSpan)) return 13;
      times[static_cast<std::size_t>(i)] = base + i;
      continue;
    }
    goodAfterBad = true;
    // The last block may stop early, so its end gives no time to count back from.
    if (last) return 10;
    // The final entry is taken as second 29. With 28 entries and a bad one at index 10, index 11
    // gets 11 - 28 + 30 = 13 and index 27 gets 29.
    const std::int64_t offset = i - n + static_cast<std::int64_t>(kBlockSpan);
    if (offset < 0) return 14;
    times[static_cast<std::size_t>(i)] = base + offset;
  }
  if (badSeen) ++blocksWithErrors_;
  for (std::size_t i = 0; i < block_.size(); ++i) {
    // Bad entries still hold the -1 they started with.
    if (times[i] < 0) continue;
    const Entry& e = block_[i];
    TrackPoint p;
    p.flags = points.empty() ? kTrackPointStart : 0;
    p.time = static_cast<TrackTime>(times[i] < 0 ? 0 : times[i]);
    p.latitude = RoundHalfAway(e.lat * kTncmToSemicircle);
    p.longitude = RoundHalfAway(e.lon * kTncmToSemicircle);
    p.altitude = e.gnss * 10;
    p.pressureAltitude = e.pressure;
    points.push_back(p);
    if (onPoint) onPoint(p);
  }
  block_.clear();
  if (onBlock) onBlock();
  return 0;
}

int TncmDecoder::Line(std::string_view raw) {
  const std::string line = TrimTncmText(raw);
  if (line.empty() || ended_) return 0;
  if (!header_) {
    // A line that is not a header leaves header_ empty and is passed over without an error.
    header_ = ParseTncmHeader(line);
    return 0;
  }
  const auto time = ParseTncmBlockTime(line);
  if (!inBlock_) {
    if (!time) return 1;
    inBlock_ = true;
    blockTime_ = *time;
    return 0;
  }
  if (line == "@EOF") {
    ended_ = true;
    return CloseBlock(true);
  }
  if (time) {
    // The old block must be closed before blockTime_ and dayOffset_ change, because its times are
    // computed from them. Adding 10 tells these codes from those of the closing at "@EOF".
    const int closed = CloseBlock(false);
    if (closed != 0) return closed + 10;
    std::uint32_t gap = *time - blockTime_;
    if (*time < blockTime_) {
      // Past midnight: the log runs into the next day.
      dayOffset_ += 86400;
      // From 23:59:45 to 00:00:15 this is 15 + 86400 - 86385 = 30, just enough for a full block.
      gap = *time + 86400 - blockTime_;
    }
    if (gap < kBlockSpan) return 2;
    blockTime_ = *time;
    return 0;
  }
  if (block_.size() >= kBlockMax) return 3;
  const auto entry = ParsePosition(line);
  // An unreadable line still takes a place as a bad entry, so CloseBlock can see where the damage
  // lies.
  block_.push_back(entry ? *entry : Entry{});
  return 0;
}

TrackFileRead ReadTopNavigatorLog(std::string_view text, const TrackReadContext& context) {
  TrackFileRead read;
  read.caption = kTopNavLogCaption;
  TncmDecoder decoder(context.utcOffsetForTN);
  try {
    decoder.points.reserve(100);
    int lineNumber = 0;
    while (!text.empty() && !decoder.Ended()) {
      ++lineNumber;
      const std::size_t lf = text.find('\n');
      std::string_view line = text.substr(0, lf);
      text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Measured without the line ending but before blanks are trimmed.
      if (line.size() >= kTncmLineMax) {
        read.error = "Error 1 on line " + std::to_string(lineNumber);
        return read;
      }
      const int code = decoder.Line(line);
      if (code != 0) {
        read.error = "Error " + std::to_string(code) + " on block line " + std::to_string(lineNumber);
        return read;
      }
    }
  } catch (const std::bad_alloc&) {
    // Starts again from an empty result so that nothing half-built is returned.
    read = TrackFileRead{};
    read.caption = kTopNavLogCaption;
    read.error = "Track log memory allocation";
    return read;
  }
  if (!decoder.HeaderSeen()) {
    read.error = "Missing start record";
    return read;
  }
  if (!decoder.Ended()) {
    read.error = "Missing end-of-file record";
    return read;
  }
  read.points = std::move(decoder.points);
  // Format 1 is the one without a pressure altitude.
  read.hasPressureAltitude = decoder.Header()->format != 1;
  if (decoder.BlocksWithErrors() > 0 && !read.points.empty()) {
    read.note = "Error(s) in " + std::to_string(decoder.BlocksWithErrors()) + " block(s) ignored";
  }
  return read;
}

}  // namespace kx
