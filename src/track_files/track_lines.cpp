/*
 * Cuts text into numbered lines and lines into comma fields, and builds the failed results that
 * readers return. Lines and fields are views, so the text must outlive them.
 */
#include "track_files/track_lines.h"

namespace kx {

bool TrackLines::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = text_.substr(pos_, end - pos_);
  // After a last line without LF this passes the end, which the first test allows for; a final LF
  // adds no empty line.
  pos_ = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (blanks_ == kDropLeadingBlanks) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  ++number_;
  return true;
}

// Empty fields count: "a,,b" gives three. Entries beyond the returned number are left untouched.
std::size_t SplitCommaFields(std::string_view line, std::string_view* fields, std::size_t max) {
  std::size_t n = 0;
  while (n < max) {
    const std::size_t comma = line.find(',');
    fields[n++] = line.substr(0, comma);
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return n;
}

TrackFileRead FailedTrackRead(std::string message, std::string_view caption) {
  TrackFileRead r;
  r.error = std::move(message);
  r.caption = std::string(caption);
  return r;
}

TrackFileRead BadTrackLine(int line, std::string_view caption) {
  return FailedTrackRead("Bad line " + std::to_string(line), caption);
}

}  // namespace kx
