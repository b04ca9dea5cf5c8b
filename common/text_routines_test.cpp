/*
 * Compares what the shared text helpers return for literal inputs with the expected results. Where
 * a test keeps a table, one loop calls the helper per row and streams that row's input into the
 * failure message, so a new case needs only a new row. The tests share no state and can run in any
 * order.
 */
#include "common/text_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gophertab {
namespace {

TEST(TextRoutinesTest, ZeroPadded) {
  struct Case {
    int16_t value;
    int16_t width;
    const char* text;
  };
  // Zero still yields one digit because ZeroPadded's loop runs once before it tests the magnitude.
  // The sign goes in after the padding, so {-5, 3} gives four characters.
  const Case cases[] = {
      {7, 2, "07"},          {1992, 2, "1992"}, {0, 0, "0"},
      {0, 3, "000"},         {-5, 3, "-005"},   {-12, 0, "-12"},
      {5, -3, "5"},          {-5, -1, "-5"},    {32767, 6, "032767"},
      {-32767, 0, "-32767"}, {31, 2, "31"},     {1, 1, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, ZeroPadded(c.value, c.width))
        << c.value << " width " << c.width;
  }
}

TEST(TextRoutinesTest, NumberFromText) {
  struct Case {
    const char* text;
    int32_t value;
    uint16_t error_position;
  };
  // Overflow is caught before the digit is added: for 2147483648 the magnitude 214748364 exceeds
  // (2147483647 - 8) / 10 = 214748363, so index 9 is reported as position 10. The hexadecimal
  // limit tests the magnitude, not the digit count, so leading zeros are accepted.
  const Case cases[] = {
      {"0", 0, 0},
      {"-17", -17, 0},
      {"+17", 17, 0},
      {"   42", 42, 0},
      {"007", 7, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483647", -2147483647, 0},
      {"2147483648", 0, 10},  // Stops at the digit that overflows.
      {"-2147483648", 0, 11},
      {"99999999999", 0, 10},
      {"12x", 0, 3},
      {"", 0, 1},
      {"   ", 0, 4},  // Blanks only: length plus 1.
      {"-", 0, 2},
      {"+", 0, 2},
      {"$", 0, 2},
      {"-$", 0, 3},
      {"12 ", 0, 3},  // A trailing blank is not a digit.
      {" - 5", 0, 3},
      {"--5", 0, 2},
      {"\t5", 0, 1},  // Only character 32 is a blank.
      {"1.5", 0, 2},
      {"1e3", 0, 2},
      {"$FF", 255, 0},
      {"$ff", 255, 0},
      {"-$10", -16, 0},
      {"$7FFFFFFF", 2147483647, 0},
      {"$FFFFFFFF", -1, 0},  // A 32-bit pattern.
      {"$80000000", -2147483647 - 1, 0},
      {"$00000000FF", 255, 0},
      {"$100000000", 0, 10},
      {"$FG", 0, 3},
      {"$-1", 0, 2},
  };
  for (const Case& c : cases) {
    NumberConversion conversion = NumberFromText(c.text);
    EXPECT_EQ(c.value, conversion.value) << '"' << c.text << '"';
    EXPECT_EQ(c.error_position, conversion.error_position)
        << '"' << c.text << '"';
  }
}

// Regression: an error position past 65,535 wrapped to 0, "no error".
TEST(TextRoutinesTest, NumberFromTextFailsOnAnyLength) {
  const std::string zeros(70000, '0');
  EXPECT_EQ(0, NumberFromText(zeros).error_position);
  // The x stands at position length + 1: length 65534 gives exactly 65535, while 65535 would give
  // 65536, which is 0 in 16 bits.
  for (size_t length : {65534u, 65535u, 65536u, 69999u}) {
    const NumberConversion conversion =
        NumberFromText(zeros.substr(0, length) + "x");
    EXPECT_EQ(std::min<size_t>(length + 1, 65535u), conversion.error_position)
        << length;
    EXPECT_EQ(0, conversion.value);
  }
}

TEST(TextRoutinesTest, UpperCaseText) {
  struct Case {
    // A std::string, not a const char*, so that the row with a NUL keeps its three bytes.
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"", ""},
      {"cust", "CUST"},
      {"MiXeD", "MIXED"},
      {"az", "AZ"},
      {"`{@[", "`{@["},  // The neighbours of the letters stay.
      {"data/cust_01.qed", "DATA/CUST_01.QED"},
      {"\x80\xe4\xff", "\x80\xe4\xff"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.upper, UpperCaseText(c.text)) << c.text;
  }
}

TEST(TextRoutinesTest, RightAligned) {
  EXPECT_EQ("   97", RightAligned(97, 5));
  EXPECT_EQ("  -17", RightAligned(-17, 5));
  EXPECT_EQ("123456", RightAligned(123456, 5));  // Never cut.
  EXPECT_EQ("0", RightAligned(0, 0));
  // Lengths are compared as int, so 1 < -2 is false and no blanks are added.
  EXPECT_EQ("7", RightAligned(7, -2));
  EXPECT_EQ("       ", RightAligned("", 7));
  EXPECT_EQ("  ab", RightAligned("ab", 4));
  EXPECT_EQ("abcdef", RightAligned("abcdef", 4));
}

TEST(Utf8CutLengthTest, NeverSplitsACharacterOfUtf8Text) {
  struct Case {
    std::string text;
    size_t max_length;
    size_t expected;
  };
  // In {"a\xc3\xa9z", 2} text[2] is the continuation byte A9, so the cut steps back to 1. The rows
  // with a stray A9 or FF would give 2 if they were taken as UTF-8.
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"a\xc3\xa9z", 2, 1},  // Inside the two bytes of U+00E9.
      {"a\xc3\xa9z", 3, 3},
      {"\xe2\x82\xac\xe2\x82\xac", 4, 3},  // Inside the second euro sign.
      {"\xf0\x9f\x98\x80", 3, 0},
      {"a\xc3\xa9\xc3", 2, 1},  // The last character cut short.
      {"a\xa9\xc3\xa9", 3, 3},  // A stray continuation: not UTF-8.
      {"a\xff\xc3\xa9", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Utf8CutLength(c.text, c.max_length))
        << c.text << " " << c.max_length;
  }
}

}  // namespace
}  // namespace gophertab
