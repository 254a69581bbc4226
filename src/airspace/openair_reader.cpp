/*
 * Reads OpenAir text into airspace records and reports the first error with its line.
 * ReadOpenAirFile loads a file and hands it to ParseOpenAir, which shows errors and notices around
 * ParseOpenAirText, where a Parser goes through the text line by line. The value readers at the
 * top share one pattern: they take an index, move it past what they accept and return false on bad
 * input. The Parser carries direction, arc centre and progress from record to record, so the order
 * of lines matters. FixEqualCtrNames is a separate step that works on a finished list.
 */
#include "airspace/openair_reader.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "core/files.h"
#include "core/utf8.h"
#include "ui/file_failure.h"

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void SkipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

// Trimmed, blank runs made one blank, read as UTF-8 (or Windows-1252 when
// it is not), cut to max bytes on a character boundary.
std::string CleanValue(std::string_view v, std::size_t max) {
  std::string collapsed;
  bool blank = false;
  for (char c : v) {
    if (IsBlank(c)) {
      // A blank is held back until another character follows, which drops blanks at both ends: "
      // TMA   Nord " becomes "TMA Nord".
      blank = true;
      continue;
    }
    if (blank && !collapsed.empty()) collapsed.push_back(' ');
    blank = false;
    collapsed.push_back(c);
  }
  // Conversion comes before the cut because a Windows-1252 character can take two or three bytes
  // in UTF-8, and the limit counts UTF-8 bytes.
  return CutUtf8(Utf8OrWindows1252(collapsed), max);
}

// Digits as an integer value; false without a digit or above limit.
bool ReadWhole(std::string_view s, std::size_t& i, int limitExclusive, int& value) {
  if (i >= s.size() || !IsDigit(s[i])) return false;
  long v = 0;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10 + (s[i] - '0');
    // Testing after each digit keeps a long run of digits from overflowing. The limit itself is
    // refused too: with 60, "59" passes and "60" does not.
    if (v >= limitExclusive) return false;
    ++i;
  }
  value = static_cast<int>(v);
  return true;
}

// The fraction after a decimal sign already passed: ".5" gives 0.5.
double ReadFraction(std::string_view s, std::size_t& i) {
  // No digit at all gives 0, so "47. N" is read like "47.0 N".
  double f = 0.0;
  double scale = 0.1;
  while (i < s.size() && IsDigit(s[i])) {
    f += (s[i] - '0') * scale;
    scale /= 10.0;
    ++i;
  }
  return f;
}

// One coordinate: "47:30:15 N", "47:30.25N", "47.504 N", "8,25 e".
bool ReadCoordinate(std::string_view s, std::size_t& i, bool latitude, double& degrees) {
  // Degrees need a decimal sign or a colon behind them, and minutes likewise, so "47 N" and "47:30
  // N" are refused. "47:30:15 N" gives 47 + 30/60 + 15/3600 = 47.50417, the same as "47:30.25N".
  SkipBlanks(s, i);
  int whole = 0;
  if (!ReadWhole(s, i, latitude ? 90 : 180, whole)) return false;
  double value = whole;
  if (i >= s.size()) return false;
  if (s[i] == '.' || s[i] == ',') {
    ++i;
    value += ReadFraction(s, i);
  } else if (s[i] == ':') {
    ++i;
    int minutes = 0;
    if (!ReadWhole(s, i, 60, minutes)) return false;
    if (i >= s.size()) return false;
    if (s[i] == '.' || s[i] == ',') {
      ++i;
      value += (minutes + ReadFraction(s, i)) / 60.0;
    } else if (s[i] == ':') {
      ++i;
      int seconds = 0;
      if (!ReadWhole(s, i, 60, seconds)) return false;
      double sec = seconds;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        sec += ReadFraction(s, i);
      }
      value += minutes / 60.0 + sec / 3600.0;
    } else {
      return false;
    }
  } else {
    return false;
  }
  SkipBlanks(s, i);
  // The hemisphere letter is required, as it alone carries the sign: "8:15:00 W" gives -8.25.
  if (i >= s.size()) return false;
  const char h = Upper(s[i]);
  if (latitude ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W')) return false;
  ++i;
  degrees = (h == 'S' || h == 'W') ? -value : value;
  return true;
}

