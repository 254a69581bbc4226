#pragma once
// The Top Navigator / XC Trainer track log ("TNCM"): a header line, blocks
// of up to 40 positions each headed by a time line, and "@EOF". The same
// decoding serves the instrument's download and the .tnc file, so a log
// reads the same whichever way it came.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/track_point.h"
#include "track_files/track_format.h"

namespace kx {

inline constexpr const char* kTopNavLogCaption = "Reading Top Navigator Log File";
// Lines of this many bytes or more are refused.
inline constexpr std::size_t kTncmLineMax = 100;

// Leading blanks off, runs of blanks inside made one, a trailing blank off.
std::string TrimTncmText(std::string_view text);

struct TncmHeader {
  int format = 1;         // record format 0, 1 or 2
  std::uint32_t serial = 0;
  TrackTime dateBase = 0;  // 00:00 of the log's date
};
// A trimmed line that is a header, or nothing.
std::optional<TncmHeader> ParseTncmHeader(std::string_view line);
// A trimmed block time line: seconds of the day, or nothing.
std::optional<std::uint32_t> ParseTncmBlockTime(std::string_view line);

class TncmDecoder {
 public:
  // utcOffset: seconds subtracted from every block time (the Top
  // Navigator's local time; 0 for the XC Trainer).
  explicit TncmDecoder(std::int32_t utcOffset) : utcOffset_(utcOffset) {}

  // One line as received (CR and LF taken off). 0, or the format code that
  // ends the log (1-3 for the line itself, 10-14 closing the last block,
  // 21-24 closing a block at the next time line).
  int Line(std::string_view raw);

  bool HeaderSeen() const { return header_.has_value(); }
  const std::optional<TncmHeader>& Header() const { return header_; }
  bool Ended() const { return ended_; }  // "@EOF" has been read
  int BlocksWithErrors() const { return blocksWithErrors_; }

  std::vector<TrackPoint> points;
  // Each point as it is stored; then once per closed block.
  std::function<void(const TrackPoint&)> onPoint;
  std::function<void()> onBlock;

 private:
  struct Entry {
    bool good = false;
    std::int32_t lat = 0, lon = 0, gnss = 0, pressure = 0;
  };
  int CloseBlock(bool last);
  std::optional<Entry> ParsePosition(std::string_view line) const;

  std::int32_t utcOffset_;
  std::optional<TncmHeader> header_;
  bool ended_ = false;
  bool inBlock_ = false;
  std::uint32_t blockTime_ = 0;     // seconds of the day
  std::int64_t dayOffset_ = 0;
  std::vector<Entry> block_;
  int blocksWithErrors_ = 0;
};

// The .tnc file: the log as the instrument sends it (the times are taken
// as the Top Navigator's, less context.utcOffsetForTN).
TrackFileRead ReadTopNavigatorLog(std::string_view text, const TrackReadContext& context);

}  // namespace kx
