/*
 * Feeds the XML text helpers fixed inputs and compares exact results: time stamps to TrackTime,
 * runs of blanks to single spaces, UTF-8 to and from wide text and Latin-1, and entities in both
 * directions. Conversions into a caller's buffer are given a room that counts the terminator and
 * return a length that leaves it out. Non-ASCII input is mostly spelled as hex escapes, so the
 * bytes under test are fixed.
 */
#include "track_files/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

// Seconds from 1989-12-31 00:00:00, the zero in the table below: 6431 days of 86400 plus 36000.
constexpr TrackTime kAug10_10h = 555674400;  // 2007-08-10 10:00:00

TEST(XmlIsoTime, Forms) {
  const struct {
    const char* text;
    TrackTime time;
    int utc;
  } cases[] = {
      {"2007-08-10T10:00:00", kAug10_10h, 0},
      {"2007-08-10T10:00:00Z", kAug10_10h, 1},
      {"2007-08-10T10:00:00+02:00", kAug10_10h - 7200, 1},
      {"2007-08-10T10:00:00+0200", kAug10_10h - 7200, 1},
      {"2007-08-10T10:00:00+02", kAug10_10h - 7200, 1},
      {"2007-08-10T10:00:00-01:30:15", kAug10_10h + 5415, 1},
      {"2007-08-10T10:00:00.5", kAug10_10h + 1, 0},
      {"2007-08-10T10:00:00.49Z", kAug10_10h, 1},
      {"2007-8-10T10:0:0", kAug10_10h, 0},
      {"1989-12-31T00:00:00", 0, 0},
      {"2024-02-29T12:00:00Z", 1078142400, 1},
  };
  // An offset is taken off to reach UTC, so -01:30:15 adds 3600 + 1800 + 15 = 5415. Fractions
  // round to the nearest second: .5 goes up, .49 is dropped.
  for (const auto& c : cases) {
    const auto t = ParseIsoTime(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(t->time, c.time) << c.text;
    EXPECT_EQ(t->utc, c.utc) << c.text;
  }
}

TEST(XmlIsoTime, Rejects) {
  // With +01:00 the zero time would become -3600, so it is refused like the day before it.
  for (const char* text : {"", "2007-08-10", "2007-08-10 10:00:00", "2007-08-10T10:00", "2007-08-10T10:00:00Zx",
                           "2007-08-10T10:00:00+2", "2007-08-10T10:00:00+02:0", "2007-08-10T10:00:00.",
                           "2007-13-10T10:00:00", "2007-08-10T24:00:00", "1989-12-30T00:00:00",
                           "1989-12-31T00:00:00+01:00", "x007-08-10T10:00:00", "2007-08-10T10:00:00 "}) {
    EXPECT_FALSE(ParseIsoTime(text).has_value()) << text;
  }
}

TEST(XmlNormalizeBlanks, InPlaceAndString) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  a \t\r\n b  ", "a b"}, {"", ""}, {" \r\n ", ""}, {"a", "a"}, {"a  b\tc", "a b c"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // The pointer form cannot resize s, so the new length is the result and the text is read up to
    // its terminator.
    EXPECT_EQ(NormalizeBlanks(s.data()), std::string(c.out).size());
    EXPECT_STREQ(s.c_str(), c.out);
    std::string t = c.in;
    NormalizeBlanks(t);
    EXPECT_EQ(t, c.out);
  }
}

TEST(XmlUtf8, ToWideAndBack) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC";  // a, e acute, euro sign
  char16_t wide[8];
  ASSERT_EQ(Utf8ToWide(text, wide, 8), 3u);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], u'\u00E9');
  EXPECT_EQ(wide[2], u'\u20AC');
  EXPECT_EQ(wide[3], 0);
  char back[16];
  EXPECT_EQ(WideToUtf8(wide, back, sizeof back), 6u);
  EXPECT_STREQ(back, text);
  // Room for the terminator and "a\xC3\xA9" only: the euro sign does not fit whole.
  EXPECT_EQ(WideToUtf8(wide, back, 6), 3u);
  EXPECT_STREQ(back, "a\xC3\xA9");
  // Room counts the terminator.
  EXPECT_EQ(Utf8ToWide(text, wide, 2), 1u);
  EXPECT_EQ(wide[1], 0);
}

TEST(XmlUtf8, ToWideSkipsLoneContinuationAndStopsOnBadSequences) {
  char16_t wide[8];
  // The literal is split because the hex escape would otherwise swallow the b.
  EXPECT_EQ(Utf8ToWide("a\x80" "b", wide, 8), 2u);
  EXPECT_EQ(wide[1], u'b');
  EXPECT_EQ(Utf8ToWide("a\xC3z", wide, 8), 1u);               // bad continuation
  EXPECT_EQ(Utf8ToWide("a\xF0\x9F\x98\x80" "b", wide, 8), 1u);  // beyond U+FFFF
  EXPECT_EQ(Utf8ToWide("a\xE2\x82", wide, 8), 1u);             // ends inside
}

TEST(XmlUtf8, BomToLatin1) {
  std::string s = "\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC";
  Utf8BomToLatin1(s.data());
  // The mark is removed, e acute becomes one byte, and the euro sign, which Latin-1 lacks, becomes
  // '?'. Without the mark the text below stays UTF-8.
  EXPECT_STREQ(s.c_str(), "a\xE9?");
  std::string plain = "a\xC3\xA9";
  Utf8BomToLatin1(plain.data());
  EXPECT_STREQ(plain.c_str(), "a\xC3\xA9");
}

TEST(XmlUtf8, ValidityAndLatin1Fallback) {
  EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  // In order: a cut-off sequence, an overlong form, a surrogate, Latin-1 text, and a value beyond
  // U+10FFFF.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xE9t\xE9", "\xF5\x80\x80\x80"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
  EXPECT_EQ(Latin1OrUtf8ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Latin1OrUtf8ToUtf8("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  // Counted in characters: 2 of them are 4 bytes here.
  EXPECT_EQ(Utf8Prefix("\xC3\xA9\xC3\xA9x", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(Utf8Length("\xC3\xA9\xE2\x82\xAC"), 2u);
}

TEST(XmlEscaping, RoundTrip) {
  // The raw text already holds an entity, so unescaping must make a single pass: &amp;amp; goes
  // back to &amp; and not to a bare ampersand.
  const std::string raw = "a&b <c> \"d\" 'e' &amp;";
  const std::string escaped = XmlEscaped(raw);
  EXPECT_EQ(escaped, "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos; &amp;amp;");
  EXPECT_EQ(XmlUnescaped(escaped), raw);
  EXPECT_EQ(XmlUnescaped("&#233;&#x20AC;&unknown; & &#;"), "\xC3\xA9\xE2\x82\xAC&unknown; & &#;");
}

}  // namespace
}  // namespace kx
