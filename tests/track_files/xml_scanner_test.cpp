/*
 * Checks XML reading from single tags, through attribute values, up to the structure of a whole
 * document. NextXmlTag moves a cursor through a writable buffer and hands out one tag per call,
 * the attribute readers pick values out of a tag's raw attribute text, and XmlWalker delivers
 * start, empty and end events or stops with a message. ScanAll and Walk drive the scanner and the
 * walker to their end on a private copy of the text. What they return is copied into strings,
 * because the buffer is gone once they return.
 */
#include "track_files/xml_scanner.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

// A copy of one scanner result. The "-" keeps a null pointer apart from an empty string.
struct Scanned {
  int result;
  std::string name;
  std::string attributes;  // "-" when none
  std::string text;        // "-" when none
};

// The closing negative result is stored as well, so the sizes the tests expect are one more than
// the number of tags: "<a><b/></a>" gives 4.
std::vector<Scanned> ScanAll(std::string text) {
  std::vector<Scanned> out;
  char* cursor = text.data();
  for (;;) {
    XmlTag tag;
    const int r = NextXmlTag(cursor, tag);
    Scanned s{r, tag.name ? tag.name : "", tag.attributes ? tag.attributes : "-", tag.text ? tag.text : "-"};
    out.push_back(s);
    if (r < 0) break;
  }
  return out;
}

// An end tag has no result code of its own; it comes as an ordinary tag whose name starts with a
// slash.
TEST(XmlScanner, TagsEmptyTagsAndEndTags) {
  const auto tags = ScanAll("<a><b/></a>");
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].result, kXmlTag);
  EXPECT_EQ(tags[0].name, "a");
  EXPECT_EQ(tags[1].result, kXmlEmptyTag);
  EXPECT_EQ(tags[1].name, "b");
  EXPECT_EQ(tags[2].result, kXmlTag);
  EXPECT_EQ(tags[2].name, "/a");
  EXPECT_EQ(tags[3].result, kXmlNoTag);
  EXPECT_EQ(tags[3].text, "-");
}

// Text is handed out with the tag that follows it, so "hello world" belongs to "/x", and text
// after the last tag comes with the final no-tag result. Leading blanks are dropped, trailing ones
// kept. The slash of an empty tag is cut from the attributes, whereas the question mark of a
// declaration stays.
TEST(XmlScanner, AttributesTextAndTrailingText) {
  const auto tags = ScanAll("<?xml version=\"1.0\"?>\r\n<x a=\"1\"\r\n b='2'>  hello world\r\n</x> <y c=\"3\" />tail");
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[0].name, "?xml");
  EXPECT_EQ(tags[0].attributes, "version=\"1.0\"?");
  EXPECT_EQ(tags[1].name, "x");
  EXPECT_EQ(tags[1].attributes, "a=\"1\"\r\n b='2'");
  EXPECT_EQ(tags[1].text, "-");  // only blanks before it
  EXPECT_EQ(tags[2].name, "/x");
  EXPECT_EQ(tags[2].text, "hello world\r\n");  // from the first non-blank character
  EXPECT_EQ(tags[3].result, kXmlEmptyTag);
  EXPECT_EQ(tags[3].name, "y");
  EXPECT_EQ(tags[3].attributes, "c=\"3\" ");
  EXPECT_EQ(tags[4].result, kXmlNoTag);
  EXPECT_EQ(tags[4].text, "tail");
}

// A ">" inside a comment does not end it, and the shortest comment, "<!---->", is accepted. The
// whole comment is the name, so a caller can recognise it by its first three characters.
TEST(XmlScanner, CommentsAreOneTagEach) {
  const auto tags = ScanAll("<r><!-- a > b --><!----></r>");
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[1].name.substr(0, 3), "!--");
  EXPECT_EQ(tags[1].name, "!-- a > b --");
  EXPECT_EQ(tags[1].attributes, "-");
  EXPECT_EQ(tags[2].name, "!----");
  EXPECT_EQ(tags[3].name, "/r");
}

// A CDATA section is not a tag and adds no result. Once it has supplied the text, plain text
// between it and the next tag is dropped.
TEST(XmlScanner, CdataBecomesTextOfTheFollowingTag) {
  const auto tags = ScanAll("<d><![CDATA[a <b> & c]]>  ignored  </d>");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1].name, "/d");
  EXPECT_EQ(tags[1].text, "a <b> & c");
}

TEST(XmlScanner, SplitCdataSectionsJoinIntoOneText) {
  // A writer keeps "]]>" out of a section by splitting it there.
  const auto tags = ScanAll("<d><![CDATA[x]]]]><![CDATA[>y]]></d>");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1].text, "x]]>y");
}

