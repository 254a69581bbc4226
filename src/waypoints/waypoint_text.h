#pragma once
// What the line-based waypoint readers and writers share: the walk over
// non-empty lines, the character set of text fields, the identifier
// question, and the field shapes several formats use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/track_point.h"
#include "waypoints/waypoint.h"
#include "waypoints/waypoint_format.h"
#include "waypoints/modify_id_question.h"

namespace kx {

// The non-empty lines of a file. A run of CR and LF ends a line, so empty
// lines neither exist nor count; a line of blanks only counts as empty too.
// Leading blanks are removed; number is 1 for the file's first line.
class WaypointLines {
 public:
  explicit WaypointLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line);
  int Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

// "Bad line %d".
std::string BadLineText(int line);
WaypointFileRead FailedRead(std::string error, std::string_view caption);

// The text after a UTF-8 byte order mark, or the text itself.
std::string_view WithoutByteOrderMark(std::string_view text);

// A field as UTF-8: valid UTF-8 stays the same bytes; anything else was
// written by a single-byte program and is read as Windows-1252.
std::string WaypointFieldToUtf8(std::string_view field);

// A name or comment kept as the file gives it: made UTF-8 as above and cut
// to the record's 40 bytes without splitting a character.
std::string UncleanedComment(std::string_view field);

// An identifier taken as some formats give it: the characters up to the
// first blank, at most 6 bytes with no character split, a-z raised.
std::string LooseIdentifier(std::string_view field);

// Text for a writer's line: a CR, LF or other control byte in a comment
// that came from elsewhere would end the line early, so each becomes a
// blank. Everything else is kept byte for byte.
std::string LineSafe(std::string_view text);
// For the comma-separated formats that know no quoting: each comma becomes
// a blank, so a field's text cannot move the fields after it.
std::string CommasBlanked(std::string text);

// The time of waypoints whose format carries none.
TrackTime ReadingTime(const WaypointReadContext& context);

// The file identifier rule with the "Modify waypoint ID" question: a valid
// identifier is taken; an invalid one is offered for repair (Yes, Yes to
// All, No to skip the waypoint, Cancel to stop). Without a Ui every repair
// is taken, as "Yes to All" would.
class WaypointIdReader {
 public:
  enum Outcome { kTake, kSkip, kFail };
  explicit WaypointIdReader(Ui* ui) : ui_(ui) {}
  // kFail for an empty field and for Cancel: the reader reports its line.
  Outcome Read(std::string_view field, std::string& identifier);

 private:
  Ui* ui_;
  bool yesToAll_ = false;
};

// The next blank-delimited token at or after at; at moves past it.
std::string_view NextToken(std::string_view line, std::size_t& at);

// The comment that ends a line of the "$Format" files: a closing "[X]"
// mark is removed, and "[A]" or "[a]" makes the waypoint an airfield; the
// rest is cleaned by the comment rule.
void ReadMarkedComment(std::string_view rest, std::string& comment, int& type);
// The comment and, for an airfield, the " [A]" mark that ReadMarkedComment
// reads back.
std::string MarkedComment(const Waypoint& w);

// A record as the readers build it.
Waypoint MakeWaypoint(std::string_view identifier, std::string_view comment, LatLonRad position,
                      std::int32_t altitude, TrackTime time, int type);

// Degrees of a semicircle angle, without the rounding of the radian factors.
inline double SemicirclesToDegrees(std::int32_t semi) { return semi * (180.0 / 2147483648.0); }
inline LatLonRad DegreesToRadians(double lat, double lon) { return {lat * (kPi / 180.0), lon * (kPi / 180.0)}; }

// Whole numbers as the files give them: at least one digit, which the
// typed-number readers do not ask for.
std::optional<std::int32_t> FileUnsignedInt(std::string_view token);
std::optional<std::int32_t> FileSignedInt(std::string_view token);

// Halves away from zero, clamped to what an int holds.
std::int32_t NearestMetre(double metres);

// What a line-based reader makes of one line: a waypoint, nothing (a line
// it passes over, or a waypoint the person chose to skip), a bad line, or
// the end of the waypoints before the end of the file.
enum class LineRead { kTake, kSkip, kBad, kEnd };

// The walk of the line-based readers over a file's non-empty lines after
// its first headerLines: readLine(line, number, waypoint) reads each one,
// and the first bad line fails the whole file with its number.
template <class ReadLine>
WaypointFileRead ReadWaypointLines(std::string_view text, int headerLines, std::string_view caption,
                                   ReadLine readLine) {
  WaypointFileRead result;
  WaypointLines lines(WithoutByteOrderMark(text));
  std::string_view line;
  while (lines.Next(line)) {
    if (lines.Number() <= headerLines) continue;
    Waypoint w;
    switch (readLine(line, lines.Number(), w)) {
      case LineRead::kTake: result.waypoints.push_back(w); break;
      case LineRead::kSkip: break;
      case LineRead::kBad: return FailedRead(BadLineText(lines.Number()), caption);
      case LineRead::kEnd: return result;
    }
  }
  return result;
}

}  // namespace kx
