/*
 * Checks the cleaning of fixed-width text fields and the tolerant reading of numbers from them,
 * each call standing alone on literal input.
 */
#include "devices/common/field_text.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(TrimFieldText, CollapsesBlanks) {
  struct Case {
    const char* in;
    std::size_t max;
    const char* out;
  };
  // Blanks are collapsed before the limit applies: the sixth case shrinks to "ABCDEFGHIJKLMNO PQ",
  // is cut to 16 characters and then loses its final blank.
  const Case cases[] = {
      {"  Demo   Pilot  ", std::string_view::npos, "Demo Pilot"},
      {"COMPEO+         ", 16, "COMPEO+"},
      {"", 16, ""},
      {"     ", 16, ""},
      {"a b", 16, "a b"},
      {"  ABCDEFGHIJKLMNO   PQ", 16, "ABCDEFGHIJKLMNO"},  // the cut leaves no blank at the end
      {"ABCDEFGHIJKLMNOPQR", 16, "ABCDEFGHIJKLMNOP"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimFieldText(c.in, c.max), c.out) << '"' << c.in << '"';
}

TEST(LenientNumbers, BlanksSignsAndRange) {
  // Blanks may surround the digits but not split them; a blank field reads as 0, while a carriage
  // return gives no value.
  EXPECT_EQ(ReadLenientUnsigned(" 42 "), 42);
  EXPECT_EQ(ReadLenientUnsigned(""), 0);
  EXPECT_EQ(ReadLenientUnsigned("   "), 0);
  EXPECT_EQ(ReadLenientUnsigned("2147483647"), 2147483647);
  EXPECT_FALSE(ReadLenientUnsigned("2147483648"));
  EXPECT_FALSE(ReadLenientUnsigned("-1"));
  EXPECT_FALSE(ReadLenientUnsigned("4 2"));
  EXPECT_FALSE(ReadLenientUnsigned("\r"));
  EXPECT_EQ(ReadLenientSigned("-0012"), -12);
  EXPECT_EQ(ReadLenientSigned(" +923"), 923);
  EXPECT_FALSE(ReadLenientSigned("-"));
  EXPECT_FALSE(ReadLenientSigned("--1"));
}

}  // namespace
}  // namespace kx
