/*
 * Supplies steps for line-based waypoint readers and writers: splitting text into lines and
 * tokens, settling identifiers, decoding comments and making records. A WaypointIdReader remembers
 * a yes to all, so the same object has to serve all lines that the answer should cover. On the way
 * out, LineSafe and CommasBlanked replace characters that would break a line or a comma-separated
 * field.
 */
#include "waypoints/waypoint_text.h"

#include <cmath>
#include <cstdio>

#include "core/ascii_text.h"
#include "core/int_text.h"
#include "core/utf8.h"
#include "ui/ui.h"
#include "waypoints/waypoint_list.h"

namespace kx {

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool WaypointLines::Next(std::string_view& line) {
  while (at_ < text_.size()) {
    while (at_ < text_.size() && IsLineBreak(text_[at_])) ++at_;
    std::size_t end = at_;
    while (end < text_.size() && !IsLineBreak(text_[end])) ++end;
    std::size_t begin = at_;
    // Moved on before the blank test, so a line of blanks is not met again.
    at_ = end;
    while (begin < end && text_[begin] == ' ') ++begin;
    if (begin == end) continue;
    // Blank lines are passed over without being counted, so number_ can be lower than the line
    // number an editor shows.
    ++number_;
    line = text_.substr(begin, end - begin);
    return true;
  }
  return false;
}

std::string BadLineText(int line) { return "Bad line " + std::to_string(line); }

WaypointFileRead FailedRead(std::string error, std::string_view caption) {
  WaypointFileRead r;
  r.error = std::move(error);
  r.caption = std::string(caption);
  return r;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::string WaypointFieldToUtf8(std::string_view field) {
  // Valid UTF-8 stays as it is; anything else is taken as Windows-1252, so a lone FC byte becomes
  // the two bytes C3 BC.
  if (IsValidUtf8(field)) return std::string(field);
  std::string out;
  out.reserve(field.size() * 2);
  for (char ch : field) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The five bytes the code page leaves unassigned keep their C1 code points.
    const char32_t cp = Windows1252CodePoint(c);
    AppendUtf8(out, cp != 0 ? cp : c);
  }
  return out;
}

std::string UncleanedComment(std::string_view field) {
  // Converted before the cut, because conversion can lengthen the text past the limit.
  return CutUtf8(WaypointFieldToUtf8(field), kWaypointCommentMax);
}

std::string LooseIdentifier(std::string_view field) {
  // Leading blanks are not skipped: a field that starts with one gives an empty identifier.
  std::size_t end = 0;
  while (end < field.size() && field[end] != ' ') ++end;
  return AsciiUpper(CutUtf8(WaypointFieldToUtf8(field.substr(0, end)), kWaypointIdMax));
}

std::string LineSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The unsigned cast keeps bytes from 0x80 up, which a signed char would make negative and so
    // turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

std::string CommasBlanked(std::string text) {
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  return text;
}

TrackTime ReadingTime(const WaypointReadContext& context) { return CalendarToTrackTime(context.now); }

WaypointIdReader::Outcome WaypointIdReader::Read(std::string_view field, std::string& identifier) {
  const int r = ReadWaypointId(field, identifier, false);
  if (r == kWaypointIdOk) return kTake;
  if (r == kWaypointIdEmpty) return kFail;
  // With no Ui, or after a yes to all, the repair below happens without a question.
  if (ui_ != nullptr && !yesToAll_) {
    std::string_view shown = field;
    while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
    while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
    const int answer = ui_->AskButtons(std::string(kModifyWaypointIdText) + "\n" + WaypointFieldToUtf8(shown),
                                       kModifyWaypointIdCaption, ModifyWaypointIdButtons(), kModifyIdCancel);
    if (answer == kModifyIdSkip) return kSkip;
    if (answer != kModifyIdYes && answer != kModifyIdYesToAll) return kFail;
    if (answer == kModifyIdYesToAll) yesToAll_ = true;
  }
  // This cannot fail: an empty field has already returned, so there is a character to repair.
  ReadWaypointId(field, identifier, true);
  return kTake;
}

// At the end of the line the token is empty, which is how a missing field shows.
std::string_view NextToken(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t begin = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(begin, at - begin);
}

void ReadMarkedComment(std::string_view rest, std::string& comment, int& type) {
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  type = kWaypointPoint;
  const std::size_t n = rest.size();
  // "Field [A]" gives the comment "Field" and the airfield type. Another letter in the brackets is
  // removed too but leaves a point, while "[1]" stays and is cleaned to "-1-".
  if (n >= 3 && rest[n - 3] == '[' && rest[n - 1] == ']') {
    const char mark = rest[n - 2];
    if ((mark >= 'A' && mark <= 'Z') || (mark >= 'a' && mark <= 'z')) {
      if (mark == 'A' || mark == 'a') type = kWaypointAirfield;
      rest.remove_suffix(3);
    }
  }
  comment = CleanWaypointComment(rest);
}

std::string MarkedComment(const Waypoint& w) {
  std::string out = LineSafe(w.Comment());
  // Added after the comment without a cut; ReadMarkedComment removes it before the 40-character
  // limit applies.
  if (w.type == kWaypointAirfield) out += " [A]";
  return out;
}

Waypoint MakeWaypoint(std::string_view identifier, std::string_view comment, LatLonRad position,
                      std::int32_t altitude, TrackTime time, int type) {
  Waypoint w;
  const LatLonSemi s = RadiansToSemicircles(position);
  w.latitude = s.lat;
  w.longitude = s.lon;
  w.altitude = altitude;
  w.SetIdentifier(identifier);
  w.SetComment(CutUtf8(comment, kWaypointCommentMax));
  w.time = time;
  w.type = type;
  return w;
}

namespace {
bool HasDigit(std::string_view token) { return token.find_first_of("0123456789") != std::string_view::npos; }
}  // namespace

std::optional<std::int32_t> FileUnsignedInt(std::string_view token) {
  // Refuses an empty token or a bare sign before the parser sees it.
  if (!HasDigit(token)) return std::nullopt;
  return ParseUnsignedInt(token);
}

std::optional<std::int32_t> FileSignedInt(std::string_view token) {
  if (!HasDigit(token)) return std::nullopt;
  return ParseSignedInt(token);
}

std::int32_t NearestMetre(double metres) {
  // The negated test also catches NaN, which compares false with any limit. Both limits come
  // before RoundHalfAway so that it gets only values an int32 can hold.
  if (!(metres > -2147483647.0)) return -2147483647;
  if (!(metres < 2147483647.0)) return 2147483647;
  return RoundHalfAway(metres);
}

}  // namespace kx