// Latitude, at least one blank, longitude. i ends after the hemisphere.
bool ReadPositionAt(std::string_view s, std::size_t& i, GeoDeg& p) {
  if (!ReadCoordinate(s, i, true, p.lat)) return false;
  // The blank is demanded here because ReadCoordinate would accept a longitude directly after the
  // latitude's letter.
  if (i >= s.size() || !IsBlank(s[i])) return false;
  return ReadCoordinate(s, i, false, p.lon);
}

// A looser test than OnlyBlanksOrComment: after a blank any further text is accepted and ignored.
bool EndsField(std::string_view s, std::size_t i) { return i >= s.size() || IsBlank(s[i]) || s[i] == '*'; }

// Nothing but blanks, possibly followed by a comment.
bool OnlyBlanksOrComment(std::string_view s, std::size_t i) {
  SkipBlanks(s, i);
  return i >= s.size() || s[i] == '*';
}

bool ReadPosition(std::string_view s, GeoDeg& p) {
  std::size_t i = 0;
  return ReadPositionAt(s, i, p) && EndsField(s, i);
}

// Digits with optional decimals after "." (and "," when comma is set).
bool ReadNumber(std::string_view s, std::size_t& i, bool comma, double& value) {
  SkipBlanks(s, i);
  const std::size_t first = i;
  double v = 0.0;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10.0 + (s[i] - '0');
    if (v > 1e9) return false;
    ++i;
  }
  // One digit on either side of the decimal sign is enough: "5." and ".5" are numbers, "." alone
  // is not. Signs are not accepted, so bearings cannot be negative.
  bool any = i > first;
  if (i < s.size() && (s[i] == '.' || (comma && s[i] == ','))) {
    const std::size_t dot = ++i;
    v += ReadFraction(s, i);
    any = any || i > dot;
  }
  value = v;
  return any;
}

// "5" nautical miles, "5 km", "5KM"; metres, rounded. i ends after it.
bool ReadRadius(std::string_view s, std::size_t& i, bool comma, std::int32_t& metres) {
  double v = 0.0;
  // The upper bound also keeps the result within 32 bits: 10000 nautical miles are 18521850
  // metres.
  if (!ReadNumber(s, i, comma, v) || v <= 0.0 || v > 10000.0) return false;
  std::size_t j = i;
  SkipBlanks(s, j);
  // Without a unit the number is in nautical miles: "5" gives 9260.925 and rounds to 9261 m, "5
  // km" gives 5000 m. The writers divide by this same factor, so changing it here alone would
  // shift radii on every save.
  double factor = 1852.185;
  // Both letters must have the same case; "Km" falls through to the refusal below.
  if (j + 1 < s.size() && ((s[j] == 'k' && s[j + 1] == 'm') || (s[j] == 'K' && s[j + 1] == 'M'))) {
    factor = 1000.0;
    i = j + 2;
    // The comma is allowed because a DA record goes on with its bearings. EndsField is true at the
    // end of the text, so s[i] is looked at only while i is inside it.
    if (!EndsField(s, i) && s[i] != ',') return false;
  } else if (!(j >= s.size() || s[j] == '*' || s[j] == ',')) {
    return false;
  }
  metres = static_cast<std::int32_t>(v * factor + 0.5);
  return true;
}

std::string WithLine(const char* text, int line) {
  char buf[128];
  // The format must hold exactly one %d, and the result is cut at 127 bytes.
  std::snprintf(buf, sizeof buf, text, line);
  return buf;
}

// The record types the newer extended files add; lenient mode skips them.
bool IsNewerRecord(std::string_view type) {
  return type == "AY" || type == "AF" || type == "AG" || type == "AA" || type == "AI" || type == "AX";
}

class Parser {
 public:
  Parser(const OpenAirOptions& options, OpenAirParse& out) : options_(options), out_(out) {}

  bool Run(std::string_view text) {
    std::size_t pos = 0;
    line_ = 1;
    while (pos <= text.size()) {
      std::size_t stop = pos;
      while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') ++stop;
      if (!Line(text.substr(pos, stop - pos))) return false;
      if (stop >= text.size()) break;
      // Both characters end a line but only the line feed counts, so "\r\n" yields one extra empty
      // line and still raises the number by one.
      if (text[stop] == '\n') ++line_;
      pos = stop + 1;
    }
    return Finish();
  }

 private:
  // Returns false so that a caller can report and stop in one statement; the false then passes up
  // through Run.
  bool Fail(std::string text) {
    out_.error = std::move(text);
    out_.errorLine = line_;
    return false;
  }
  bool FailLine(const char* format) { return Fail(WithLine(format, line_)); }

