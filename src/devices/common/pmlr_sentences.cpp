/*
 * Builds the "$PMLR" command text, assembles received bytes into checked frames and turns raw
 * records into numbers. Push is a state machine fed one byte per call; the frame it fills stays
 * readable after kFrame until the next mark byte clears it. The decoders work apart from the
 * reader, each on the bytes of a single record.
 */
#include "devices/common/pmlr_sentences.h"

#include <cstdio>

namespace kx {

// Fields "06,00" give "$PMLR,06,00,", whose characters add up to 681, so the check is 02A9, as in
// kPmlrStop.
std::string PmlrCommand(std::string_view fields) {
  std::string text = "$PMLR," + std::string(fields) + ",";
  unsigned sum = 0;
  // Without the cast a character above 127 would count as negative where char is signed.
  for (char c : text) sum += static_cast<unsigned char>(c);
  char check[8];
  std::snprintf(check, sizeof check, "%04X\r\n", sum & 0xFFFFu);
  return text + check;
}

void PmlrFrameReader::Reset() {
  state_ = kIdle;
  fault_ = PmlrFrameFault::kNone;
}

// The offending byte is used up: even if it equals the mark, it does not start a new frame.
PmlrFrameReader::Step PmlrFrameReader::Fail(PmlrFrameFault fault) {
  state_ = kIdle;
  fault_ = fault;
  return Step::kFault;
}

PmlrFrameReader::Step PmlrFrameReader::Push(std::uint8_t c) {
  // The check covers the mark through the last record or kind text byte. What is added while idle
  // does not matter, because the mark sets the sum afresh.
  if (state_ < kCheckHigh) sum_ += c;
  switch (state_) {
    case kIdle:
      if (c != kPmlrFrameMark) return Step::kMore;
      sum_ = c;
      frame_ = PmlrFrame{};
      state_ = kSequence;
      return Step::kMore;
    case kSequence:
      frame_.sequence = c;
      state_ = kLetter;
      return Step::kMore;
    case kLetter:
      if (c != static_cast<std::uint8_t>(layout_.letter)) return Fail(PmlrFrameFault::kBadLetter);
      state_ = kType;
      return Step::kMore;
    case kType:
      if (c != layout_.type) return Fail(PmlrFrameFault::kBadType);
      state_ = kKind;
      return Step::kMore;
    case kKind:
      // The byte read in this state is already the text's first character, so comparing goes on at
      // index 1.
      kindMatched_ = 1;
      if (c == 0) {
        frame_.kind = PmlrFrameKind::kData;
        state_ = kCount;
      } else if (c == 'D') {
        frame_.kind = PmlrFrameKind::kStart;
        kindText_ = "DEBUT";
        state_ = kKindText;
      } else if (c == 'F') {
        frame_.kind = PmlrFrameKind::kEnd;
        kindText_ = "FIN";
        state_ = kKindText;
      } else if (c == 'R' && layout_.restartFrames) {
        frame_.kind = PmlrFrameKind::kRestart;
        kindText_ = "RESTART";
        state_ = kKindText;
      } else {
        return Fail(PmlrFrameFault::kUnknownKind);
      }
      return Step::kMore;
    case kKindText:
      if (c != static_cast<std::uint8_t>(kindText_[kindMatched_])) {
        switch (frame_.kind) {
          case PmlrFrameKind::kStart:
            return Fail(PmlrFrameFault::kBrokenStart);
          case PmlrFrameKind::kEnd:
            return Fail(PmlrFrameFault::kBrokenEnd);
          default:
            return Fail(PmlrFrameFault::kBrokenRestart);
        }
      }
      // Text frames carry no count and no records; the check follows at once.
      if (++kindMatched_ == kindText_.size()) state_ = kCheckHigh;
      return Step::kMore;
    case kCount:
      if (c == 0 || c > layout_.maxRecords) return Fail(PmlrFrameFault::kBadCount);
      frame_.count = c;
      frame_.records.reserve(static_cast<std::size_t>(c) * layout_.recordSize);
      recordBytes_ = static_cast<std::size_t>(c) * layout_.recordSize;
      state_ = kRecords;
      return Step::kMore;
    case kRecords:
      frame_.records.push_back(c);
      if (frame_.records.size() == recordBytes_) state_ = kCheckHigh;
      return Step::kMore;
    case kCheckHigh:
      carried_ = static_cast<std::uint16_t>(c << 8);
      state_ = kCheckLow;
      return Step::kMore;
    case kCheckLow:
      carried_ = static_cast<std::uint16_t>(carried_ | c);
      if (carried_ != (sum_ & 0xFFFFu)) return Fail(PmlrFrameFault::kBadCheck);
      state_ = kCr;
      return Step::kMore;
    case kCr:
      if (c != '\r') return Fail(PmlrFrameFault::kNoCr);
      state_ = kLf;
      return Step::kMore;
    case kLf:
      if (c != '\n') return Fail(PmlrFrameFault::kNoLf);
      state_ = kIdle;
      return Step::kFrame;
  }
  return Step::kMore;
}

namespace {

std::uint32_t Be32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

PmlrRecord DecodePmlrRecordTail(const std::uint8_t* b) {
  PmlrRecord r;
  r.time = Be32(b);
  r.latitude = static_cast<std::int32_t>(Be32(b + 4));
  r.longitude = static_cast<std::int32_t>(Be32(b + 8));
  std::int32_t alt = b[12] << 16 | b[13] << 8 | b[14];
  // Extends the sign of the 24-bit value: FF FF F6 reads as 16777206 and becomes -10, one metre
  // below zero.
  if (alt & 0x800000) alt -= 0x1000000;
  r.altitude = alt;
  r.flag = b[15];
  return r;
}

PmlrRecord DecodePmlrTrackRecord(const std::uint8_t* b) {
  PmlrRecord r = DecodePmlrRecordTail(b + 2);
  r.number = b[0] << 8 | b[1];
  return r;
}

}  // namespace kx
