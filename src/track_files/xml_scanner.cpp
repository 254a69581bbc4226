/*
 * Splits a zero-terminated XML buffer into tags in place and checks how the elements nest.
 * NextXmlTag writes zeros over the characters that end a text, a name or a tag, so what it hands
 * out are pointers into that buffer, which must outlive them. XmlWalker calls it step by step,
 * keeps the open element names as such pointers and turns tags into events or a lasting error. The
 * attribute readers work on the attribute text of a tag and search it from the start on each call.
 */
#include "track_files/xml_scanner.h"

#include <array>
#include <charconv>
#include <cstring>

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllBlank(const char* s) {
  for (; *s; ++s) {
    if (!IsBlank(*s)) return false;
  }
  return true;
}

// strncmp stops at a zero byte, so a text shorter than the mark is not read past its end.
bool IsByteOrderMarkOnly(const char* s) {
  if (std::strncmp(s, "\xEF\xBB\xBF", 3) != 0) return false;
  return AllBlank(s + 3);
}

// Finds the value of name in an attribute text. Returns 0 with the value's
// bounds, or -1.
int FindAttribute(const char* p, std::string_view name, const char*& value, std::size_t& length) {
  if (p == nullptr) return -1;
  while (*p) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    const char* token = p;
    while (*p && *p != '=' && !IsBlank(*p)) ++p;
    // The whole token is compared, so a search for "lat" does not stop at "latitude".
    const bool matches = std::string_view(token, static_cast<std::size_t>(p - token)) == name;
    if (*p != '=') {
      // A token without '=' directly after it names nothing.
      while (*p && !IsBlank(*p)) ++p;
      continue;
    }
    ++p;
    if (*p == '"' || *p == '\'') {
      const char quote = *p++;
      const char* close = std::strchr(p, quote);
      // Without a closing quote nothing after it can be told apart, so the search ends here even
      // if another attribute was wanted.
      if (close == nullptr) return -1;
      if (matches) {
        // The first match wins when a name is repeated. The value is not zero-terminated, only
        // bounded by length.
        value = p;
        length = static_cast<std::size_t>(close - p);
        return 0;
      }
      p = close + 1;
    } else {
      if (matches) return -1;
      while (*p && !IsBlank(*p)) ++p;
    }
  }
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character classes for the scanner's inner loops, one look-up a character.
constexpr unsigned char kBlankClass = 1;    // ' ', '\t', '\r', '\n'
constexpr unsigned char kNameEndClass = 2;  // a blank, '>' or the end
// The table is built at compile time. Zero ends a name, so the name loop stops at the end of the
// text, but it is no blank, or skipping blanks would run past that end.
constexpr auto kClasses = [] {
  std::array<unsigned char, 256> c{};
  for (const unsigned char b : {' ', '\t', '\r', '\n'}) c[b] = kBlankClass | kNameEndClass;
  c[static_cast<unsigned char>('>')] = kNameEndClass;
  c[0] = kNameEndClass;
  return c;
}();