  // Null before the first airspace and after a DY record has dropped one, so there is nothing to
  // check in those cases.
  CtrRecord* Current() { return haveCurrent_ && !dropped_ ? &list_.back() : nullptr; }

  // The checks on the airspace that a new start (or the end) closes.
  bool CloseCurrent() {
    CtrRecord* c = Current();
    if (!c) return true;
    // The line named is that of the record that closed the airspace, or of the last record at the
    // end of the text, not the line where the airspace began.
    if (c->name.empty()) return FailLine("Missing airspace name (line %d)");
    if (c->segments.empty()) return FailLine("No segments in airspace (line %d)");
    return true;
  }

  bool StartAirspace() {
    if (!CloseCurrent()) return false;
    CtrRecord r;
    r.startLine = line_;
    list_.push_back(std::move(r));
    haveCurrent_ = true;
    dropped_ = false;
    direction_ = '+';
    return true;
  }

  bool Line(std::string_view raw) {
    std::size_t i = 0;
    SkipBlanks(raw, i);
    if (i >= raw.size() || raw[i] == '*') return true;
    // Empty lines and comments have returned already, so this keeps the last line that held a
    // record, for Finish.
    lastRecordLine_ = line_;
    std::size_t t = i;
    while (t < raw.size() && !IsBlank(raw[t])) ++t;
    const std::string_view type = raw.substr(i, t - i);
    std::size_t v = t;
    SkipBlanks(raw, v);
    std::string_view value = raw.substr(v);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);

    // The first AC or AN settles which of the two starts an airspace for the rest of the text, and
    // anything before it is ignored. That first record creates an airspace or fails, so the
    // list_.back() calls further down have an element.
    if (!dialectKnown_) {
      if (type != "AC" && type != "AN") return true;
      dialectKnown_ = true;
      acFirst_ = type == "AC";
    }
    const bool starts = acFirst_ ? type == "AC" : type == "AN";
    // After DY every record up to the next start is passed over unread, even a malformed one,
    // because list_.back() would be the airspace before the dropped one.
    if (dropped_ && !starts) return true;

