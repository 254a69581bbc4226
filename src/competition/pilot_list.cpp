/*
 * Reads pilot lists from three forms (CSV, a RACE export and an Fs database), writes them back as
 * CSV, and keeps the competition pilot fields in step with the list. DecodePilotList looks at the
 * first tag to choose the form and then hands a fresh copy of the text to one of the XML decoders,
 * or the text itself to the CSV decoder. They share a Decoder, whose Fail drops the entries
 * gathered so far, so a failure yields a message and no partial list. Throughout, a negative id
 * means that the pilot has none.
 */
#include "competition/pilot_list.h"

#include <cstring>
#include <optional>

#include "track_files/xml_scanner.h"
#include "track_files/xml_text.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr const char* kReadCaption = "Read pilot list file";
constexpr const char* kDecodeCaption = "Decoding pilot list file";
constexpr std::size_t kRaceFirstNameMax = 80;  // UTF-16 units

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HasText(const char* s) {
  if (s == nullptr) return false;
  for (; *s; ++s) {
    if (!IsBlank(*s)) return true;
  }
  return false;
}

// Looks at the text in front of the first tag: true for a UTF-8 byte order mark followed by
// nothing but blanks. The comparison stops at the terminator, so shorter strings are fine.
bool IsByteOrderMarkOnly(const char* s) {
  if (std::strncmp(s, "\xEF\xBB\xBF", 3) != 0) return false;
  return !HasText(s + 3);
}

// UTF-16 units of valid UTF-8: one per character, two beyond U+FFFF.
std::size_t Utf16Units(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}

// The format must contain "%d", since the position found is used unchecked. "Missing name for
// pilot %d in list" with 3 gives "Missing name for pilot 3 in list".
std::string PilotText(std::string_view format, int pilot) {
  std::string out;
  const auto at = format.find("%d");
  out.append(format.substr(0, at));
  out += std::to_string(pilot);
  out.append(format.substr(at + 2));
  return out;
}

// An attribute as the list keeps text: entities resolved, blanks tidied.
std::string AttributeText(const char* attributes, std::string_view name, bool* present = nullptr) {
  std::string raw;
  const bool found = GetXmlAttrText(attributes, name, std::string::npos, raw) == 0;
  if (present) *present = found;
  // Entities are resolved before the blanks are tidied, so a blank written as an entity is tidied
  // as well.
  std::string text = XmlUnescaped(raw);
  NormalizeBlanks(text);
  return Latin1OrUtf8ToUtf8(text);
}

// An id attribute: -1 when absent; false when present but not a number of
// 0 or more.
bool ReadIdAttribute(const char* attributes, std::string_view name, std::int32_t& id, bool* present) {
  std::int32_t value = 0;
  const int r = GetXmlAttrInt(attributes, name, value);
  *present = r != -1;
  if (r == -1) {
    id = -1;
    return true;
  }
  // Unlike the CSV reader, which takes a negative number as "none", this refuses it. The id is
  // left unchanged on refusal.
  if (r != 0 || value < 0) return false;
  id = value;
  return true;
}

// The result under construction, shared by the decoding functions. Fail returns -1 so that a
// caller can record the error and leave in one statement.
struct Decoder {
  PilotListDecode out;
  int Fail(std::string error, const char* caption = kDecodeCaption) {
    out.result = -1;
    out.error = std::move(error);
    out.caption = caption;
    out.list.entries.clear();
    return -1;
  }
};

// Inside Fs (and not inside FsTasks, whose task results list participants
// again) the levels 0..depth-1 that are open.
bool InParticipantArea(const XmlWalker& w, int depth) {
  // Fs may stand at any open level, but a single FsTasks among them rules the place out. Fs >
  // FsCompetition > FsParticipants is accepted; the same with FsTasks in between is not.
  bool inFs = false;
  for (int i = 0; i < depth; ++i) {
    if (w.Open(i) == "FsTasks") return false;
    if (w.Open(i) == "Fs") inFs = true;
  }
  return inFs;
}

