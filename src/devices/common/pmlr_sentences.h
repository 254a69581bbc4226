#pragma once
// The "$PMLR" command set and the binary frames of its dumps, as the MLR
// receivers and the loggers built on them (LogIt, Tracklogger) share them:
// the commands with their 16-bit check, the frame reader and the 18-byte
// track record. Each family keeps its own identification reader and maps
// the reader's faults to its own codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"

namespace kx {

// "$PMLR," fields, ",", the check as four upper-case hexadecimal digits,
// CR LF. The check is the sum of every character from the "$" to the comma
// before it, modulo 65536.
std::string PmlrCommand(std::string_view fields);

inline constexpr std::string_view kPmlrStop = "$PMLR,06,00,02A9\r\n";
inline constexpr std::string_view kPmlrIdentify = "$PMLR,26,01,01,0339\r\n";

// Seconds between the receivers' epoch (1980-01-06) and track time's.
inline constexpr std::int64_t kPmlrEpochOffset = 315100800;

inline constexpr std::uint8_t kPmlrFrameMark = 0x8B;
inline constexpr std::size_t kPmlrTrackRecordSize = 18;
inline constexpr std::size_t kPmlrWaypointRecordSize = 22;

struct PmlrFrameLayout {
  char letter = 'T';          // "T" track frames, "W" waypoint frames
  std::uint8_t type = 1;      // the byte after the letter
  std::size_t recordSize = kPmlrTrackRecordSize;
  int maxRecords = 27;
  bool restartFrames = false;  // "RESTART" is a kind of its own
};

enum class PmlrFrameKind { kData, kStart, kEnd, kRestart };

struct PmlrFrame {
  PmlrFrameKind kind = PmlrFrameKind::kData;
  int sequence = 0;
  int count = 0;                      // data frames: records
  std::vector<std::uint8_t> records;  // count * recordSize bytes
};

// What went wrong with a frame.
enum class PmlrFrameFault {
  kNone = 0,
  kBadLetter,     // third byte
  kBadType,       // fourth byte
  kUnknownKind,   // neither 0 nor the start of a kind text
  kBrokenStart,   // "DEBUT" broken off
  kBrokenEnd,     // "FIN"
  kBrokenRestart, // "RESTART"
  kBadCount,      // record count 0 or above the layout's limit
  kBadCheck,
  kNoCr,
  kNoLf,
};

// Assembles frames byte by byte. Outside a frame only the mark byte starts
// one; a fault ends the frame and the reader is outside again.
class PmlrFrameReader {
 public:
  explicit PmlrFrameReader(PmlrFrameLayout layout) : layout_(layout) {}
  enum class Step { kMore, kFrame, kFault };
  Step Push(std::uint8_t byte);
  // After kFrame.
  const PmlrFrame& Frame() const { return frame_; }
  // After kFault.
  PmlrFrameFault Fault() const { return fault_; }
  // True while a frame is being assembled.
  bool InFrame() const { return state_ != kIdle; }
  void Reset();

 private:
  enum State { kIdle, kSequence, kLetter, kType, kKind, kKindText, kCount, kRecords, kCheckHigh, kCheckLow, kCr, kLf };
  Step Fail(PmlrFrameFault fault);
  PmlrFrameLayout layout_;
  State state_ = kIdle;
  std::uint32_t sum_ = 0;
  std::uint16_t carried_ = 0;
  std::string_view kindText_;
  std::size_t kindMatched_ = 0;
  std::size_t recordBytes_ = 0;
  PmlrFrame frame_;
  PmlrFrameFault fault_ = PmlrFrameFault::kNone;
};

// One 18-byte track record (or the last 16 bytes of a waypoint record,
// with number 0), numbers most significant byte first.
struct PmlrRecord {
  int number = 0;
  std::uint32_t time = 0;     // seconds since 1980-01-06
  std::int32_t latitude = 0;  // semicircles
  std::int32_t longitude = 0;
  std::int32_t altitude = 0;  // decimetres
  std::uint8_t flag = 0;
};
PmlrRecord DecodePmlrTrackRecord(const std::uint8_t* record);
// The 16 bytes after a waypoint record's 6-byte identifier.
PmlrRecord DecodePmlrRecordTail(const std::uint8_t* tail);

inline TrackTime PmlrTrackTime(std::uint32_t seconds) {
  return static_cast<TrackTime>(static_cast<std::int64_t>(seconds) - kPmlrEpochOffset);
}

}  // namespace kx
