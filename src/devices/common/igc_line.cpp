#include "devices/common/igc_line.h"

#include <new>

#include "access/byte_link.h"
#include "devices/common/field_text.h"

namespace kx {

namespace {

// Characters first..last of the line, counted from 1 at the record letter.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
  // Columns 6 to 7 become substr(5, 2). Callers check the line's length first, because substr
  // throws when the start lies past the end.
  return line.substr(first - 1, last - first + 1);
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool TwoDigits(std::string_view s, int& value) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
  value = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

void SetDate(IgcTrackState& state, int day, int month, int year) {
  CalendarTime c;
  c.year = static_cast<std::uint16_t>(2000 + year);
  c.month = static_cast<std::uint16_t>(month);
  c.day = static_cast<std::uint16_t>(day);
  // A date record may also come in mid-track. The day offset and previous time are cleared with
  // it, or a date sent after midnight would count that day twice.
  state.dateBase = CalendarToTrackTime(c);
  state.dayOffset = 0;
  state.previousTimeOfDay = 0;
}

int DecodeDate(IgcTrackState& state, std::string_view line, const IgcDecodeOptions& options) {
  // Other H records, and date records too short to hold six digits, are passed over without a
  // fault.
  if (line.size() < 11 || line.substr(0, 5) != "HFDTE") return kIgcOk;
  const std::string_view dayText = Columns(line, 6, 7);
  const std::string_view monthText = Columns(line, 8, 9);
  const std::string_view yearText = Columns(line, 10, 11);
  if (options.strictDate) {
    int day = 0, month = 0, year = 0;
    if (!TwoDigits(dayText, day) || !TwoDigits(monthText, month) || !TwoDigits(yearText, year) ||
        day < 1 || day > 31 || month < 1 || month > 12) {
      return kIgcDateYear;
    }
    SetDate(state, day, month, year);
    return kIgcOk;
  }
  // The year is read first, then month and day, so the first fault in that order gives the code.
  // Blanks read as 0, which month and day refuse but the year takes as 2000.
  const auto year = ReadLenientUnsigned(yearText);
  if (!year) return kIgcDateYear;
  const auto month = ReadLenientUnsigned(monthText);
  if (!month) return kIgcDateMonth;
  if (*month == 0 || *month > 12) return kIgcDateMonthRange;
  const auto day = ReadLenientUnsigned(dayText);
  if (!day) return kIgcDateDay;
  if (*day == 0 || *day > 31) return kIgcDateDayRange;
  SetDate(state, *day, *month, *year);
  return kIgcOk;
}

int DecodeARecord(IgcTrackState& state, std::string_view line) {
  if (line.size() < 7) return kIgcARecordTooShort;
  // A CR counts as a character here but is not alphanumeric, so "AXYZ12" with a CR passes the
  // length test and fails in this loop.
  for (std::size_t i = 1; i < 7; ++i) {
    if (!IsAsciiAlnum(line[i])) return kIgcARecordCharacter;
  }
  state.manufacturer = std::string(Columns(line, 2, 4));
  state.identifier = std::string(Columns(line, 5, 7));
  return kIgcOk;
}

// Reads degrees, minutes and thousandths of minutes into radians.
int ReadAngle(std::string_view line, std::size_t degFirst, std::size_t degLast, int maxDegrees,
              int thousandthsCode, int minutesCode, int degreesCode, int rangeCode, double& radians) {
  // Minutes and thousandths follow the degrees directly, so their columns are counted from
  // degLast. "01130500" with three degree digits is 11 degrees and 30.500 minutes, about 11.508333
  // degrees.
  const auto thousandths = ReadLenientUnsigned(Columns(line, degLast + 3, degLast + 5));
  if (!thousandths) return thousandthsCode;
  const auto minutes = ReadLenientUnsigned(Columns(line, degLast + 1, degLast + 2));
  if (!minutes) return minutesCode;
  const auto degrees = ReadLenientUnsigned(Columns(line, degFirst, degLast));
  if (!degrees) return degreesCode;
  if (*degrees > maxDegrees) return rangeCode;
  radians = *degrees * kPi / 180.0 + *minutes * kPi / 10800.0 + *thousandths * kPi / 10800000.0;
  return kIgcOk;
}

// The I record: "I", the count of extensions, then for each its start and
// finish byte and its three-letter code. Only the last finish byte is
// kept; a record that does not read so declares nothing.
void DecodeExtensions(IgcTrackState& state, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  state.fixLength = 0;
  if (line.size() < 3) return;
  const auto count = ReadLenientUnsigned(Columns(line, 2, 3));
  if (!count || *count == 0 || line.size() < 3 + 7 * static_cast<std::size_t>(*count)) return;
  // Each extension takes 7 characters after the first 3. In "I023638FXA3940SIU" the last one
  // starts at offset 3 + 7 = 10, and its finish byte in columns 13 and 14 gives a length of 40.
  const std::size_t last = 3 + 7 * (static_cast<std::size_t>(*count) - 1);
  const auto finish = ReadLenientUnsigned(Columns(line, last + 3, last + 4));
  // The fixed part of a fix is 35 characters long, so a finish byte up to 35 declares no
  // extension.
  if (finish && *finish > 35) state.fixLength = static_cast<std::size_t>(*finish);
}

int DecodeFix(IgcTrackState& state, std::string_view line) {
  // The CR is counted here. A fix of 34 characters and a CR gets through and is then refused as
  // kIgcAltitude, since column 35 is not a digit.
  if (line.size() < 35) return kIgcFixTooShort;
  // A fix shorter than its declared extensions lost a byte on the way, and
  // every field after it has moved: its digits would read as other values.
  std::string_view record = line;
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  if (state.fixLength > 0 && record.size() < state.fixLength) return kIgcFixTooShort;
  TrackPoint p;
  // The fields are read roughly from right to left, and this order decides which code a fix with
  // several faults returns. The track state is not touched until all of them have passed, so a
  // refused field leaves it as it was.
  const auto gnss = ReadLenientSigned(Columns(line, 31, 35));
  if (!gnss) return kIgcAltitude;
  const auto pressure = ReadLenientSigned(Columns(line, 26, 30));
  if (!pressure) return kIgcAltitude;
  // Five digits with a sign stay far inside the decimetre range.
  p.altitude = *gnss * 10;
  // Unlike the altitude above, this one is not scaled: "01234" in both fields gives 12340 there
  // and 1234 here.
  p.pressureAltitude = *pressure;

  double lon = 0.0;
  if (int rc = ReadAngle(line, 16, 18, 179, kIgcLonThousandths, kIgcLonMinutes, kIgcLonDegrees,
                         kIgcLonDegreesRange, lon)) {
    return rc;
  }
  if (line[23] == 'W') {
    lon = -lon;
  } else if (line[23] != 'E') {
    return kIgcLonHemisphere;
  }
  double lat = 0.0;
  if (int rc = ReadAngle(line, 8, 9, 89, kIgcLatThousandths, kIgcLatMinutes, kIgcLatDegrees,
                         kIgcLatDegreesRange, lat)) {
    return rc;
  }
  if (line[14] == 'S') {
    lat = -lat;
  } else if (line[14] != 'N') {
    return kIgcLatHemisphere;
  }
  const LatLonSemi semi = RadiansToSemicircles({lat, lon});
  p.latitude = semi.lat;
  p.longitude = semi.lon;

  const auto seconds = ReadLenientUnsigned(Columns(line, 6, 7));
  if (!seconds) return kIgcSeconds;
  // A leap second written as 60 is refused.
  if (*seconds > 59) return kIgcSecondsRange;
  const auto minutes = ReadLenientUnsigned(Columns(line, 4, 5));
  if (!minutes) return kIgcMinutes;
  if (*minutes > 59) return kIgcMinutesRange;
  const auto hours = ReadLenientUnsigned(Columns(line, 2, 3));
  if (!hours) return kIgcHours;
  if (*hours > 23) return kIgcHoursRange;
  const std::uint32_t t = static_cast<std::uint32_t>(*hours * 3600 + *minutes * 60 + *seconds);

  if (state.points.empty()) {
    // Fix times are counted from the date's midnight, so the first fix cannot be placed without
    // one.
    if (state.dateBase == 0) return kIgcFixBeforeDate;
    state.startTime = state.dateBase + t;
    state.dayOffset = 0;
    p.flags = kTrackPointStart;
  } else if (state.previousTimeOfDay >= t + 3600) {
    // Fixes run on past midnight: the time of day starts again from 0.
    state.dayOffset += 86400;
  }
  // Only a step back of an hour or more counts as midnight. After 23:59:58 (86398) a fix at
  // 00:00:02 lies 86402 seconds past the date base, while a fix a few seconds out of order stays
  // on its day.
  p.time = state.dayOffset + state.dateBase + t;
  state.previousTimeOfDay = t;
  try {
    // Growing past the reserved capacity can throw; the caller gets a code like that of any other
    // failed line.
    state.points.push_back(p);
  } catch (const std::bad_alloc&) {
    return kIgcNoMemory;
  }
  return kIgcOk;
}

}  // namespace

void IgcTrackState::Reset(std::size_t capacity) {
  points.clear();
  // Asks to give back the memory of a long earlier track. It has to come before reserve, which it
  // could otherwise undo.
  points.shrink_to_fit();
  points.reserve(capacity);
  dateBase = 0;
  dayOffset = 0;
  previousTimeOfDay = 0;
  gRecords = 0;
  manufacturer.clear();
  identifier.clear();
  startTime = 0;
  fixLength = 0;
}

int DecodeIgcLine(IgcTrackState& state, std::string_view line, const IgcDecodeOptions& options) {
  if (line.empty()) return kIgcOk;
  switch (line[0]) {
    case 'A':
      return DecodeARecord(state, line);
    case 'H':
      return DecodeDate(state, line, options);
    case 'G':
      ++state.gRecords;
      return kIgcOk;
    case 'B':
      return DecodeFix(state, line);
    case 'I':
      DecodeExtensions(state, line);
      return kIgcOk;
    default:
      return kIgcOk;
  }
}

IgcLineAssembler::Event IgcLineAssembler::Push(unsigned char byte) {
  if (!inLine_) {
    if (byte == '\n') {
      ++lineFeeds_;
      return kNeedMore;
    }
    if (byte == '\r') return kNeedMore;
    // Only a capital letter starts a line. The assembler stays between lines after a refusal, so
    // the next byte is again tried as a record letter.
    if (byte < 'A' || byte > 'Z') {
      badByte_ = byte;
      return kBadRecordType;
    }
    buffer_[0] = static_cast<char>(byte);
    length_ = 1;
    inLine_ = true;
    return kNeedMore;
  }
  if (byte == '\n') {
    ++lineFeeds_;
    // The length is kept, so Line() shows the finished line until the next record letter
    // overwrites the buffer.
    inLine_ = false;
    return kLineDone;
  }
  // The LF was handled above and is never stored, so a line that fills all 82 characters can still
  // end properly.
  if (length_ >= kCapacity) return kLineTooLong;
  buffer_[length_++] = static_cast<char>(byte);
  return kNeedMore;
}

void IgcLineAssembler::Reset() {
  length_ = 0;
  inLine_ = false;
  badByte_ = 0;
  lineFeeds_ = 0;
}

void IgcReceiver::StartTrack(std::size_t capacity) {
  lines.Reset();
  track.Reset(capacity);
}

IgcFeedResult FeedIgcBytes(IgcReceiver& receiver, std::string_view chunk,
                           const IgcLineCallback& afterLine) {
  for (char c : chunk) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kXon || byte == kXoff) continue;
    if (receiver.raw) {
      try {
        // Stored before the assembler judges it, so a refused byte is in the raw text too.
        receiver.raw->push_back(c);
      } catch (const std::bad_alloc&) {
        return {IgcFeedResult::kNoMemory, 0};
      }
    }
    switch (receiver.lines.Push(byte)) {
      case IgcLineAssembler::kNeedMore:
        break;
      case IgcLineAssembler::kBadRecordType:
        return {IgcFeedResult::kBadRecordType, receiver.lines.BadByte()};
      case IgcLineAssembler::kLineTooLong:
        return {IgcFeedResult::kLineTooLong, 0};
      case IgcLineAssembler::kLineDone: {
        const std::size_t before = receiver.track.points.size();
        const int rc = DecodeIgcLine(receiver.track, receiver.lines.Line(), receiver.options);
        // The decoder's codes are negative and the result carries them as positive numbers: -7
        // becomes 7.
        if (rc < 0) return {IgcFeedResult::kFormatError, -rc};
        if (afterLine) afterLine(receiver.track, receiver.track.points.size() > before);
        break;
      }
    }
  }
  // An unfinished line stays in the assembler, so a chunk may end anywhere and the next call
  // continues it.
  return {};
}

bool IgcLineEndsLost(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    const bool insideLine = text[i - 1] != '\n' && text[i - 1] != '\r';
    // In "G12\rG34\n" the CR follows a 2 and precedes a G, so an LF was lost. A CR at the very end
    // is not judged, as its LF may simply not have come.
    if (insideLine && i + 1 < text.size() && text[i + 1] != '\n') return true;
  }
  const std::size_t lf = text.rfind('\n');
  const std::string_view tail = lf == std::string_view::npos ? text : text.substr(lf + 1);
  // CRs alone after the last LF are no loss, and an empty text has lost nothing. A text without an
  // LF is all tail.
  return tail.find_first_not_of('\r') != std::string_view::npos;
}

}  // namespace kx