// Turns one participant's attributes into a list entry; number is its 1-based place and serves
// only the messages. An absent id is accepted and kept as -1, while one that is present but
// unusable fails the whole list.
int FinishFsParticipant(Decoder& d, int number, const char* attributes, const char* civlAttributes) {
  if (!HasText(attributes)) return d.Fail(PilotText("Missing data for pilot %d in list", number));
  PilotEntry e;
  e.name = PilotNameFromText(AttributeText(attributes, "name"));
  if (e.name.empty()) return d.Fail(PilotText("Missing name for pilot %d in list", number));
  bool present = false;
  if (!ReadIdAttribute(attributes, "id", e.competitionId, &present)) {
    return d.Fail(PilotText("Bad/missing comp. ID for pilot %d in list", number));
  }
  if (!ReadIdAttribute(attributes, "CIVLID", e.civlId, &present)) {
    return d.Fail(PilotText("Bad CIVL ID for pilot %d in list", number));
  }
  // The participant's own CIVLID takes precedence; the nested FsCivlPilot is asked only when that
  // attribute is absent.
  if (!present && civlAttributes != nullptr && !ReadIdAttribute(civlAttributes, "id", e.civlId, &present)) {
    return d.Fail(PilotText("Bad CIVL ID for pilot %d in list", number));
  }
  d.out.list.entries.push_back(std::move(e));
  return 0;
}

// Collects participants in one pass. A participant with content is remembered at its start tag and
// finished at its end tag, because the CIVL id may come from a child element in between. The
// remembered attribute pointers must stay valid until then, so the text buffer has to live through
// the whole loop.
int DecodeFsDatabase(Decoder& d, char* text) {
  XmlWalker w(text);
  XmlEvent e;
  int number = 0;
  bool participantsDone = false;
  bool inParticipant = false;
  int participantDepth = 0;
  const char* attributes = nullptr;
  const char* civlAttributes = nullptr;
  for (;;) {
    const int r = w.Next(e);
    if (r < 0) return d.Fail(w.Error());
    if (r == 0) return 0;
    const std::string_view name = e.name;
    if (e.kind == XmlEventKind::End) {
      // At an end tag the element has already left the open levels, so the depth is one less than
      // was noted at its start: noted at 4, closed at 3.
      if (inParticipant && name == "FsParticipant" && w.Depth() == participantDepth - 1) {
        inParticipant = false;
        if (FinishFsParticipant(d, number, attributes, civlAttributes) < 0) return -1;
      } else if (name == "FsParticipants" && InParticipantArea(w, w.Depth())) {
        // Only the first participant table counts; any later one is ignored.
        participantsDone = true;
      }
      continue;
    }
    // The level of the element's parent.
    const int parent = e.kind == XmlEventKind::Start ? w.Depth() - 2 : w.Depth() - 1;
    // An open element counts in the depth and an empty one does not, hence the two ways to reach
    // the parent: a start tag at depth 4 and an empty tag at depth 3 both have level 2 as parent.
    if (name == "FsParticipant" && !participantsDone && !inParticipant && parent >= 0 &&
        w.Open(parent) == "FsParticipants" && InParticipantArea(w, parent)) {
      ++number;
      attributes = e.attributes;
      // Reset so that a participant without FsCivlPilot does not inherit the id of the one before.
      civlAttributes = nullptr;
      // An empty element gets no end event, so it is finished at once.
      if (e.kind == XmlEventKind::Empty) {
        if (FinishFsParticipant(d, number, attributes, nullptr) < 0) return -1;
      } else {
        inParticipant = true;
        participantDepth = w.Depth();
      }
    } else if (name == "FsCivlPilot" && inParticipant && parent == participantDepth - 1) {
      // Only a direct child of the participant gets here; if there are several, the last one wins.
      civlAttributes = e.attributes;
    }
  }
}

// Turns one table row into a list entry. An over-long first name is an error, whereas the joined
// name is merely cut to size by PilotNameFromText.
int FinishRaceRow(Decoder& d, int number, const char* attributes) {
  if (!HasText(attributes)) return d.Fail(PilotText("Missing data for pilot %d in list", number));
  PilotEntry e;
  const std::string first = AttributeText(attributes, "pilFirstName");
  if (Utf16Units(first) > kRaceFirstNameMax) return d.Fail(PilotText("Name too long for pilot %d in list", number));
  const std::string last = AttributeText(attributes, "pilLastName");
  // The space goes in only between two names that both exist, so a pilot with just a last name
  // gets no leading blank.
  e.name = PilotNameFromText(first.empty() || last.empty() ? first + last : first + " " + last);
  if (e.name.empty()) return d.Fail(PilotText("Missing name for pilot %d in list", number));
  // Needed only for the call: an absent pilNumber or pilIDGlobal passes as -1, so just a malformed
  // or negative one fails.
  bool present = false;
  if (!ReadIdAttribute(attributes, "pilNumber", e.competitionId, &present)) {
    return d.Fail(PilotText("Bad/missing pilot ID for pilot %d in list", number));
  }
  if (!ReadIdAttribute(attributes, "pilIDGlobal", e.civlId, &present)) {
    return d.Fail(PilotText("Bad/missing CIVL ID for pilot %d in list", number));
  }
  d.out.list.entries.push_back(std::move(e));
  return 0;
}

