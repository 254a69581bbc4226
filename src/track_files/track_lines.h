#pragma once
// What the line-based track readers share: the walk over the lines of a
// file, the comma fields of a line, and the failure with its line number.
#include <cstddef>
#include <string>
#include <string_view>

#include "track_files/track_format.h"

namespace kx {

// Lines end at LF; a CR before it is dropped. Formats that let a line be
// indented ask for its leading blanks to go too. Number is 1 for the first
// line; empty lines count.
class TrackLines {
 public:
  enum Blanks { kKeepBlanks, kDropLeadingBlanks };
  TrackLines(std::string_view text, Blanks blanks) : text_(text), blanks_(blanks) {}
  bool Next(std::string_view& line);
  int Number() const { return number_; }

 private:
  std::string_view text_;
  Blanks blanks_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// Up to max comma-separated fields into fields; the last one found may run
// on with further commas. The count found.
std::size_t SplitCommaFields(std::string_view line, std::string_view* fields, std::size_t max);

TrackFileRead FailedTrackRead(std::string message, std::string_view caption);
// "Bad line %d".
TrackFileRead BadTrackLine(int line, std::string_view caption);

}  // namespace kx