// In "<!-->" the two dashes of the opening cannot also serve as the closing ones, so the comment
// is still open when the text ends.
TEST(XmlScanner, TextEndingInsideATagCommentOrCdata) {
  for (const char* text : {"<a", "<a b=\"1\"", "<!-- open", "<![CDATA[ open ]]", "<r><!-->"}) {
    const auto tags = ScanAll(text);
    EXPECT_EQ(tags.back().result, kXmlTruncated) << text;
  }
}

TEST(XmlScanner, TagBoundsPointIntoTheBuffer) {
  std::string text = "ab <x y=\"1\"/> ";
  char* cursor = text.data();
  XmlTag tag;
  ASSERT_EQ(NextXmlTag(cursor, tag), kXmlEmptyTag);
  // begin is the offset of "<" and end lies one past ">": three characters before the tag plus ten
  // in it make 13.
  EXPECT_EQ(tag.begin - text.data(), 3);
  EXPECT_EQ(tag.end - text.data(), 13);
}

// The readers return 0 for success, -1 for an attribute that is absent or lacks its closing quote,
// and -2 for a value that is no number of the wanted kind or does not fit 32 bits. A text longer
// than the limit is cut and still counts as success. Real numbers may use a decimal comma,
// integers may not.
TEST(XmlAttributes, Readers) {
  const char* attrs = "a=\"12\" bb='-7' c=\"x y\" r=\"3,25\" s=\"-0.5\" bad=\"1x\" open=\"zz";
  std::string text;
  EXPECT_EQ(GetXmlAttrText(attrs, "c", 10, text), 0);
  EXPECT_EQ(text, "x y");
  EXPECT_EQ(GetXmlAttrText(attrs, "c", 1, text), 0);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(GetXmlAttrText(attrs, "b", 10, text), -1);  // names are whole tokens
  EXPECT_EQ(GetXmlAttrText(attrs, "open", 10, text), -1);
  std::int32_t i = 0;
  EXPECT_EQ(GetXmlAttrInt(attrs, "a", i), 0);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(GetXmlAttrInt(attrs, "bb", i), 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(GetXmlAttrInt(attrs, "bad", i), -2);
  EXPECT_EQ(GetXmlAttrInt(attrs, "r", i), -2);
  EXPECT_EQ(GetXmlAttrInt(attrs, "none", i), -1);
  EXPECT_EQ(GetXmlAttrInt("n=\"2147483648\"", "n", i), -2);
  EXPECT_EQ(GetXmlAttrInt("n=\"-2147483648\"", "n", i), 0);
  EXPECT_EQ(i, INT32_MIN);
  double d = 0;
  EXPECT_EQ(GetXmlAttrReal(attrs, "r", d), 0);
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_EQ(GetXmlAttrReal(attrs, "s", d), 0);
  EXPECT_DOUBLE_EQ(d, -0.5);
  EXPECT_EQ(GetXmlAttrReal(attrs, "bad", d), -2);
  EXPECT_EQ(GetXmlAttrReal(nullptr, "a", d), -1);
}

TEST(XmlAttributes, ShortDecimalsGiveTheNearestDoubleAndOtherTextsAreLeftToTheFullConversion) {
  // Every digit count the shortcut takes, signs and both separators: the
  // double must be the one a full conversion gives, to the last bit.
  std::uint64_t x = 88172645463325252u;
  // The seed is fixed, so every run tries the same 20000 numbers.
  for (int n = 0; n < 20000; ++n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int whole = 1 + static_cast<int>(x % 9);
    // Leaves at most 15 digits in all. Such a number and its power of ten are both exact in a
    // double, so a single division gives the nearest value.
    const int fraction = static_cast<int>((x >> 8) % static_cast<std::uint64_t>(16 - whole));
    std::string text = (x >> 20) % 3 == 0 ? "-" : (x >> 20) % 3 == 1 ? "+" : "";
    std::uint64_t digits = x >> 24;
    for (int i = 0; i < whole + fraction; ++i) {
      if (i == whole) text += (x >> 22) % 2 ? ',' : '.';
      text += static_cast<char>('0' + digits % 10);
      // The start value has 40 bits, about 12 digits; mixing the product back in keeps the later
      // digits from all being 0.
      digits = digits / 10 ^ (digits * 0x9E3779B97F4A7C15u >> 40);
    }
    // from_chars takes neither a leading plus nor a comma, so both are normalised before the
    // reference value is computed.
    std::string standard = text.substr(text[0] == '+' ? 1 : 0);
    for (char& c : standard) c = c == ',' ? '.' : c;
    double expected = 0;
    std::from_chars(standard.data(), standard.data() + standard.size(), expected);
    double got = 12345;
    ASSERT_TRUE(ReadShortDecimal(text, got)) << text;
    // Compares bytes, because == would let -0.0 pass for 0.0.
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " " << got << " " << expected;
    const std::string attribute = "v=\"" + text + "\"";
    double viaAttribute = 0;
    ASSERT_EQ(GetXmlAttrReal(attribute.c_str(), "v", viaAttribute), 0);
    ASSERT_EQ(std::memcmp(&viaAttribute, &expected, sizeof got), 0) << text;
  }
  // Refused are a missing digit on either side of the separator, ten digits before it, 16 in all,
  // exponents, blanks and doubled signs or separators. On refusal the output must stay as it was,
  // so the caller can go on to the full conversion.
  for (const char* text : {"", "-", "+", ".5", "12.", "1234567890.5", "1.234567890123456", "1e5", " 1", "1 ",
                           "1.2.3", "--1", "0x10", "1,5,"}) {
    double untouched = 7;
    EXPECT_FALSE(ReadShortDecimal(text, untouched)) << text;
    EXPECT_EQ(untouched, 7) << text;
  }
  // What the shortcut leaves alone still reads as before.
  double d = 0;
  EXPECT_EQ(GetXmlAttrReal("v=\"1234567890.5\"", "v", d), 0);
  EXPECT_EQ(d, 1234567890.5);
  EXPECT_EQ(GetXmlAttrReal("v=\"-1.234567890123456\"", "v", d), 0);
  EXPECT_EQ(d, -1.234567890123456);
  EXPECT_EQ(GetXmlAttrReal("v=\"-0.0\"", "v", d), 0);
  // -0.0 equals 0.0, so the sign has to be tested by itself.
  EXPECT_TRUE(std::signbit(d));
  EXPECT_EQ(GetXmlAttrReal("v=\"1e5\"", "v", d), -2);
}

TEST(XmlAttributes, AQuotedValueCannotPoseAsAnotherAttribute) {
  // An instrument text from a device carries what looks like a hash.
  const char* attrs = "instrument=\"x hash='0123' y\" hash=\"ABCD\"";
  std::string text;
  ASSERT_EQ(GetXmlAttrText(attrs, "hash", 79, text), 0);
  EXPECT_EQ(text, "ABCD");
}

// Runs the walker to its end; returns its error or "" for a clean document,
// and the events as "<name", "name/", "/name".
std::string Walk(std::string text, std::vector<std::string>* events = nullptr) {
  // The walker works on this function's own copy of the text, which outlives it.
  XmlWalker w(text.data());
  XmlEvent ev;
  for (;;) {
    // Negative is an error, 0 the end of a clean document, and anything above 0 an event.
    const int r = w.Next(ev);
    if (r < 0) return w.Error();
    if (r == 0) return "";
    if (events) {
      if (ev.kind == XmlEventKind::Start) events->push_back(std::string("<") + ev.name);
      if (ev.kind == XmlEventKind::Empty) events->push_back(std::string(ev.name) + "/");
      if (ev.kind == XmlEventKind::End) events->push_back(std::string("/") + ev.name);
    }
  }
}

// The byte order mark, declaration, document type and comment produce no events, and neither does
// the text inside an element.
TEST(XmlWalker, CleanDocuments) {
  std::vector<std::string> events;
  EXPECT_EQ(Walk("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE x>\r\n<a><!-- c --><b/><c>t</c></a>\r\n", &events),
            "");
  EXPECT_EQ(events, (std::vector<std::string>{"<a", "b/", "<c", "/c", "/a"}));
  EXPECT_EQ(Walk("<a><![CDATA[<not a tag>]]></a>"), "");
}

// Text is refused before the first tag, after the last one, and in front of a start tag within an
// element. Long names are cut to 20 characters in messages; the slash of an end tag counts, so
// that name loses one letter more.
TEST(XmlWalker, StructureErrors) {
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "<e>";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"x<a/>", "Unknown BOM before opening tag"},
      {"   ", "No tags found"},
      {"", "No tags found"},
      {"<a><b>", "Nesting level not zero at end-of-file"},
      {"<a></a>trailing", "Data found after last tag"},
      {"<a>text<b></b></a>", "Data found before tag <b>"},
      {"<a></b>", "Tag <a> is terminated by </b>"},
      {"<a/></a>", "Terminating tag </a> encountered at root level"},
      {"<a><b", "End-of-file encountered within a tag"},
      {"<averyveryverylongname123></averyveryverylongname124>",
       "Tag <averyveryverylongnam...> is terminated by </averyveryverylongna...>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.text), c.message) << c.text;
  // The 20th open element exceeds the limit while 19 are fine. None is closed here, so the limit
  // has to be reported at the tag itself, before the end of the text would give the nesting level
  // error.
  EXPECT_EQ(Walk(deep), "Nesting limit exceeded at tag <e>");
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "<e>";
  for (int i = 0; i < 19; ++i) nineteen += "</e>";
  EXPECT_EQ(Walk(nineteen), "");
}

}  // namespace
}  // namespace kx