// RACE > tblPilot (the table, no attributes) > tblPilot (one row each).
int DecodeRace(Decoder& d, char* text) {
  // Table and rows have the same tag name, so only depth tells them apart: RACE is at depth 1, the
  // table at 2 and its rows at 3.
  XmlWalker w(text);
  XmlEvent e;
  int number = 0;
  bool inTable = false;
  int tableDepth = 0;
  bool inRow = false;
  int rowDepth = 0;
  const char* attributes = nullptr;
  for (;;) {
    const int r = w.Next(e);
    if (r < 0) return d.Fail(w.Error());
    if (r == 0) return 0;
    if (std::string_view(e.name) != "tblPilot") continue;
    if (e.kind == XmlEventKind::End) {
      // The row is tested before the table, since both end with the same tag; with a row at depth
      // 3 its end is seen at 2, and the table's end at 1.
      if (inRow && w.Depth() == rowDepth - 1) {
        inRow = false;
        if (FinishRaceRow(d, number, attributes) < 0) return -1;
      } else if (inTable && w.Depth() == tableDepth - 1) {
        inTable = false;
      }
      continue;
    }
    const int parent = e.kind == XmlEventKind::Start ? w.Depth() - 2 : w.Depth() - 1;
    // The table must be a direct child of RACE and carry no attributes; a tblPilot with attributes
    // in that place does not open it.
    if (!inTable && e.kind == XmlEventKind::Start && w.Depth() == 2 && w.Open(0) == "RACE" &&
        !HasText(e.attributes)) {
      inTable = true;
      tableDepth = w.Depth();
    } else if (inTable && !inRow && parent == tableDepth - 1 && e.attributes != nullptr) {
      ++number;
      attributes = e.attributes;
      if (e.kind == XmlEventKind::Empty) {
        if (FinishRaceRow(d, number, attributes) < 0) return -1;
      } else {
        inRow = true;
        rowDepth = w.Depth();
      }
    }
  }
}

// --- CSV ---

constexpr std::size_t kCsvFields = 7;

// One field of a line. Whether it was quoted is kept because a quoted "Name" in the first line is
// a pilot, not the header.
struct CsvField {
  std::string text;
  bool quoted = false;
};

// Splits at commas into at most seven fields; a field whose first non-blank
// character is a double quote runs to the closing quote ("" inside stands
// for one), so it may hold commas.
std::vector<CsvField> SplitCsvLine(std::string_view line) {
  std::vector<CsvField> fields;
  std::size_t i = 0;
  // Seven fields are the name, two ids and four devices; whatever follows the seventh is dropped.
  while (fields.size() < kCsvFields) {
    CsvField f;
    // Blanks are skipped in j only, so i still marks the start of the field if it turns out to
    // have no quotes.
    std::size_t j = i;
    while (j < line.size() && line[j] == ' ') ++j;
    if (j < line.size() && line[j] == '"') {
      f.quoted = true;
      for (++j; j < line.size(); ++j) {
        if (line[j] == '"') {
          if (j + 1 < line.size() && line[j + 1] == '"') {
            f.text.push_back('"');
            ++j;
            continue;
          }
          ++j;
          break;
        }
        f.text.push_back(line[j]);
      }
      // Anything between the closing quote and the next comma is dropped. From "a""b, c" x,5 the
      // fields are a"b, c and 5. Without a closing quote the field runs to the end of the line.
      const std::size_t comma = line.find(',', j);
      i = comma == std::string_view::npos ? line.size() : comma;
    } else {
      const std::size_t comma = line.find(',', i);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      f.text.assign(line.substr(i, end - i));
      NormalizeBlanks(f.text);
      i = end;
    }
    fields.push_back(std::move(f));
    // Tested before the comma is stepped over, so "A" gives one field and "A," gives two, the
    // second empty. Even an empty line yields one field, which lets the caller read the first
    // without a check.
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

// A number field: empty gives -1; a sign and digits otherwise; negative
// values mean none.
bool ReadCsvNumber(const std::string& text, std::int32_t& value) {
  if (text.empty()) {
    value = -1;
    return true;
  }
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++i;
  }
  // A sign without digits is not a number.
  if (i == text.size()) return false;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Checked after each digit, so n stays far inside 64 bits however many digits follow.
    if (n > INT32_MAX) return false;
  }
  // "-5" becomes -1, "-0" becomes 0 and "+12" becomes 12.
  value = negative ? (n == 0 ? 0 : -1) : static_cast<std::int32_t>(n);
  return true;
}