    if (type == "AC" || type == "AN") {
      if (value.empty()) return FailLine("Missing airspace name (line %d)");
      if (starts && !StartAirspace()) return false;
      CtrRecord& c = list_.back();
      if (type == "AN") {
        c.name = CleanValue(value, kCtrNameMax);
      } else {
        c.classText = CleanValue(value, kCtrClassMax);
        c.classCode = CtrClassCodeOf(c.classText);
      }
      // Any centre read earlier is void from here on: in state 1 arcs and circles are refused
      // until a new V X.
      state_ = 1;
      return true;
    }
    if (type == "AL" || type == "AH") {
      CtrRecord& c = list_.back();
      std::string text = CleanValue(value, kCtrLimitTextMax);
      // Taken before the text is moved into the record, after which it must not be read.
      const std::int32_t number = CtrAltitudeNumber(text);
      if (type == "AL") {
        c.floorText = std::move(text);
        c.floorNumber = number;
      } else {
        c.ceilingText = std::move(text);
        c.ceilingNumber = number;
      }
      return true;
    }
    if (type == "AT" || type == "SB" || type == "SP") return true;
    if (type == "V") return Variable(value);
    if (type == "DP") return Point(value);
    if (type == "DA" || type == "DB") return Arc(type == "DA", value);
    if (type == "DC") return Circle(value);
    if (type == "TO" || type == "TC") {
      if (list_.back().segments.empty()) return FailLine("No segments in airspace (line %d)");
      state_ = 0;
      return true;
    }
    if (type == "DY") {
      // DY removes the whole airspace, not just the record. Its start line is saved before the
      // removal so that ParseOpenAir can name it.
      out_.droppedForDy.push_back(list_.back().startLine);
      list_.pop_back();
      dropped_ = true;
      // Keeps the next start from running the closing checks on the airspace before the dropped
      // one.
      haveCurrent_ = false;
      state_ = 0;
      return true;
    }
    // Without the lenient option these types end in the error below like any unknown one.
    if (options_.lenient && IsNewerRecord(type)) {
      ++out_.skippedNewer;
      return true;
    }
    return FailLine("Unknown record type on line %d");
  }

  bool Variable(std::string_view value) {
    std::size_t i = 0;
    if (value.empty()) return FailLine("Bad variable assignment format on line %d");
    const char letter = value[0];
    if (letter != 'D' && letter != 'T' && letter != 'W' && letter != 'X' && letter != 'Z') {
      return FailLine("Bad variable assignment format on line %d");
    }
    i = 1;
    SkipBlanks(value, i);
    if (i >= value.size() || value[i] != '=') return FailLine("Bad variable assignment format on line %d");
    ++i;
    SkipBlanks(value, i);
    if (i >= value.size()) return FailLine("Bad variable assignment format on line %d");
    const std::string_view rest = value.substr(i);
    if (letter == 'D') {
      // The sign must be followed by a blank or the end, and a comment needs a blank before it: "+
      // *x" passes, "+*x" does not.
      if ((rest[0] != '+' && rest[0] != '-') || !EndsField(rest, 1) || (rest.size() > 1 && rest[1] == '*')) {
        return FailLine("Bad direction format on line %d");
      }
      direction_ = rest[0];
      return true;
    }
    // T, W and Z assignments need a value but are otherwise ignored.
    if (letter != 'X') return true;
    GeoDeg centre;
    if (!ReadPosition(rest, centre)) return FailLine("Bad position format on line %d");
    // State 2 means that a centre is still waiting for its arc or circle; a second one would
    // silently replace it.
    if (state_ == 2) return FailLine("Multiple V record types (line %d)");
    centre_ = centre;
    state_ = 2;
    return true;
  }

  bool Point(std::string_view value) {
    CtrSegment s;
    s.kind = CtrSegmentKind::Point;
    if (!ReadPosition(value, s.position)) return FailLine("Bad position format on line %d");
    if (state_ == 2) return FailLine("Expected a DB or DC record (line %d)");
    list_.back().segments.push_back(s);
    // A direction lasts over following arcs but not past a point or a circle, so a later arc needs
    // its own V D to run counter-clockwise.
    direction_ = '+';
    return true;
  }

  bool Arc(bool byAngles, std::string_view value) {
    CtrSegment s;
    s.direction = direction_;
    std::size_t i = 0;
    if (byAngles) {
      s.kind = CtrSegmentKind::ArcByAngles;
      double a = 0.0, b = 0.0;
      // Decimal commas are off here because commas separate the fields: "2.6995, 90.00, 180.00"
      // gives 5000 m from 90 to 180 degrees.
      bool ok = ReadRadius(value, i, false, s.radius);
      if (ok) {
        SkipBlanks(value, i);
        ok = i < value.size() && value[i] == ',';
        // May step past the end when the comma is missing, but ok is false then and nothing more
        // is read from value.
        ++i;
      }
      ok = ok && ReadNumber(value, i, false, a) && a <= 360.0;
      if (ok) {
        SkipBlanks(value, i);
        ok = i < value.size() && value[i] == ',';
        ++i;
      }
      ok = ok && ReadNumber(value, i, false, b) && b <= 360.0 && OnlyBlanksOrComment(value, i);
      if (!ok) return FailLine("Bad arc position format on line %d");
      s.startBearing = a;
      s.endBearing = b;
    } else {
      s.kind = CtrSegmentKind::ArcByPoints;
      bool ok = ReadPositionAt(value, i, s.start);
      if (ok) {
        SkipBlanks(value, i);
        ok = i < value.size() && value[i] == ',';
        ++i;
      }
      ok = ok && ReadPositionAt(value, i, s.end) && EndsField(value, i);
      if (!ok) return FailLine("Bad arc position format on line %d");
    }
    if (state_ == 1) return FailLine("Missing centre for DB record (line %d)");
    // The centre is copied into the segment, so a later V X does not alter arcs already stored.
    s.centre = centre_;
    list_.back().segments.push_back(s);
    state_ = state_ == 2 ? 3 : 2;
    return true;
  }

  bool Circle(std::string_view value) {
    CtrSegment s;
    s.kind = CtrSegmentKind::Circle;
    std::size_t i = 0;
    // A comma can serve as decimal sign here, as no other field follows: "2,5" is 2.5 nautical
    // miles.
    if (!ReadRadius(value, i, true, s.radius) || !OnlyBlanksOrComment(value, i)) {
      return FailLine("Bad radius format on line %d");
    }
    if (state_ == 1 || state_ == 3) return FailLine("Missing centre for DC record (line %d)");
    s.centre = centre_;
    list_.back().segments.push_back(s);
    // The circle uses up its centre, and another circle needs a new V X even at the same place.
    state_ = 1;
    direction_ = '+';
    return true;
  }

  bool Finish() {
    // The end of the text is blamed on its last record, not on the empty
    // line after the last line feed.
    line_ = lastRecordLine_;
    // Skipped when no airspace is open, so a text without any AC or AN succeeds with an empty
    // list.
    if (Current()) {
      if (state_ == 2) return FailLine("Missing DB or DC segment (line %d)");
      if (!CloseCurrent()) return false;
    }
    // The result is handed over here alone, so a parse that stops early delivers no airspaces.
    out_.airspaces = std::move(list_);
    return true;
  }

  // References, so the options and the result must outlive the parser.
  const OpenAirOptions& options_;
  OpenAirParse& out_;
  AirspaceList list_;
  int line_ = 1;
  int lastRecordLine_ = 1;
  bool dialectKnown_ = false;
  bool acFirst_ = true;
  bool haveCurrent_ = false;
  bool dropped_ = false;
  // 1 after AC, AN or a circle, when no centre is set; 2 after V X, when a point, another V X or
  // the end of the text is an error; 3 after the arc that follows a V X; 0 after TO, TC or DY.
  int state_ = 1;
  char direction_ = '+';
  GeoDeg centre_;
};

}  // namespace