// The cast keeps bytes from 0x80 up from becoming negative indexes.
bool Is(char c, unsigned char cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// The blanks the scanner skips; '\0' is not one.
bool SkipBlanksFrom(char*& p) {
  while (Is(*p, kBlankClass)) ++p;
  return *p != '\0';
}

// Names are short: a loop in place is quicker than strcmp's call.
bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace

bool ReadShortDecimal(std::string_view s, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = s.data();
  const char* const end = p + s.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  const char* const wholeStart = p;
  unsigned d = 0;
  // A character below '0' wraps to a large unsigned value, so one comparison rejects both sides of
  // the digit range.
  while (p != end && (d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') <= 9) {
    mantissa = mantissa * 10 + d;
    ++p;
  }
  const auto wholeDigits = static_cast<std::size_t>(p - wholeStart);
  // The digits are counted only after the loop. A very long run may wrap the unsigned mantissa,
  // which is well defined, and is refused here before the mantissa is used.
  if (wholeDigits == 0 || wholeDigits > 9) return false;
  std::size_t fractionDigits = 0;
  if (p != end && (*p == '.' || *p == ',')) {
    const char* const fractionStart = ++p;
    while (p != end && (d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0') <= 9) {
      mantissa = mantissa * 10 + d;
      ++p;
    }
    fractionDigits = static_cast<std::size_t>(p - fractionStart);
    // "12." is left to the full conversions, which differ on it.
    if (fractionDigits == 0 || wholeDigits + fractionDigits > 15) return false;
  }
  if (p != end) return false;
  // Below 10^15, so the signed conversion is exact and the shorter one.
  const double v = static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPowersOfTen[fractionDigits];
  // The sign is kept apart until now, so "-0.5" does not lose it. "-12,5" gives mantissa 125 and
  // one fraction digit, so 125 / 10 = 12.5 and then -12.5.
  value = negative ? -v : v;
  return true;
}

// Each round of the loop handles one '<'. A CDATA section only collects text and goes round again;
// a comment or a tag ends the call. The cursor is left just after the tag, or on the final zero
// when the text ran out, so a further call then reports kXmlNoTag.
int NextXmlTag(char*& cursor, XmlTag& tag) {
  tag = XmlTag{};
  char* p = cursor;
  char* text = nullptr;
  char* cdataEnd = nullptr;   // end of the CDATA content gathered so far
  bool afterCdata = false;    // the stretch after "]]>" is skipped, not text
  for (;;) {
    // Text starts at the first non-blank; after it only the '<' matters.
    if (afterCdata || text != nullptr || SkipBlanksFrom(p)) {
      if (!afterCdata && text == nullptr && *p != '<') text = p;
      p = strchrnul(p, '<');
    }
    if (!*p) {
      cursor = p;
      tag.text = text;
      return kXmlNoTag;
    }
    *p = '\0';
    // Set again in each round, so after CDATA sections it marks the real tag and not a section.
    tag.begin = p;
    ++p;
    if (*p == '!' && std::strncmp(p, "![CDATA[", 8) == 0) {
      char* content = p + 8;
      char* close = std::strstr(content, "]]>");
      if (close == nullptr) {
        cursor = p + std::strlen(p);
        return kXmlTruncated;
      }
      const std::size_t length = static_cast<std::size_t>(close - content);
      // The content moves left over the "]]>" and "<![CDATA[" between the sections, so
      // "<![CDATA[a]]><![CDATA[b]]>" becomes "ab". The ranges can overlap, hence memmove.
      if (afterCdata && cdataEnd != nullptr) {
        // Sections that follow each other form one text (a writer splits a
        // section to keep "]]>" out of it).
        std::memmove(cdataEnd, content, length);
        cdataEnd += length;
      } else {
        text = content;
        cdataEnd = content + length;
      }
      *cdataEnd = '\0';
      p = close + 3;
      afterCdata = true;
      continue;
    }
    // Plain text starts at a non-blank, but CDATA content is taken whole. This gives a blank
    // section the same nullptr as a blank stretch.
    if (afterCdata && text != nullptr && AllBlank(text)) text = nullptr;
    tag.text = text;
    tag.name = p;
    // Comments are closed by "-->" and must be handled before the general case, which would stop
    // at the first '>' inside them.
    if (*p == '!' && std::strncmp(p, "!--", 3) == 0) {
      char* close = std::strstr(p + 3, "-->");
      if (close == nullptr) {
        cursor = p + std::strlen(p);
        return kXmlTruncated;
      }
      close[2] = '\0';
      tag.end = close + 3;
      cursor = tag.end;
      return kXmlTag;
    }
    while (!Is(*p, kNameEndClass)) ++p;
    // The blank becomes the name's terminator. In "<a />" the attribute text is first "/", and the
    // slash is removed below, leaving an empty text and not nullptr.
    if (Is(*p, kBlankClass)) {
      *p++ = '\0';
      tag.attributes = p;
      p = strchrnul(p, '>');
    }
    if (*p != '>') {
      cursor = p;
      tag.name = nullptr;
      tag.attributes = nullptr;
      return kXmlTruncated;
    }
    *p = '\0';
    tag.end = p + 1;
    cursor = tag.end;
    // In "<b/>" the slash was read as part of the name, so overwriting it also trims the name to
    // "b".
    if (p > tag.name && p[-1] == '/') {
      p[-1] = '\0';
      return kXmlEmptyTag;
    }
    return kXmlTag;
  }
}

int GetXmlAttrText(const char* attributes, std::string_view name, std::size_t room, std::string& value) {
  const char* v = nullptr;
  std::size_t length = 0;
  if (FindAttribute(attributes, name, v, length) != 0) return -1;
  // The cut counts bytes, not characters.
  value.assign(v, length < room ? length : room);
  return 0;
}

int GetXmlAttrInt(const char* attributes, std::string_view name, std::int32_t& value) {
  const char* v = nullptr;
  std::size_t length = 0;
  if (FindAttribute(attributes, name, v, length) != 0) return -1;
  std::string_view s(v, length);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t digits = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == digits || i != s.size()) return -2;
  std::int64_t n = 0;
  for (std::size_t k = digits; k < i; ++k) {
    n = n * 10 + (s[k] - '0');
    // Checked after each digit, so n cannot overflow however long the number is. 2147483648 itself
    // passes here because "-2147483648" is valid; without the minus the check after the sign
    // refuses it.
    if (n > 2147483648LL) return -2;
  }
  if (negative) n = -n;
  if (n > 2147483647LL) return -2;
  value = static_cast<std::int32_t>(n);
  return 0;
}

int GetXmlAttrReal(const char* attributes, std::string_view name, double& value) {
  const char* v = nullptr;
  std::size_t length = 0;
  if (FindAttribute(attributes, name, v, length) != 0) return -1;
  if (ReadShortDecimal(std::string_view(v, length), value)) return 0;
  // A copy is needed because a ',' is changed to '.' below, and the attribute text must stay as it
  // is.
  std::string s(v, length);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == digits) return -2;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    s[i++] = '.';
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // Anything left over, such as an exponent, is refused here, so from_chars sees only a sign,
  // digits and one point.
  if (i != s.size()) return -2;
  // from_chars accepts a leading '-' but not a '+'. s[0] exists, as at least one digit was found.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double d = 0;
  const auto r = std::from_chars(first, s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return -2;
  value = d;
  return 0;
}

std::string XmlNameForMessage(std::string_view name) {
  if (name.size() <= 20) return std::string(name);
  return std::string(name.substr(0, 20)) + "...";
}

// A non-empty error_ also marks the walker as failed: Next returns -1 from then on without
// scanning further.
int XmlWalker::Fail(std::string message) {
  error_ = std::move(message);
  return -1;
}

int XmlWalker::Next(XmlEvent& event) {
  if (!error_.empty()) return -1;
  for (;;) {
    XmlTag t;
    const int r = NextXmlTag(cursor_, t);
    if (r == kXmlTruncated) return Fail("End-of-file encountered within a tag");
    if (!started_) {
      // Only the first tag may have a byte order mark before it. The text is cleared afterwards so
      // that the mark is not taken for data before a start tag.
      if (t.text != nullptr && !IsByteOrderMarkOnly(t.text)) return Fail("Unknown BOM before opening tag");
      if (r == kXmlNoTag) return Fail("No tags found");
      started_ = true;
      t.text = nullptr;
      // The declaration is skipped only as the first tag.
      if (std::strcmp(t.name, "?xml") == 0) continue;
    }
    if (r == kXmlNoTag) {
      if (depth_ != 0) return Fail("Nesting level not zero at end-of-file");
      if (t.text != nullptr) return Fail("Data found after last tag");
      return 0;
    }
    if (t.name[0] == '!') continue;
    event = XmlEvent{};
    event.attributes = t.attributes;
    event.text = t.text;
    event.begin = t.begin;
    event.end = t.end;
    if (t.name[0] == '/') {
      if (depth_ == 0) {
        return Fail("Terminating tag <" + XmlNameForMessage(t.name) + "> encountered at root level");
      }
      // The name without its '/' must equal the innermost open one, so "<a><b></a>" fails at
      // "</a>".
      if (!SameName(open_[depth_ - 1], t.name + 1)) {
        return Fail("Tag <" + XmlNameForMessage(open_[depth_ - 1]) + "> is terminated by <" +
                    XmlNameForMessage(t.name) + ">");
      }
      --depth_;
      event.kind = XmlEventKind::End;
      event.name = t.name + 1;
      return 1;
    }
    event.name = t.name;
    // An empty element never enters open_, so Depth() stays the same, and text before it is passed
    // on in the event instead of being refused.
    if (r == kXmlEmptyTag) {
      event.kind = XmlEventKind::Empty;
      return 1;
    }
    if (t.text != nullptr) return Fail("Data found before tag <" + XmlNameForMessage(t.name) + ">");
    // Tested before the store below, as open_ has exactly kMaxDepth entries.
    if (depth_ == kMaxDepth) {
      return Fail("Nesting limit exceeded at tag <" + XmlNameForMessage(t.name) + ">");
    }
    // Only the pointer is kept. The name stays readable until its end tag because the scanner has
    // already put a zero after it.
    open_[depth_++] = t.name;
    event.kind = XmlEventKind::Start;
    return 1;
  }
}

}  // namespace kx