// Folds only the letters A to Z; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int DecodeCsv(Decoder& d, std::string_view text) {
  // A spreadsheet saving "CSV UTF-8" puts a byte order mark first.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool firstLine = true;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(i, end - i);
    // Steps over CR, LF or the pair CR LF as one line end. Lines are cut before quotes are looked
    // at, so a quoted field cannot span lines.
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    // Blank lines do not use up firstLine, so the header is still recognised after them.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const std::vector<CsvField> fields = SplitCsvLine(line);
    const bool header = firstLine && !fields[0].quoted && EqualsNoCase(fields[0].text, "Name");
    firstLine = false;
    if (header) continue;
    PilotEntry e;
    e.name = PilotNameFromText(fields[0].text);
    // A row without a name is skipped, not reported, even if its numbers are bad.
    if (e.name.empty()) continue;
    // Fields the line does not reach keep the entry's initial values, so a line holding just a
    // name is accepted.
    if (fields.size() > 1 && !ReadCsvNumber(fields[1].text, e.competitionId)) return d.Fail("Bad CompId number");
    if (fields.size() > 2 && !ReadCsvNumber(fields[2].text, e.civlId)) return d.Fail("Bad CivlId number");
    for (std::size_t k = 3; k < fields.size(); ++k) {
      // Fields 3 to 6 go to devices 0 to 3; raising kCsvFields needs as many more device slots.
      e.devices[k - 3] = CutUtf8(Latin1OrUtf8ToUtf8(fields[k].text), kPilotDeviceMax);
    }
    d.out.list.entries.push_back(std::move(e));
  }
  return 0;
}