bool ParseOpenAirText(std::string_view text, const OpenAirOptions& options, OpenAirParse& out) {
  out = OpenAirParse{};
  try {
    Parser parser(options, out);
    if (parser.Run(text)) return true;
  } catch (const std::bad_alloc&) {
    out.error = "Memory allocation error";
  }
  // The error text and line stay in out for the caller to show.
  out.airspaces.clear();
  return false;
}

int ParseOpenAir(Ui& ui, std::string_view text, const OpenAirOptions& options, AirspaceList& out,
                 const CtrNotice& notice) {
  OpenAirParse parse;
  // A failed parse returns before out is touched, so the caller keeps its previous list.
  if (!ParseOpenAirText(text, options, parse)) {
    ui.ShowError(parse.error, kParseCtrCaption);
    return -1;
  }
  for (int line : parse.droppedForDy) {
    const std::string msg = WithLine("CTR at line %d:  DY record (not implemented)", line);
    if (notice) {
      // A true result from the callback ends the notices, not the import; the airspaces are still
      // delivered.
      if (notice(msg)) break;
    } else {
      ui.ShowWarning(msg, kCtrNoticeCaption);
    }
  }
  if (parse.skippedNewer > 0) {
    ui.ShowWarning(WithLine("%d records of the newer OpenAir forms (AY, AF, AG, AA ...) skipped",
                            parse.skippedNewer),
                   kParseCtrCaption);
  }
  out = std::move(parse.airspaces);
  return static_cast<int>(out.size());
}

int ReadOpenAirFile(Ui& ui, const std::string& path, const OpenAirOptions& options, AirspaceList& out,
                    const CtrNotice& notice) {
  // Cleared first so that a code left by some earlier call is not shown as the reason. If the read
  // fails without setting one, EIO stands in below.
  errno = 0;
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    ShowSystemErrorFor(ui, "Error opening CTR file", path, errno ? errno : EIO);
    return -1;
  }
  if (text->empty()) {
    ui.ShowError("File is empty", "Reading CTR file");
    return -1;
  }
  return ParseOpenAir(ui, *text, options, out, notice);
}

int FixEqualCtrNames(Ui& ui, AirspaceList& list) {
  if (list.size() < 2) return 0;
  bool asked = false;
  bool fix = false;
  int changed = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    int number = 0;
    const std::string name = list[i].name;
    // The first of several equal names stays as it is and the later ones are numbered: three times
    // "TMA" becomes "TMA", "TMA(1)" and "TMA(2)".
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (list[j].name != name) continue;
      // The question comes at the first equal pair and is not repeated. A "no" returns before any
      // name has changed.
      if (!asked) {
        asked = true;
        fix = ui.AskYesNo("Fix name by appending number ?", "Equal CTR name(s)") == kIdYes;
      }
      if (!fix) return 0;
      const std::string suffix = "(" + std::to_string(++number) + ")";
      std::string base = name;
      // The name gives way to the suffix: with "(1)" at most 47 bytes of it remain, fewer if the
      // cut would split a character.
      if (base.size() + suffix.size() > kCtrNameMax) base = CutUtf8(base, kCtrNameMax - suffix.size());
      list[j].name = base + suffix;
      ++changed;
    }
  }
  return changed;
}

}  // namespace kx
