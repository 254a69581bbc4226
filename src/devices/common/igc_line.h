#pragma once
// IGC text as instruments send it over a serial line: assembling the
// received bytes into lines and decoding each line into the track being
// received. Several families hand out their flights this way, so nothing
// here knows about ports, jobs or messages; callers turn the codes into
// their own texts.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"

namespace kx {

// Codes of DecodeIgcLine (negative; shown positive in the callers' texts).
enum IgcLineCode : int {
  kIgcOk = 0,
  kIgcDateYear = -1,
  kIgcDateMonth = -2,
  kIgcDateMonthRange = -3,
  kIgcDateDay = -4,
  kIgcDateDayRange = -5,
  kIgcNoMemory = -6,
  kIgcAltitude = -7,
  kIgcLonThousandths = -8,
  kIgcLonMinutes = -9,
  kIgcLonDegrees = -10,
  kIgcLonDegreesRange = -11,
  kIgcLonHemisphere = -12,
  kIgcLatThousandths = -13,
  kIgcLatMinutes = -14,
  kIgcLatDegrees = -15,
  kIgcLatDegreesRange = -16,
  kIgcLatHemisphere = -17,
  kIgcSeconds = -18,
  kIgcSecondsRange = -19,
  kIgcMinutes = -20,
  kIgcMinutesRange = -21,
  kIgcHours = -22,
  kIgcHoursRange = -23,
  kIgcFixTooShort = -24,
  kIgcFixBeforeDate = -25,
  kIgcARecordTooShort = -28,
  kIgcARecordCharacter = -29,
};

struct IgcDecodeOptions {
  // Day, month and year of HFDTE must each be exactly two digits, and every
  // fault of that record gives kIgcDateYear (the stricter families).
  bool strictDate = false;
};

// What has been decoded of the track being received.
struct IgcTrackState {
  std::vector<TrackPoint> points;
  TrackTime dateBase = 0;              // 00:00 UTC of the last HFDTE date, 0 while none
  std::uint32_t dayOffset = 0;         // seconds added after passing midnight
  std::uint32_t previousTimeOfDay = 0;
  int gRecords = 0;
  std::string manufacturer;            // A record, 3 characters; empty while none seen
  std::string identifier;              // A record, 3 characters
  TrackTime startTime = 0;             // time of the first fix
  // The length of a fix record with the extensions the I record declared
  // (its last finish byte); 0 while none was declared.
  std::size_t fixLength = 0;

  bool HasARecord() const { return !manufacturer.empty(); }
  // Empties everything; capacity is what the point array starts with.
  void Reset(std::size_t capacity = 2000);
};

// line: the record letter and what followed it up to (not including) the LF;
// a CR the sender put before the LF is still there. Returns kIgcOk or a
// negative IgcLineCode.
int DecodeIgcLine(IgcTrackState& state, std::string_view line, const IgcDecodeOptions& options = {});

// Assembles received bytes (XON/XOFF already removed) into IGC lines.
class IgcLineAssembler {
 public:
  // The record letter, at most 80 further characters and the CR.
  static constexpr std::size_t kCapacity = 82;

  enum Event : int {
    kNeedMore = 0,
    kLineDone = 1,       // Line() holds the line
    kBadRecordType = -1, // BadByte() started no line
    kLineTooLong = -2,
  };

  Event Push(unsigned char byte);
  std::string_view Line() const { return {buffer_.data(), length_}; }
  unsigned char BadByte() const { return badByte_; }
  // LF bytes seen between lines (every line ends with one).
  int LineFeeds() const { return lineFeeds_; }
  void Reset();

 private:
  std::array<char, kCapacity> buffer_{};
  std::size_t length_ = 0;
  bool inLine_ = false;
  unsigned char badByte_ = 0;
  int lineFeeds_ = 0;
};

// One track's reception: bytes in, points out.
struct IgcReceiver {
  IgcLineAssembler lines;
  IgcTrackState track;
  IgcDecodeOptions options;
  std::string* raw = nullptr;  // when set, every byte but XON/XOFF is appended

  // Before each track: line and decode state empty, the point array ready
  // for capacity points. The raw text is kept across tracks.
  void StartTrack(std::size_t capacity = 2000);
};

struct IgcFeedResult {
  enum Kind { kOk, kBadRecordType, kLineTooLong, kFormatError, kNoMemory };
  Kind kind = kOk;
  // kBadRecordType: the byte; kFormatError: the decoder's code, positive.
  int value = 0;
  bool ok() const { return kind == kOk; }
};

// Called after each decoded line with whether it added a point.
using IgcLineCallback = std::function<void(const IgcTrackState&, bool pointAdded)>;

// Feeds one received chunk. XON (0x11) and XOFF (0x13) are dropped before
// anything else sees them. Stops at the first failure; kNoMemory means the
// raw text could not grow.
IgcFeedResult FeedIgcBytes(IgcReceiver& receiver, std::string_view chunk,
                           const IgcLineCallback& afterLine = {});

// IGC text carries no check of its own, so lost line ends are the one loss
// its raw text shows: a CR inside a line (a lost LF joined two lines and
// the second record was dropped unseen), or text after the last LF (the
// rest of the track never came). text: one track's received bytes.
bool IgcLineEndsLost(std::string_view text);

}  // namespace kx