void AppendCsvText(std::string& out, std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // The reader tidies the blanks of a field without quotes; one whose
  // blanks that would change keeps them in quotes.
  std::string tidy(text);
  NormalizeBlanks(tidy);
  // Quotes are added only where the reader would otherwise get a different text: Anna "Ace" goes
  // out as it is, while "Ace" with its quotes becomes """Ace""", because a leading quote would be
  // taken as the start of a quoted field.
  const bool quote = text.find(',') != std::string_view::npos ||
                     (first != std::string_view::npos && text[first] == '"') || tidy != text;
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

// Passing through a fixed UTF-16 buffer limits the name to what that buffer holds. A UTF-16 unit
// needs at most three bytes in UTF-8 (a surrogate pair needs four for two), so the second buffer
// has room for all of it and the terminator.
std::string PilotNameFromText(std::string_view text) {
  const std::string utf8 = Latin1OrUtf8ToUtf8(text);
  char16_t wide[kPilotNameUnits];
  Utf8ToWide(utf8.c_str(), wide, kPilotNameUnits);
  char back[kPilotNameUnits * 3 + 1];
  WideToUtf8(wide, back, sizeof back);
  return back;
}

PilotListDecode DecodePilotList(std::string_view text) {
  Decoder d;
  // The tag scanner works through a writable cursor, so it gets a copy; the decoders below start
  // again from another one.
  std::string probe(text);
  char* cursor = probe.data();
  XmlTag tag;
  // The list this program writes starts with its header line, and a name
  // in it may hold a '<' ("Anna <GER>"): it is CSV whatever follows, or a
  // list once saved could never be read again.
  const std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  const bool ourCsv = body.starts_with("Name,CompId,CivlId,");
  const int first = ourCsv ? kXmlNoTag : NextXmlTag(cursor, tag);
  if (first == kXmlNoTag) {
    d.out.form = PilotListForm::Csv;
    DecodeCsv(d, text);
  } else if (first == kXmlTruncated) {
    d.Fail("End-of-file encountered within a tag");
  } else {
    const std::string_view name = tag.name;
    const bool bomOnly = tag.text == nullptr || IsByteOrderMarkOnly(tag.text);
    if (name == "RACE") {
      d.out.form = PilotListForm::Race;
      if (!bomOnly) d.Fail("Unknown BOM before opening tag '<RACE>'", kReadCaption);
    } else if (name == "?xml") {
      d.out.form = PilotListForm::FsDatabase;
      if (!bomOnly) {
        d.Fail("Unknown BOM before opening tag '<?xml>'", kReadCaption);
      } else {
        // An export with a declaration is still a RACE export.
        XmlTag next;
        // Tags whose name starts with "!" may stand between the declaration and the root and are
        // stepped over. Any root but RACE, or an error here, leaves the form at FsDatabase and the
        // rest to that decoder.
        int r;
        while ((r = NextXmlTag(cursor, next)) >= 0 && next.name[0] == '!') {
        }
        if (r >= 0 && std::string_view(next.name) == "RACE") d.out.form = PilotListForm::Race;
      }
    } else {
      d.Fail("Missing opening tag '<?xml>'", kReadCaption);
    }
    if (d.out.result == 0) {
      std::string copy(text);
      if (d.out.form == PilotListForm::Race) {
        DecodeRace(d, copy.data());
      } else {
        DecodeFsDatabase(d, copy.data());
      }
    }
  }
  // Only a decode that went through gets this message, so a more precise error from above is kept.
  if (d.out.result == 0 && d.out.list.empty()) d.Fail("No pilots found", kReadCaption);
  // A member is not moved on return by itself, so without the explicit move the whole list would
  // be copied.
  return std::move(d.out);
}

// The header has to begin with "Name,CompId,CivlId,", the text by which DecodePilotList knows its
// own lists. An id of -1 is written as an empty field, which ReadCsvNumber turns back into -1.
std::string FormatPilotListCsv(const PilotList& list) {
  std::string out = "Name,CompId,CivlId";
  for (int i = 1; i <= kPilotDeviceSlots; ++i) out += ",Device" + std::to_string(i);
  out += "\r\n";
  for (const PilotEntry& e : list.entries) {
    AppendCsvText(out, e.name);
    out += ',';
    if (e.competitionId != -1) out += std::to_string(e.competitionId);
    out += ',';
    if (e.civlId != -1) out += std::to_string(e.civlId);
    for (const std::string& device : e.devices) {
      out += ',';
      AppendCsvText(out, device);
    }
    out += "\r\n";
  }
  return out;
}

// Ids 7 and 123 give "Anna (comp. 7, CIVL 123)"; a missing id is left out, and without both the
// name stands alone.
std::string PilotEntryText(const PilotEntry& e) {
  std::string text = e.name;
  if (e.competitionId >= 0 && e.civlId >= 0) {
    text += " (comp. " + std::to_string(e.competitionId) + ", CIVL " + std::to_string(e.civlId) + ")";
  } else if (e.civlId >= 0) {
    text += " (CIVL " + std::to_string(e.civlId) + ")";
  } else if (e.competitionId >= 0) {
    text += " (comp. " + std::to_string(e.competitionId) + ")";
  }
  return text;
}

int FindPilotByIds(const PilotList& list, std::int32_t civlId, std::int32_t competitionId) {
  const int n = static_cast<int>(list.size());
  // The whole list is searched for the CIVL id before the competition id is considered, so a CIVL
  // match in the last row beats a competition match in the first. Negative ids are not searched
  // for, or they would match pilots that have none.
  if (civlId >= 0) {
    for (int i = 0; i < n; ++i) {
      if (list.entries[static_cast<std::size_t>(i)].civlId == civlId) return i;
    }
  }
  if (competitionId >= 0) {
    for (int i = 0; i < n; ++i) {
      if (list.entries[static_cast<std::size_t>(i)].competitionId == competitionId) return i;
    }
  }
  return -1;
}

namespace {

std::string IdField(std::int32_t id) { return id >= 0 ? std::to_string(id) : std::string(); }

// The number a field holds: blanks around digits; nothing otherwise.
std::optional<std::int32_t> FieldNumber(const std::string& text) {
  const auto b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  const auto e = text.find_last_not_of(' ');
  std::int64_t n = 0;
  for (std::size_t i = b; i <= e; ++i) {
    // Signs and inner blanks are refused: " 12 " gives 12, but "1 2" and "-3" give nothing.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
    if (n > INT32_MAX) return std::nullopt;
  }
  return static_cast<std::int32_t>(n);
}

// The member pointer says which id to compare, so one search serves both fields. The first match
// wins.
int FirstWith(const PilotList& list, std::int32_t PilotEntry::*id, std::int32_t value) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list.entries[i].*id == value) return static_cast<int>(i);
  }
  return -1;
}

