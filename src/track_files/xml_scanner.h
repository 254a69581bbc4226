#pragma once
// A small XML tag scanner for the files we read (logbook KML, GPX, pilot
// databases). It walks a private, zero-terminated copy of the text and writes
// terminating zeros into it, so it never allocates; each reader keeps its own
// idea of where in its structure it stands. XmlWalker adds the structure
// checks that every reader shares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

struct XmlTag {
  // For an end tag the name begins with '/', for a comment with "!--", for
  // the declaration with "?xml".
  char* name = nullptr;
  char* attributes = nullptr;  // everything after the first blank of the tag; nullptr when none
  // The text between the previous tag and this one, from its first non-blank
  // character; nullptr when that stretch held only blanks. A CDATA section's
  // content is returned as the text before the tag that follows it.
  char* text = nullptr;
  char* begin = nullptr;  // where the tag's '<' was (now a zero)
  char* end = nullptr;    // just after the tag's '>'
};

inline constexpr int kXmlTag = 0;
inline constexpr int kXmlEmptyTag = 1;
inline constexpr int kXmlNoTag = -1;       // tag.text holds the trailing text, if any
inline constexpr int kXmlTruncated = -2;   // the text ended inside a tag, comment or CDATA

// Moves cursor past the next tag and fills tag. Returns kXmlTag, kXmlEmptyTag,
// kXmlNoTag or kXmlTruncated.
int NextXmlTag(char*& cursor, XmlTag& tag);

// Attribute readers over an attribute text as NextXmlTag returns it. Values
// must be quoted with " or '; quoted values are skipped as a whole while
// looking for the name, so a value can never pose as another attribute.
// 0 and the value (cut to room characters), or -1 when missing/unterminated.
int GetXmlAttrText(const char* attributes, std::string_view name, std::size_t room, std::string& value);
// 0 and the value; -1 missing; -2 not an integer (optional sign, digits).
int GetXmlAttrInt(const char* attributes, std::string_view name, std::int32_t& value);
// 0 and the value; -1 missing; -2 not a number (sign, digits, ',' or '.' fraction).
int GetXmlAttrReal(const char* attributes, std::string_view name, double& value);

// The short decimals that make up almost every number in these files,
// "[+-]digits[.digits]" (',' also separates) with 1 to 9 whole digits and at
// most 15 digits in all, to the nearest double: a 15-digit integer and a
// power of ten up to 1e15 are both exact, so one division rounds as a full
// decimal conversion does. False, with value untouched, for any other text:
// the caller's own conversion then decides.
bool ReadShortDecimal(std::string_view text, double& value);

enum class XmlEventKind { Start, Empty, End };

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Start;
  char* name = nullptr;        // without the '/' of an end tag
  char* attributes = nullptr;  // start and empty tags
  char* text = nullptr;        // the text before the tag; for End the element's own text
  char* begin = nullptr;       // the tag's '<' in the buffer
  char* end = nullptr;         // just after its '>'
};

// Walks a document with the checks every reader applies: only a byte order
// mark may precede the first tag, the declaration is skipped, comments and
// other "!" tags are skipped, at most 19 elements may be open, end tags must
// match, no text may stand before a start tag, and the document must end
// clean. Messages are the ones the readers show.
class XmlWalker {
 public:
  static constexpr int kMaxDepth = 19;

  explicit XmlWalker(char* text) : cursor_(text) {}

  // 1: an event; 0: the document ended clean; -1: a structure error (Error()).
  // For a Start event Depth() already counts the new element; for an End
  // event it no longer counts the closed one.
  int Next(XmlEvent& event);

  int Depth() const { return depth_; }
  // The name of the open element at level i (0 = outermost).
  std::string_view Open(int i) const { return open_[i]; }
  const std::string& Error() const { return error_; }

 private:
  int Fail(std::string message);

  char* cursor_;
  const char* open_[kMaxDepth] = {};
  int depth_ = 0;
  bool started_ = false;
  std::string error_;
};

// A tag name as the messages quote it: longer than 20 characters it is cut
// to 20 and followed by "...".
std::string XmlNameForMessage(std::string_view name);

}  // namespace kx