// One field typed, the other one following it.
void IdTyped(const PilotList& list, const std::string& typed, std::string& other, std::int32_t PilotEntry::*typedId,
             std::int32_t PilotEntry::*otherId, CompetitionPilotFields& f) {
  // A number in the other field that no pilot in the list has was entered by hand for someone
  // unlisted, so nothing is overwritten. If that field is blank, not a number, or belongs to a
  // listed pilot, it follows the typed one.
  if (const auto held = FieldNumber(other); held && FirstWith(list, otherId, *held) < 0) return;
  const auto number = FieldNumber(typed);
  const int row = number ? FirstWith(list, typedId, *number) : -1;
  // No pilot has the typed id, so the other id and the name of the previous match would be
  // misleading and are emptied; the selected row stays.
  if (row < 0) {
    other.clear();
    f.name.clear();
    return;
  }
  const PilotEntry& e = list.entries[static_cast<std::size_t>(row)];
  if (e.*otherId >= 0) other = std::to_string(e.*otherId);
  f.name = e.name;
  f.selectedRow = row;
}

}  // namespace

// A pilot found in the list fills the fields from its entry, which may replace the competition id
// passed in when the CIVL id matched. Otherwise the given ids are shown as they are and the first
// row, if there is one, is selected without being taken over.
CompetitionPilotFields OpenCompetitionPilotFields(const PilotList& list, std::int32_t competitionId,
                                                  std::int32_t civlId) {
  CompetitionPilotFields f;
  const int row = FindPilotByIds(list, civlId, competitionId);
  if (row >= 0) {
    ChooseCompetitionPilotRow(list, row, f);
    return f;
  }
  f.competitionId = IdField(competitionId);
  f.civlId = IdField(civlId);
  f.selectedRow = list.empty() ? -1 : 0;
  return f;
}

// A row outside the list, such as -1 for no selection, leaves the fields unchanged.
void ChooseCompetitionPilotRow(const PilotList& list, int row, CompetitionPilotFields& f) {
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
  const PilotEntry& e = list.entries[static_cast<std::size_t>(row)];
  f.competitionId = IdField(e.competitionId);
  f.civlId = IdField(e.civlId);
  f.name = e.name;
  f.selectedRow = row;
}

// The member pointers must be in the same order as the two texts, typed field first; CivlIdTyped
// passes both pairs the other way round.
void CompetitionIdTyped(const PilotList& list, CompetitionPilotFields& f) {
  IdTyped(list, f.competitionId, f.civlId, &PilotEntry::competitionId, &PilotEntry::civlId, f);
}

void CivlIdTyped(const PilotList& list, CompetitionPilotFields& f) {
  IdTyped(list, f.civlId, f.competitionId, &PilotEntry::civlId, &PilotEntry::competitionId, f);
}

// Returns true only when the list has changed. Only the first pilot with exactly this name is
// considered; an instrument already noted, or no free slot, leaves the entry as it is.
bool RegisterPilotDevice(PilotList& list, const UploadPilotChoice& choice, std::string_view deviceIdentity) {
  if (choice.name.empty() || deviceIdentity.empty()) return false;
  // Cut before comparing, so that a long identity matches the shortened form stored earlier and is
  // not entered twice.
  const std::string identity = CutUtf8(deviceIdentity, kPilotDeviceMax);
  for (PilotEntry& e : list.entries) {
    if (e.name != choice.name) continue;
    // All slots are checked for the identity before a free one is filled, since an empty slot may
    // come before the one that already holds it.
    for (const std::string& d : e.devices) {
      if (d == identity) return false;
    }
    for (std::string& d : e.devices) {
      if (d.empty()) {
        d = identity;
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace kx
